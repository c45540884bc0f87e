#include "remote/PlinkClient.h"

#include "internal/ErrorText.h"
#include "remote/PlinkHostKeyCheck.h"
#include "remote/ProbeCommands.h"

#include <QRegularExpression>

namespace quorrin::remote {

namespace {

// A key login that ended before a session, from plink's log (-v): it offered a key and the server
// refused it, or it had none to offer (no agent, an empty one, no key file): no key was accepted;
// it held keys but offered none, because the server offered no key login, only a password (or
// keyboard-interactive) prompt that batch mode cannot answer: the server wants a password.
ProbeOutcome::Kind keyLoginRefusal(const QString& errorText)
{
    if (holdsAnyPhrase(errorText, {"Server refused our key", "Trying Pageant key", "Offered public key"}))
        return ProbeOutcome::AccessDenied;
    static const QRegularExpression agentKeys(QStringLiteral("Pageant has ([1-9][0-9]*) SSH-2 keys"));
    const bool heldKeys = agentKeys.match(errorText).hasMatch()
        || errorText.contains(QLatin1String("Reading key file"));
    if (heldKeys && errorText.contains(QLatin1String("Cannot answer interactive prompts in batch mode")))
        return ProbeOutcome::PasswordWanted;
    return ProbeOutcome::AccessDenied;
}

}  // namespace

QStringList PlinkClient::commonHead(const store::LoginCredentials& credentials, const QString& passwordFile,
                                    PlinkView view) const
{
    QStringList head{QStringLiteral("-P"), credentials.port};
    if (!credentials.byKey()) {
        head << QStringLiteral("-pwfile") << passwordFile;
    } else {
        // No password is stored, so none may be asked for: -batch ends the login instead.
        if (view != PlinkView::Window)
            head << QStringLiteral("-batch");
        // The log tells a key refused from a server that takes no key (readErrorOutput).
        if (view == PlinkView::Hidden)
            head << QStringLiteral("-v");
        if (!programs().keyFile.isEmpty())
            head << QStringLiteral("-i") << programs().keyFile;
    }
    head << credentials.user + QLatin1Char('@') + credentials.host;
    return head;
}

StartRemedy PlinkClient::startRemedy() const
{
    return {QStringLiteral("SSH client"), QStringLiteral("PlinkProgram"),
            QStringLiteral("the plink program (a name found on the PATH, or the path of an executable file; "
                           "Debian's putty-tools package installs /usr/bin/plink)")};
}

std::optional<ServerLogin> PlinkClient::knownLogin(const store::LoginCredentials& credentials, const Session&) const
{
    return ServerLogin{credentials.user + QLatin1Char('@') + credentials.host, QString(), QString()};
}

Invocation PlinkClient::probeInvocation(Probe probe, const store::LoginCredentials& credentials, const ServerLogin&,
                                        const QString& passwordFile, int) const
{
    return {programs().plinkProgram,
            commonHead(credentials, passwordFile, PlinkView::Hidden) << probeCommand(probe, programs().healthChecks)};
}

Invocation PlinkClient::verification(const store::LoginCredentials& credentials, const QString& passwordFile,
                                     PlinkView view) const
{
    // The login runs a fixed command and reads no input: without -no-antispoof plink would stop
    // after the login at "Press Return to begin session" and the console would never close.
    QStringList arguments = commonHead(credentials, passwordFile, view);
    arguments.insert(arguments.size() - 1, QStringLiteral("-no-antispoof"));
    arguments << QString::fromLatin1(kVerificationCommand);
    return {programs().plinkProgram, arguments};
}

Invocation PlinkClient::verificationInvocation(const store::LoginCredentials& credentials, const ServerLogin&,
                                               const QString& passwordFile) const
{
    return verification(credentials, passwordFile, PlinkView::Console);
}

Invocation PlinkClient::terminalInvocation(const store::LoginCredentials& credentials, const ServerLogin&,
                                           const QString& passwordFile) const
{
    return {programs().puttyProgram, commonHead(credentials, passwordFile, PlinkView::Window)};
}

Invocation PlinkClient::hostKeyLoginInvocation(const store::LoginCredentials& credentials, const ServerLogin&,
                                               const QString& passwordFile) const
{
    return verification(credentials, passwordFile, PlinkView::Window);
}

Invocation PlinkClient::hostKeyCheckInvocation(const store::LoginCredentials& credentials, const ServerLogin&,
                                               const QString& passwordFile) const
{
    QStringList arguments = commonHead(credentials, passwordFile, PlinkView::Window);
    arguments.insert(arguments.size() - 1, QStringLiteral("-batch"));
    arguments << QStringLiteral("true");
    return {programs().plinkProgram, arguments};
}

std::unique_ptr<HostKeyCheck> PlinkClient::hostKeyCheck(const store::LoginCredentials& credentials) const
{
    return std::make_unique<PlinkHostKeyCheck>(*this, credentials, programs());
}

void PlinkClient::readErrorOutput(ProbeOutcome& outcome, const QString& errorText, bool byKey) const
{
    // The host key questions come first: the client prints them before anything else can fail.
    if (holdsAnyPhrase(errorText, {"POTENTIAL SECURITY BREACH", "host key does not match"})) {
        outcome.kind = ProbeOutcome::HostKeyChanged;
    } else if (holdsAnyPhrase(errorText, {"host key is not cached", "key is not cached"})) {
        outcome.kind = ProbeOutcome::HostKeyUnknown;
    } else if (byKey
               && holdsAnyPhrase(errorText,
                                 {"Cannot answer interactive prompts in batch mode", "Access denied",
                                  "No supported authentication methods"})) {
        outcome.kind = keyLoginRefusal(errorText);
    } else if (holdsAnyPhrase(errorText, {"Access denied", "password was not accepted"})) {
        outcome.kind = ProbeOutcome::AccessDenied;
    } else if (holdsAnyPhrase(errorText, {"Connection refused"})) {
        outcome.kind = ProbeOutcome::Refused;
    } else if (holdsAnyPhrase(
                   errorText,
                   {"Connection timed out", "No route to host", "Network is unreachable", "Host is unreachable"})) {
        outcome.kind = ProbeOutcome::Unreachable;
    } else {
        outcome.kind = ProbeOutcome::Other;
    }
}

}  // namespace quorrin::remote
