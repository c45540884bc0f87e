#include "store/LoginCredentials.h"

#include "store/Cipher.h"
#include "store/PasswordRule.h"

namespace quorrin::store {

QString effectiveHost(const ServerRecord& record)
{
    return record.serverHost.isEmpty() ? record.domain : record.serverHost;
}

QString effectivePort(const ServerRecord& record)
{
    return record.sshPort.isEmpty() ? QStringLiteral("22") : record.sshPort;
}

CredentialsResult loginCredentials(const ServerRecord& record, const CipherSettings& settings)
{
    if (record.serverPassword.isEmpty())
        return {LoginCredentials{effectiveHost(record), effectivePort(record), QString()}, CredentialsProblem::None};
    const auto deciphered = decipher(record.serverPassword, settings);
    if (!deciphered || passwordProblem(*deciphered, settings))
        return {std::nullopt, CredentialsProblem::NoUsablePassword};
    return {LoginCredentials{effectiveHost(record), effectivePort(record), loginPassword(*deciphered, settings)},
            CredentialsProblem::None};
}

QString unreadablePasswordText()
{
    return QStringLiteral("the stored password cannot be read: enter it again in Server Maintenance");
}

QString unreadablePasswordSentence()
{
    return asSentence(unreadablePasswordText());
}

}  // namespace quorrin::store
