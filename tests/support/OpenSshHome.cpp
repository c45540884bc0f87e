#include "support/OpenSshHome.h"

#include "support/SshServers.h"

#include "remote/Session.h"

#include <QDeadlineTimer>
#include <QTest>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace quorrin::testsupport {

OpenSshHome::OpenSshHome(const SshServers& servers) : OpenSshHome(servers.homePath())
{
    m_servers = &servers;
}

OpenSshHome::OpenSshHome(QString homePath) : m_homePath(std::move(homePath))
{
    const struct passwd* account = ::getpwuid(::geteuid());
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
        m_error = QStringLiteral("the user has no home directory in the password database");
        return;
    }
    m_home = account->pw_dir;
    const QByteArray home = QFile::encodeName(m_homePath);
    if (!QDir(m_homePath).mkpath(QStringLiteral(".ssh"))
        || !QFile::setPermissions(m_homePath + QStringLiteral("/.ssh"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_error = QStringLiteral("cannot make the test's ~/.ssh");
        return;
    }
    // A mount namespace of this process's own, whose mounts reach no other.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(home.constData(), m_home.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_error = QStringLiteral("cannot put the test's home over %1: %2")
                      .arg(QFile::decodeName(m_home), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;

    // Short: a socket's path (with ssh's temporary suffix) must fit in 108 bytes.
    m_runtimeFolder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qssh-XXXXXX"));
    m_runtime = m_runtimeFolder->path();
    if (!m_runtimeFolder->isValid()
        || !QFile::setPermissions(m_runtime,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_error = QStringLiteral("cannot make the test's runtime folder");
        return;
    }
    m_hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
}

OpenSshHome::~OpenSshHome()
{
    if (m_mounted)
        ::umount2(m_home.constData(), MNT_DETACH);
    if (!m_runtime.isEmpty()) {
        if (m_hadRuntime)
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
}

bool OpenSshHome::knowAllServers()
{
    if (m_servers == nullptr)
        return false;
    QByteArray lines;
    for (int index = 0; index < m_servers->count(); ++index) {
        const QString line = m_servers->knownHostsLine(index);
        if (line.isEmpty())
            return false;
        lines += line.toUtf8() + '\n';
    }
    return writeSshFile(QStringLiteral("known_hosts"), lines);
}

bool OpenSshHome::writeSshFile(const QString& name, const QByteArray& content)
{
    QFile file(m_homePath + QStringLiteral("/.ssh/") + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray OpenSshHome::sshFile(const QString& name) const
{
    QFile file(m_homePath + QStringLiteral("/.ssh/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList OpenSshHome::keptSockets() const
{
    QStringList sockets;
    const QDir folder(controlFolder());
    for (const QString& own : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir sessions(folder.filePath(own));
        for (const QString& socket : sessions.entryList(QDir::System | QDir::NoDotAndDotDot))
            sockets << sessions.filePath(socket);
    }
    return sockets;
}

void OpenSshHome::endKeptConnections() const
{
    remote::Session session;
    for (const QString& socket : keptSockets())
        session.endConnection(socket, QStringLiteral("ssh"));
    const QDeadlineTimer deadline(qint64(4) * remote::Session::kConnectionEndStepMs);
    while (session.endingConnections() && !deadline.hasExpired())
        QTest::qWait(20);
}

}  // namespace quorrin::testsupport
