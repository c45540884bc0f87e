#include "remote/Invocations.h"

#include "remote/OpenSshInvocations.h"
#include "remote/StatusCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::remote {

QStringList commonHead(const store::LoginCredentials& credentials, const QString& passwordFile,
                       const ProgramSettings& programs, ClientView view)
{
    QStringList head{QStringLiteral("-P"), credentials.port};
    if (!credentials.byKey()) {
        head << QStringLiteral("-pwfile") << passwordFile;
    } else {
        // No password is stored, so none may be asked for: -batch ends the login instead.
        if (view != ClientView::Window)
            head << QStringLiteral("-batch");
        // The log tells a key refused from a server that takes no key (classifyProbeEnd).
        if (view == ClientView::Hidden)
            head << QStringLiteral("-v");
        if (!programs.keyFile.isEmpty())
            head << QStringLiteral("-i") << programs.keyFile;
    }
    head << credentials.user + QLatin1Char('@') + credentials.host;
    return head;
}

Invocation probeInvocation(Probe probe, const store::LoginCredentials& credentials, const QString& passwordFile,
                           const ProgramSettings& programs, int timeLimitSeconds)
{
    if (programs.sshClient == SshClient::OpenSsh)
        return openSshProbeInvocation(credentials, passwordFile, programs,
                                      probe == Probe::Status ? statusCommand(programs.healthChecks)
                                                             : QString::fromLatin1(kRaidCommand),
                                      timeLimitSeconds);
    return probe == Probe::Status ? statusProbeInvocation(credentials, passwordFile, programs)
                                  : raidProbeInvocation(credentials, passwordFile, programs);
}

Invocation statusProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                 const ProgramSettings& programs)
{
    return {programs.plinkProgram,
            commonHead(credentials, passwordFile, programs) << statusCommand(programs.healthChecks)};
}

Invocation raidProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                               const ProgramSettings& programs)
{
    return {programs.plinkProgram,
            commonHead(credentials, passwordFile, programs) << QString::fromLatin1(kRaidCommand)};
}

Invocation verificationLoginInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                       const ProgramSettings& programs, ClientView view)
{
    if (programs.sshClient == SshClient::OpenSsh)
        return openSshVerificationInvocation(credentials, passwordFile, programs, view);
    // The login runs a fixed command and reads no input: without -no-antispoof plink would stop
    // after the login at "Press Return to begin session" and the console would never close.
    QStringList arguments = commonHead(credentials, passwordFile, programs, view);
    arguments.insert(arguments.size() - 1, QStringLiteral("-no-antispoof"));
    arguments << QString::fromLatin1(kVerificationCommand);
    return {programs.plinkProgram, arguments};
}

Invocation interactiveTerminalInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                         const ProgramSettings& programs)
{
    return {programs.puttyProgram, commonHead(credentials, passwordFile, programs, ClientView::Window)};
}

QString consoleTerminalProgram(const ProgramSettings& programs)
{
    if (!programs.consoleTerminal.isEmpty())
        return programs.consoleTerminal;
    const QString preferred = QStringLiteral("x-terminal-emulator");
    if (!QStandardPaths::findExecutable(preferred).isEmpty())
        return preferred;
    return QStringLiteral("xterm");
}

Invocation consoleInvocation(const Invocation& consoleProgram, const ProgramSettings& programs)
{
    QStringList arguments{QStringLiteral("-e"), consoleProgram.program};
    arguments += consoleProgram.arguments;
    return {consoleTerminalProgram(programs), arguments, consoleProgram.environment};
}

bool isRunnableProgram(const QString& program)
{
    if (program.isEmpty())
        return false;
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo file(program);
        return file.isFile() && file.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString startFailureCause(const QString& program, const QString& startError)
{
    if (program.isEmpty())
        return QStringLiteral("no program is named");
    if (program.contains(QLatin1Char('/'))) {
        const QByteArray path = QFile::encodeName(program);
        struct stat info { };
        if (::stat(path.constData(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return QStringLiteral("there is no such file");
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        if (S_ISDIR(info.st_mode))
            return QStringLiteral("it is a folder");
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("it is not a regular file");
        if ((info.st_mode & 0111) == 0 || ::access(path.constData(), X_OK) != 0)
            return QStringLiteral("it is not executable");
    } else if (QStandardPaths::findExecutable(program).isEmpty()) {
        return QStringLiteral("no program of that name is on the PATH");
    }
    return startError.isEmpty() ? QStringLiteral("it cannot be run") : startError;
}

QString probeClientProcessName(const ProgramSettings& programs)
{
    return QFileInfo(programs.sshClient == SshClient::OpenSsh ? programs.sshProgram : programs.plinkProgram).fileName();
}

}  // namespace quorrin::remote
