#include "remote/Invocations.h"

#include "remote/RemoteAccess.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace quorrin::remote {

QStringList commonHead(const store::LoginCredentials& credentials, const QString& passwordFile)
{
    return {QStringLiteral("-P"), credentials.port, QStringLiteral("-pwfile"), passwordFile,
            QStringLiteral("root@") + credentials.host};
}

Invocation statusProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                 const ProgramSettings& programs)
{
    return {programs.plinkProgram, commonHead(credentials, passwordFile) << QString::fromLatin1(kStatusCommand)};
}

Invocation raidProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                               const ProgramSettings& programs)
{
    return {programs.plinkProgram, commonHead(credentials, passwordFile) << QString::fromLatin1(kRaidCommand)};
}

Invocation verificationLoginInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                       const ProgramSettings& programs)
{
    // The login runs a fixed command and reads no input: without -no-antispoof plink would stop
    // after the login at "Press Return to begin session" and the console would never close.
    QStringList arguments = commonHead(credentials, passwordFile);
    arguments.insert(arguments.size() - 1, QStringLiteral("-no-antispoof"));
    arguments << QString::fromLatin1(kVerificationCommand);
    return {programs.plinkProgram, arguments};
}

Invocation interactiveTerminalInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                         const ProgramSettings& programs)
{
    return {programs.puttyProgram, commonHead(credentials, passwordFile)};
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
    return {consoleTerminalProgram(programs), arguments};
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

QString plinkProcessName(const ProgramSettings& programs)
{
    return QFileInfo(programs.plinkProgram).fileName();
}

}  // namespace quorrin::remote
