#include "remote/ControlConnections.h"

#include "remote/ProcessTable.h"
#include "remote/RemoteLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::remote {

namespace {

constexpr int kControlCommandMs = 2000;  // the longest an "ssh -O" command may take
constexpr int kMasterEndMs = 2000;       // the longest a master may take to go after its exit

QSet<QString>& usedConnections()
{
    static QSet<QString> paths;
    return paths;
}

// A folder of this user's own that nobody else may enter, made when missing.
bool privateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0077) != 0)
        return ::chmod(path.constData(), 0700) == 0;
    return true;
}

// The process runs and is this user's (an ended one that nobody has collected does not run).
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    struct stat owner { };
    const QByteArray path = QByteArrayLiteral("/proc/") + QByteArray::number(pid);
    return state != 'Z' && state != 'X' && ::stat(path.constData(), &owner) == 0 && owner.st_uid == ::geteuid();
}

}  // namespace

QString controlFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray path = !runtime.isEmpty() && runtime.startsWith('/')
        ? runtime + "/quorrin"
        : QFile::encodeName(QDir::tempPath()) + "/quorrin-ssh-" + QByteArray::number(::geteuid());
    return privateFolder(path) ? QFile::decodeName(path) : QString();
}

QStringList controlOptions(const ProgramSettings& programs)
{
    const QString folder = programs.reuseConnections > 0 ? controlFolder() : QString();
    if (folder.isEmpty())
        return {QStringLiteral("-o"), QStringLiteral("ControlPath=none")};
    return {QStringLiteral("-o"), QStringLiteral("ControlMaster=auto"),
            QStringLiteral("-o"), QStringLiteral("ControlPersist=%1").arg(programs.reuseConnections),
            QStringLiteral("-o"), QStringLiteral("ControlPath=%1/%C").arg(folder)};
}

std::optional<qint64> masterProcess(const QString& controlPath)
{
    // A master names itself after its socket: "ssh: <socket> [mux]".
    const QByteArray title = "ssh: " + QFile::encodeName(controlPath) + " [mux]";
    for (const ProcessInfo& process : listProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = cmdline.read(title.size() + 64);
        while (line.endsWith('\0'))
            line.chop(1);
        if (line == title && processAlive(process.pid))
            return process.pid;
    }
    return std::nullopt;
}

void endConnection(const QString& controlPath, const ProgramSettings& programs)
{
    const std::optional<qint64> master = masterProcess(controlPath);
    if (!master)
        return;
    // The destination is not used: the socket alone names the connection.
    QProcess exit;
    exit.setStandardInputFile(QProcess::nullDevice());
    exit.setStandardOutputFile(QProcess::nullDevice());
    exit.setStandardErrorFile(QProcess::nullDevice());
    exit.start(programs.sshProgram,
               {QStringLiteral("-o"), QStringLiteral("ControlPath=") + controlPath, QStringLiteral("-O"),
                QStringLiteral("exit"), QStringLiteral("quorrin-master")});
    if (exit.waitForStarted(kControlCommandMs) && !exit.waitForFinished(kControlCommandMs)) {
        exit.kill();
        exit.waitForFinished(kControlCommandMs);
    }
    QDeadlineTimer deadline(kMasterEndMs);
    int signal = SIGTERM;
    while (processAlive(*master)) {
        if (deadline.hasExpired()) {
            if (signal == SIGKILL)
                break;
            signal = SIGKILL;
            deadline.setRemainingTime(kMasterEndMs);
        }
        // A master that did not leave at "-O exit" (it does not answer) is ended as a process;
        // it was ours: it listened on a socket in our private folder.
        if (deadline.remainingTime() < kMasterEndMs / 2)
            ::kill(static_cast<pid_t>(*master), signal);
        QThread::msleep(20);
    }
    QFile::remove(controlPath);
    qCDebug(lcRemote) << "connection" << controlPath << "ended, master" << *master;
}

void noteUsedConnection(const QString& controlPath)
{
    if (!controlPath.isEmpty())
        usedConnections().insert(controlPath);
}

void endUsedConnections(const ProgramSettings& programs)
{
    const QSet<QString> paths = std::exchange(usedConnections(), {});
    for (const QString& path : paths)
        endConnection(path, programs);
}

}  // namespace quorrin::remote
