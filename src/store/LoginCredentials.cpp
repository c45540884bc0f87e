#include "store/LoginCredentials.h"

#include "store/Cipher.h"
#include "store/DestinationRule.h"
#include "store/PasswordRule.h"

#include <algorithm>

namespace quorrin::store {

QString effectiveHost(const ServerRecord& record)
{
    return record.serverHost.isEmpty() ? record.domain : record.serverHost;
}

QString effectivePort(const ServerRecord& record)
{
    return record.sshPort.isEmpty() ? QStringLiteral("22") : record.sshPort;
}

LoginDestination loginDestination(const QString& serverHost)
{
    // Splitting at the last "@" leaves earlier ones in the user: "a@b@c" gives the user "a@b",
    // which loginUserProblem then refuses.
    const qsizetype at = serverHost.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return {QStringLiteral("root"), serverHost};
    return {serverHost.left(at), serverHost.mid(at + 1)};
}

std::optional<QString> loginUserProblem(const QString& user)
{
    const auto allowed = [](QChar ch) {
        return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') || ch == QLatin1Char('_')
            || ch == QLatin1Char('-');
    };
    const bool valid = !user.isEmpty() && !user.startsWith(QLatin1Char('-'))
        && std::all_of(user.begin(), user.end(), allowed);
    if (valid)
        return std::nullopt;
    return QStringLiteral("the login user \"%1\" is not a user name: it may hold only letters, digits, \".\", "
                          "\"_\" and \"-\", and may not start with \"-\"")
        .arg(user);
}

CredentialsResult loginCredentials(const ServerRecord& record, const CipherSettings& settings)
{
    const LoginDestination destination = loginDestination(effectiveHost(record));
    if (const std::optional<QString> problem = loginUserProblem(destination.user))
        return {std::nullopt, CredentialsProblem::InvalidUser, *problem};
    if (const std::optional<QString> problem = hostProblem(destination.host))
        return {std::nullopt, CredentialsProblem::InvalidDestination, *problem};
    if (const std::optional<QString> problem = portProblem(record.sshPort))
        return {std::nullopt, CredentialsProblem::InvalidDestination, *problem};
    LoginCredentials credentials{destination.host, effectivePort(record), QString(), destination.user};
    credentials.portStored = !record.sshPort.isEmpty();
    credentials.userStored = effectiveHost(record).contains(QLatin1Char('@'));
    if (record.serverPassword.isEmpty())
        return {credentials, CredentialsProblem::None, QString()};
    const auto deciphered = decipher(record.serverPassword, settings);
    if (!deciphered || passwordProblem(*deciphered, settings))
        return {std::nullopt, CredentialsProblem::NoUsablePassword, unreadablePasswordText()};
    credentials.password = loginPassword(*deciphered, settings);
    return {credentials, CredentialsProblem::None, QString()};
}

QString unreadablePasswordText()
{
    return QStringLiteral("the stored password cannot be read: enter it again in Server Maintenance");
}

QString unreadablePasswordSentence()
{
    return asSentence(unreadablePasswordText());
}

QString reasonSentence(const CredentialsResult& result)
{
    return asSentence(result.reason);
}

}  // namespace quorrin::store
