#include "remote/ControlConnections.h"

#include "remote/Invocations.h"
#include "remote/ProcessTable.h"
#include "remote/RemoteLog.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorrin::remote {

namespace {

constexpr int kPollMs = 20;  // how often a connection's end looks whether its master has gone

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

QStringList controlOptions(const QString& controlPath, const ProgramSettings& programs)
{
    if (controlPath.isEmpty())
        return {QStringLiteral("-o"), QStringLiteral("ControlPath=none")};
    return {QStringLiteral("-o"), QStringLiteral("ControlMaster=auto"),
            QStringLiteral("-o"), QStringLiteral("ControlPersist=%1").arg(programs.reuseConnections),
            QStringLiteral("-o"), QStringLiteral("ControlPath=") + sshPathValue(controlPath)};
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

bool socketListens(const QString& controlPath)
{
    const QByteArray path = QFile::encodeName(controlPath);
    sockaddr_un address{};
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // Never waited for: a listener whose backlog is full counts as listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        || errno == EAGAIN;
    ::close(fd);
    return listens;
}

ConnectionEnd::ConnectionEnd(QString controlPath, QString sshProgram, int stepMs, QObject* parent)
    : QObject(parent), m_controlPath(std::move(controlPath)), m_sshProgram(std::move(sshProgram)), m_stepMs(stepMs)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ConnectionEnd::look);
    m_step.setSingleShot(true);
    connect(&m_step, &QTimer::timeout, this, [this]() {
        // A master that did not leave at "-O exit" (it does not answer) is ended as a process;
        // it was ours: it listened on a socket in our private folder.
        if (!m_master) {
            finish();
            return;
        }
        switch (m_current) {
        case Step::Exit:
            m_current = Step::Term;
            ::kill(static_cast<pid_t>(*m_master), SIGTERM);
            m_step.start(m_stepMs);
            break;
        case Step::Term:
            m_current = Step::Kill;
            ::kill(static_cast<pid_t>(*m_master), SIGKILL);
            m_step.start(m_stepMs);
            break;
        case Step::Kill: finish(); break;
        }
    });
}

ConnectionEnd::~ConnectionEnd()
{
    m_exit.disconnect(this);
    if (m_exit.state() != QProcess::NotRunning) {
        m_exit.kill();
        m_exit.waitForFinished(100);
    }
}

void ConnectionEnd::start()
{
    m_master = masterProcess(m_controlPath);
    // A master that another path named (a monitor killed under other settings) still answers
    // "-O exit" on its socket.
    if (!m_master && !socketListens(m_controlPath)) {
        QMetaObject::invokeMethod(this, &ConnectionEnd::finish, Qt::QueuedConnection);
        return;
    }
    // The destination is not used: the socket alone names the connection.
    m_exit.setStandardInputFile(QProcess::nullDevice());
    m_exit.setStandardOutputFile(QProcess::nullDevice());
    m_exit.setStandardErrorFile(QProcess::nullDevice());
    m_exit.start(m_sshProgram,
                 {QStringLiteral("-o"), QStringLiteral("ControlPath=") + sshPathValue(m_controlPath),
                  QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("quorrin-master")});
    m_current = Step::Exit;
    m_step.start(m_stepMs);
    m_poll.start();
}

void ConnectionEnd::look()
{
    if (m_master ? !processAlive(*m_master) : m_exit.state() == QProcess::NotRunning && !socketListens(m_controlPath))
        finish();
}

void ConnectionEnd::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    m_poll.stop();
    m_step.stop();
    if (m_exit.state() != QProcess::NotRunning)
        m_exit.kill();
    QFile::remove(m_controlPath);
    qCDebug(lcRemote) << "connection" << m_controlPath << "ended, master" << m_master.value_or(0);
    emit ended();
}

}  // namespace quorrin::remote
