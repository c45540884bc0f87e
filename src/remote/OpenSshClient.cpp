/*
 * Turns credentials and a server's login into ssh command lines and environments, and reads ssh's
 * error text back into a kind of outcome. A login comes from knownLogin(), or from running
 * loginQuery() and giving its output to learnLogin(), which stores the result in the session under
 * loginKey(). The invocations then share options() and passwordEnvironment(), whose View decides
 * what ssh may ask, whether a kept connection is used and what the password helper is told. The
 * control path inside the login ties the probes to the connections that the methods further down
 * end.
 */
#include "remote/OpenSshClient.h"

#include "files/Account.h"
#include "internal/ErrorText.h"
#include "remote/ControlConnections.h"
#include "remote/ControlFolder.h"
#include "remote/HostKeyText.h"
#include "remote/OpenSshHostKeyCheck.h"
#include "remote/ProbeCommands.h"
#include "remote/Session.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorrin::remote {

namespace {

QStringList portOption(const store::LoginCredentials& credentials)
{
    // Without a stored port no "-p" is given, because on the command line it would override the
    // configuration's Port.
    if (!credentials.portStored)
        return {};
    return {QStringLiteral("-p"), credentials.port};
}

// What ssh's own error output says. A refused login ends with "Permission denied (<methods>)."
// naming what the server would still take: a key server that is refused although the server takes
// keys had no key accepted; one that the server would let in by password alone needs a password.
ProbeOutcome::Kind openSshRefusal(const QString& errorText, bool byKey)
{
    // Comes before the next test, since ssh's output about a changed key also ends in "Host key
    // verification failed" and would otherwise count as an unknown key.
    if (holdsAnyPhrase(errorText,
                       {"REMOTE HOST IDENTIFICATION HAS CHANGED", "has changed and you have requested strict"}))
        return ProbeOutcome::HostKeyChanged;
    if (holdsAnyPhrase(errorText, {"host key is known for", "Host key verification failed"}))
        return ProbeOutcome::HostKeyUnknown;
    static const QRegularExpression denied(QStringLiteral("Permission denied \\(([^)]*)\\)"));
    if (const QRegularExpressionMatch match = denied.match(errorText); match.hasMatch()) {
        // With a key login, "Permission denied (password)." gives PasswordWanted, while
        // "Permission denied (publickey,password)." gives AccessDenied: keys are taken there, but
        // none was accepted. A password login gives AccessDenied for both.
        if (byKey && !match.captured(1).split(QLatin1Char(',')).contains(QLatin1String("publickey")))
            return ProbeOutcome::PasswordWanted;
        return ProbeOutcome::AccessDenied;
    }
    if (holdsAnyPhrase(errorText, {"Connection refused"}))
        return ProbeOutcome::Refused;
    if (holdsAnyPhrase(errorText,
                       {"Connection timed out", "No route to host", "Network is unreachable", "Host is unreachable",
                        "Could not resolve hostname"}))
        return ProbeOutcome::Unreachable;
    return ProbeOutcome::Other;
}

}  // namespace

StartRemedy OpenSshClient::startRemedy() const
{
    return {QStringLiteral("SSH client"), QStringLiteral("SshProgram"),
            QStringLiteral("the ssh program (a name found on the PATH, or the path of an executable file; "
                           "Debian's openssh-client package installs /usr/bin/ssh)")};
}

std::optional<ProbeOutcome> OpenSshClient::missingPasswordHelper(const store::LoginCredentials& credentials) const
{
    // A key login needs no helper, so a missing one does not stop it.
    if (credentials.byKey() || isRunnableProgram(programs().askpassProgram))
        return std::nullopt;
    ProbeOutcome outcome;
    outcome.kind = ProbeOutcome::NotStarted;
    // An empty setting would leave the message without a name, so the helper's usual name stands
    // in. A launch shows detail as the program and startCause as the error.
    outcome.detail = programs().askpassProgram.isEmpty() ? QStringLiteral("quorrin-askpass")
                                                         : programs().askpassProgram;
    outcome.startCause = QStringLiteral(
        "the password helper is not installed beside the program or in its libexec folder");
    outcome.remedy = {QStringLiteral("password helper"), QStringLiteral("SshClient"),
                      QStringLiteral("plink to log in with PuTTY's plink instead, or install the monitor again so "
                                     "that quorrin-askpass lies beside its program or in its libexec folder")};
    return outcome;
}

QString OpenSshClient::loginKey(const store::LoginCredentials& credentials) const
{
    // Joined with NUL, which keeps the fields apart: an empty port or user still holds its place,
    // so a port can't be taken for a user. A port or user that is not stored counts as empty,
    // whatever value the credentials carry.
    return QStringList{programs().sshProgram, credentials.host, credentials.portStored ? credentials.port : QString(),
                       credentials.userStored ? credentials.user : QString(), programs().keyFile}
        .join(QChar(0));
}

ServerLogin OpenSshClient::loginTo(const QString& destination, const store::LoginCredentials& credentials,
                                   const Session& session) const
{
    // With reuse switched off the control path stays empty, and throughLiveConnection() then
    // answers false for this login.
    if (programs().reuseConnections <= 0)
        return {destination, QString(), QString()};
    // The socket name depends on program, destination and stored port, so "web1" and "root@web1"
    // are looked for under separate names even if they lead to the same account. forgetServer()
    // has to allow for that.
    return {destination,
            session.controlSocket(ControlFolder::socketName(programs().sshProgram, destination,
                                                            credentials.portStored ? credentials.port : QString())),
            QString()};
}

std::optional<ServerLogin> OpenSshClient::knownLogin(const store::LoginCredentials& credentials,
                                                     const Session& session) const
{
    // Nothing is left to ask here: the user is fixed, and the prompt's login, which stays empty,
    // matters for passwords only.
    if (credentials.userStored && credentials.byKey())
        return loginTo(credentials.user + QLatin1Char('@') + credentials.host, credentials, session);
    if (const ServerLogin* known = session.knownLogin(loginKey(credentials)))
        return *known;
    return std::nullopt;
}

Invocation OpenSshClient::loginQuery(const store::LoginCredentials& credentials) const
{
    // No user is passed, so the answer names the one the configuration gives. The "--" ends ssh's
    // options: a host that begins with "-" is still read as a host.
    return {programs().sshProgram,
            QStringList{QStringLiteral("-G")} + portOption(credentials)
                + QStringList{QStringLiteral("--"), credentials.host}};
}

ServerLogin OpenSshClient::learnLogin(const store::LoginCredentials& credentials, const QByteArray& output, bool ok,
                                      Session& session) const
{
    const SshHostConfig config = readSshConfig(output);
    const QString& user = config.user;
    const QString& hostName = config.hostName;
    const QString& alias = config.hostKeyAlias;
    // An answer without a user counts as none, and its HostName and HostKeyAlias are then ignored
    // too.
    const bool answered = ok && !user.isEmpty();
    const bool configuredUser = answered && !credentials.userStored && user != files::accountName();
    ServerLogin login = configuredUser
        ? loginTo(credentials.host, credentials, session)
        : loginTo(credentials.user + QLatin1Char('@') + credentials.host, credentials, session);
    // ssh names the host of its prompt by the alias of its host key, else by the HostName.
    const QString promptHost = answered && !alias.isEmpty() && alias != QLatin1String("none") ? alias
        : answered && !hostName.isEmpty()                                                     ? hostName
                                                                                              : credentials.host;
    login.promptLogin = (configuredUser ? user : credentials.user) + QLatin1Char('@') + promptHost;
    // A fallback is remembered as well, marked by the last argument as not being a real answer.
    session.rememberLogin(loginKey(credentials), login, !answered);
    return login;
}

bool OpenSshClient::throughLiveConnection(const ServerLogin& login) const
{
    return !login.controlPath.isEmpty() && socketListens(login.controlPath);
}

QStringList OpenSshClient::options(const store::LoginCredentials& credentials, const ServerLogin& login, View view,
                                   int timeLimitSeconds) const
{
    QStringList options = portOption(credentials);
    if (!programs().keyFile.isEmpty())
        options << QStringLiteral("-i") << programs().keyFile;
    // Nobody can answer a hidden ssh, so batch mode makes it fail instead of asking, for instance
    // for a key's passphrase. In the visible views ssh may ask. A password login can't use batch
    // mode, which would switch off the password prompt too.
    if (credentials.byKey() && view == View::Hidden)
        options << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    // After a wrong password ssh gives up instead of calling the helper again for the same login.
    if (!credentials.byKey())
        options << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
    // The host keys of known_hosts only; the host-key step of an engine's setup (Window) asks
    // the one at the terminal about an unknown key, never the monitor itself.
    options << QStringLiteral("-o")
            << (view == View::Window ? QStringLiteral("StrictHostKeyChecking=ask")
                                     : QStringLiteral("StrictHostKeyChecking=yes"));
    // One second less than the limit lets ssh give up and name its reason before it is stopped: 10
    // gives 9. A limit of 1 stays 1, as 0 would be no usable timeout, and a limit of 0 adds no
    // option.
    if (timeLimitSeconds > 0)
        options << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(std::max(1, timeLimitSeconds - 1));
    // Only the hidden probes share a kept connection: a session the administrator works in
    // is not ended with the monitor's connections.
    if (view == View::Hidden)
        options += controlOptions(login.controlPath, programs());
    else
        options << QStringLiteral("-o") << QStringLiteral("ControlPath=none");
    return options;
}

QStringList OpenSshClient::passwordEnvironment(const store::LoginCredentials& credentials, const ServerLogin& login,
                                               const QString& passwordFile, View view) const
{
    // A key login, or a probe over a live connection (no channel): nothing to hand over.
    if (credentials.byKey() || passwordFile.isEmpty())
        return {};
    // "force" makes ssh use the helper even when it has a terminal. The environment holds the
    // channel's path, not the password. A login without a prompt login, such as one straight from
    // loginTo(), falls back to its destination.
    QStringList environment{QStringLiteral("SSH_ASKPASS=") + programs().askpassProgram,
                            QStringLiteral("SSH_ASKPASS_REQUIRE=force"),
                            QString::fromLatin1(kAskpassChannelVariable) + QLatin1Char('=') + passwordFile,
                            QString::fromLatin1(kAskpassLoginVariable) + QLatin1Char('=')
                                + (login.promptLogin.isEmpty() ? login.destination : login.promptLogin)};
    // The hidden ssh is this program's child; the console's runs below its terminal.
    if (view == View::Hidden)
        environment << QString::fromLatin1(kAskpassOwnerVariable) + QLatin1Char('=') + QString::number(::getpid());
    return environment;
}

Invocation OpenSshClient::probeInvocation(Probe probe, const store::LoginCredentials& credentials,
                                          const ServerLogin& login, const QString& passwordFile,
                                          int timeLimitSeconds) const
{
    // The hidden view combines strict host keys, the shared connection and the time limit. An
    // empty passwordFile adds no environment, which suits a probe over a live connection.
    QStringList arguments = options(credentials, login, View::Hidden, timeLimitSeconds);
    arguments << QStringLiteral("--") << login.destination << probeCommand(probe, programs().healthChecks);
    return {programs().sshProgram, arguments, passwordEnvironment(credentials, login, passwordFile, View::Hidden)};
}

Invocation OpenSshClient::verificationInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                                 const QString& passwordFile) const
{
    // Returns plain ssh; launchVerificationLogin() puts it inside the console terminal, whereas
    // terminalInvocation() does its own wrapping. The limit 0 leaves out ConnectTimeout.
    QStringList arguments = options(credentials, login, View::Console, 0);
    arguments << QStringLiteral("--") << login.destination << QString::fromLatin1(kVerificationCommand);
    return {programs().sshProgram, arguments, passwordEnvironment(credentials, login, passwordFile, View::Console)};
}

Invocation OpenSshClient::terminalInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                             const QString& passwordFile) const
{
    QStringList arguments = options(credentials, login, View::Console, 0);
    arguments << QStringLiteral("--") << login.destination;
    return consoleInvocation(
        {programs().sshProgram, arguments, passwordEnvironment(credentials, login, passwordFile, View::Console)},
        programs().consoleTerminal);
}

Invocation OpenSshClient::hostKeyLoginInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                                 const QString& passwordFile) const
{
    QStringList arguments = options(credentials, login, View::Window, 0);
    arguments << QStringLiteral("--") << login.destination << QString::fromLatin1(kVerificationCommand);
    QStringList environment = passwordEnvironment(credentials, login, passwordFile, View::Window);
    // With a password, "force" sends ssh's question about the host key to the helper as well, so
    // the helper must be allowed to use the terminal. A key login has no helper in its
    // environment, and ssh asks at the terminal itself.
    if (!environment.isEmpty())
        environment << QString::fromLatin1(kAskpassTerminalVariable) + QStringLiteral("=1");
    return {programs().sshProgram, arguments, environment};
}

Invocation OpenSshClient::hostKeyCheckInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                                 const QString& passwordFile) const
{
    // Being hidden, this login fails on an unknown host key instead of asking. The remote "true"
    // does nothing and succeeds, so the exit code speaks for the login alone.
    QStringList arguments = options(credentials, login, View::Hidden, 0);
    arguments << QStringLiteral("--") << login.destination << QStringLiteral("true");
    return {programs().sshProgram, arguments, passwordEnvironment(credentials, login, passwordFile, View::Hidden)};
}

void OpenSshClient::afterTimeLimit(const ServerLogin& login, Session& session) const
{
    // A kept connection that has stalled would hold up the next probes too; once it is ended, they
    // have to connect anew.
    session.endConnection(login.controlPath, programs().sshProgram);
}

void OpenSshClient::forgetServer(const store::LoginCredentials& before, Session& session) const
{
    // Read before forgetLogin(), which drops the answer this may come from. The credentials must
    // be those from before a change, as both the key and the socket names are made from them.
    const std::optional<ServerLogin> known = knownLogin(before, session);
    session.forgetLogin(loginKey(before));
    // Without an answer the probes used one of the two destinations the answer can give.
    const QList<ServerLogin> logins = known
        ? QList<ServerLogin>{*known}
        : QList<ServerLogin>{loginTo(before.host, before, session),
                             loginTo(before.user + QLatin1Char('@') + before.host, before, session)};
    for (const ServerLogin& login : logins)
        session.endConnection(login.controlPath, programs().sshProgram);
}

void OpenSshClient::endKeptConnections(Session& session, int stepMs) const
{
    // stepMs is passed on for each connection separately, so it is no limit for the whole loop.
    for (const QString& path : session.takeConnections())
        session.endConnection(path, programs().sshProgram, stepMs);
}

std::unique_ptr<HostKeyCheck> OpenSshClient::hostKeyCheck(const store::LoginCredentials& credentials) const
{
    return std::make_unique<OpenSshHostKeyCheck>(*this, credentials, programs());
}

QString OpenSshClient::portUsed(const store::LoginCredentials& credentials, const QByteArray& queryOutput) const
{
    const SshHostConfig config = readSshConfig(queryOutput);
    // An empty output means there was no answer, and the credentials' port is used. Otherwise the
    // answer's port holds; it already reflects a stored port, because loginQuery() passes that
    // with "-p".
    return queryOutput.isEmpty() ? credentials.port : config.port;
}

void OpenSshClient::readErrorOutput(ProbeOutcome& outcome, const QString& errorText, bool byKey) const
{
    // Sets the kind alone; the other fields of the outcome stay as the caller left them.
    outcome.kind = openSshRefusal(errorText, byKey);
}

}  // namespace quorrin::remote
