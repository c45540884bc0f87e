#include "remote/OpenSshInvocations.h"

#include "remote/ControlConnections.h"

#include <QFile>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace quorrin::remote {

namespace {

constexpr int kConfigQueryMs = 3000;  // the longest "ssh -G" may take

QString localUserName()
{
    const struct passwd* account = ::getpwuid(::geteuid());
    return account != nullptr && account->pw_name != nullptr ? QFile::decodeName(account->pw_name) : QString();
}

QStringList portOption(const store::LoginCredentials& credentials)
{
    if (!credentials.portStored)
        return {};
    return {QStringLiteral("-p"), credentials.port};
}

// What ssh makes of its configuration for a destination: the user it logs in as and the socket
// of the connection it keeps (ssh -G prints the options it would use and does not connect).
struct ConfigAnswer {
    QString user;
    QString controlPath;
};

ConfigAnswer askConfig(const ProgramSettings& programs, const QStringList& options, const QString& destination)
{
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(programs.sshProgram,
                QStringList{QStringLiteral("-G")} + options + QStringList{QStringLiteral("--"), destination});
    ConfigAnswer answer;
    if (!query.waitForStarted(kConfigQueryMs) || !query.waitForFinished(kConfigQueryMs)) {
        query.kill();
        query.waitForFinished(kConfigQueryMs);
        return answer;
    }
    for (const QByteArray& line : query.readAllStandardOutput().split('\n')) {
        if (line.startsWith("user "))
            answer.user = QString::fromUtf8(line.mid(5)).trimmed();
        else if (line.startsWith("controlpath "))
            answer.controlPath = QString::fromUtf8(line.mid(12)).trimmed();
    }
    if (answer.controlPath == QLatin1String("none"))
        answer.controlPath.clear();
    return answer;
}

QHash<QString, OpenSshLogin>& knownLogins()
{
    static QHash<QString, OpenSshLogin> logins;
    return logins;
}

}  // namespace

OpenSshLogin openSshLogin(const store::LoginCredentials& credentials, const ProgramSettings& programs)
{
    const QStringList options = portOption(credentials) + controlOptions(programs);
    const QString key =
        QStringList{programs.sshProgram, credentials.host, credentials.userStored ? credentials.user : QString()}.join(
            QChar(0))
        + QChar(0) + options.join(QChar(0));
    if (const auto known = knownLogins().constFind(key); known != knownLogins().cend())
        return *known;

    OpenSshLogin login;
    const QString withUser = credentials.user + QLatin1Char('@') + credentials.host;
    if (credentials.userStored) {
        login.destination = withUser;
        login.controlPath = askConfig(programs, options, withUser).controlPath;
    } else {
        // A Host entry that names its own User keeps it; otherwise the user is root, as with
        // plink. (ssh's own default, the local user's name, counts as none.)
        const ConfigAnswer bare = askConfig(programs, options, credentials.host);
        if (!bare.user.isEmpty() && bare.user != localUserName()) {
            login.destination = credentials.host;
            login.controlPath = bare.controlPath;
        } else {
            login.destination = withUser;
            login.controlPath = bare.controlPath.isEmpty() ? QString()
                                                           : askConfig(programs, options, withUser).controlPath;
        }
    }
    // A query that failed is asked again next time.
    if (!login.controlPath.isEmpty() || !options.contains(QStringLiteral("ControlMaster=auto")))
        knownLogins().insert(key, login);
    return login;
}

QStringList openSshOptions(const store::LoginCredentials& credentials, const ProgramSettings& programs, ClientView view,
                           int timeLimitSeconds)
{
    QStringList options = portOption(credentials);
    if (!programs.keyFile.isEmpty())
        options << QStringLiteral("-i") << programs.keyFile;
    if (credentials.byKey() && view == ClientView::Hidden)
        options << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    if (!credentials.byKey())
        options << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
    // The host keys of known_hosts only; the host-key step of an engine's setup (Window) asks
    // the one at the terminal about an unknown key, never the monitor itself.
    options << QStringLiteral("-o")
            << (view == ClientView::Window ? QStringLiteral("StrictHostKeyChecking=ask")
                                           : QStringLiteral("StrictHostKeyChecking=yes"));
    if (timeLimitSeconds > 0)
        options << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(std::max(1, timeLimitSeconds - 1));
    // Only the hidden probes share a kept connection: a session the administrator works in
    // is not ended with the monitor's connections.
    if (view == ClientView::Hidden)
        options += controlOptions(programs);
    else
        options << QStringLiteral("-o") << QStringLiteral("ControlPath=none");
    return options;
}

QStringList openSshPasswordEnvironment(const store::LoginCredentials& credentials, const QString& passwordFile,
                                       const ProgramSettings& programs)
{
    if (credentials.byKey())
        return {};
    return {QStringLiteral("SSH_ASKPASS=") + programs.askpassProgram, QStringLiteral("SSH_ASKPASS_REQUIRE=force"),
            QString::fromLatin1(kAskpassChannelVariable) + QLatin1Char('=') + passwordFile};
}

Invocation openSshProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                  const ProgramSettings& programs, const QString& command, int timeLimitSeconds)
{
    const OpenSshLogin login = openSshLogin(credentials, programs);
    noteUsedConnection(login.controlPath);
    QStringList arguments = openSshOptions(credentials, programs, ClientView::Hidden, timeLimitSeconds);
    arguments << QStringLiteral("--") << login.destination << command;
    return {programs.sshProgram, arguments, openSshPasswordEnvironment(credentials, passwordFile, programs)};
}

Invocation openSshVerificationInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                         const ProgramSettings& programs, ClientView view)
{
    QStringList arguments = openSshOptions(credentials, programs, view, 0);
    arguments << QStringLiteral("--") << openSshLogin(credentials, programs).destination
              << QString::fromLatin1(kVerificationCommand);
    QStringList environment = openSshPasswordEnvironment(credentials, passwordFile, programs);
    // On the terminal of the host-key step the askpass program hands ssh's question about the key
    // to the one at the terminal; the password still comes from the channel.
    if (view == ClientView::Window && !environment.isEmpty())
        environment << QString::fromLatin1(kAskpassTerminalVariable) + QStringLiteral("=1");
    return {programs.sshProgram, arguments, environment};
}

Invocation openSshTerminalInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                     const ProgramSettings& programs)
{
    QStringList arguments = openSshOptions(credentials, programs, ClientView::Console, 0);
    arguments << QStringLiteral("--") << openSshLogin(credentials, programs).destination;
    return {programs.sshProgram, arguments, openSshPasswordEnvironment(credentials, passwordFile, programs)};
}

}  // namespace quorrin::remote
