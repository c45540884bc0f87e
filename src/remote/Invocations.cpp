#include "remote/Invocations.h"

#include "files/FileKind.h"
#include "files/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::remote {

QString consoleTerminalProgram(const QString& consoleTerminalSetting)
{
    if (!consoleTerminalSetting.isEmpty())
        return consoleTerminalSetting;
    QString preferred = QStringLiteral("x-terminal-emulator");
    if (!QStandardPaths::findExecutable(preferred).isEmpty())
        return preferred;
    return QStringLiteral("xterm");
}

Invocation consoleInvocation(const Invocation& consoleProgram, const QString& consoleTerminalSetting)
{
    QStringList arguments{QStringLiteral("-e"), consoleProgram.program};
    arguments += consoleProgram.arguments;
    return {consoleTerminalProgram(consoleTerminalSetting), arguments, consoleProgram.environment};
}

void addEnvironment(QProcess& process, const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(environment);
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
            return files::systemErrorText();
        }
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("it is %1").arg(files::fileKind(info.st_mode));
        if ((info.st_mode & 0111) == 0 || ::access(path.constData(), X_OK) != 0)
            return QStringLiteral("it is not executable");
    } else if (QStandardPaths::findExecutable(program).isEmpty()) {
        return QStringLiteral("no program of that name is on the PATH");
    }
    return startError.isEmpty() ? QStringLiteral("it cannot be run") : startError;
}

QString sshPathValue(const QString& path)
{
    QString value = path;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

}  // namespace quorrin::remote
