/*
 * Gives a test a private dbus-daemon, a notification service that records what it is told, and a
 * capture of descriptor 2. The bus has to be started first, since its address is what registerOn()
 * and the code under test connect to. Both the bus address in the environment and the standard
 * error are state of the whole process; each owner saves the old value in its constructor and puts
 * it back in its destructor.
 */
#include "support/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorrin::testsupport {

namespace {

constexpr int kStartMs = 15000;
// Qt keeps connections by name for the whole process and hands back the existing one when a name
// is used again; the serial gives every registerOn() a connection of its own.
int connectionSerial = 0;

}  // namespace

QString PrivateSessionBus::missingRequirement()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("the alert tests need 'dbus-daemon' (scripts/install-deps installs it), which is not "
                              "on PATH");
    return {};
}

PrivateSessionBus::PrivateSessionBus()
    : m_oldAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
      m_hadAddress(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
{ }

PrivateSessionBus::~PrivateSessionBus()
{
    // SIGTERM comes first and SIGKILL only after 5 s. The daemon is gone before m_dir removes the
    // folder that holds its socket, because members are destroyed after this body.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    // qgetenv() returns an empty value both for an unset variable and for an empty one, so the
    // flag decides between setting and unsetting.
    if (m_hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

QString PrivateSessionBus::deadAddress() const
{
    return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("nobody-listens"));
}

bool PrivateSessionBus::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    // A session bus that anyone of this user may use, and that starts no service by itself.
    const QString config = m_dir.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_dir.filePath(QStringLiteral("bus")))
                   .toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    file.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon the direct child of m_daemon, so that state() and terminate()
    // reach it; --print-address makes it write its address to the standard output read below.
    m_daemon.setArguments(
        {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(QProcess::nullDevice());  // its notes on resource limits and such
    // Runs in the child before the exec and survives it: the daemon gets SIGTERM when its parent
    // dies, even if no destructor runs.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start();
    if (!m_daemon.waitForStarted(kStartMs)) {
        m_error = QStringLiteral("dbus-daemon cannot be started: ") + m_daemon.errorString();
        return false;
    }
    QByteArray line;
    QDeadlineTimer deadline(kStartMs);
    // The address may arrive in pieces, so only a line end completes it. The 100 ms slices let the
    // loop notice a daemon that has ended or a deadline that has passed.
    while (!line.endsWith('\n') && !deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
        if (m_daemon.waitForReadyRead(100))
            line += m_daemon.readAllStandardOutput();
    }
    if (!line.endsWith('\n')) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    m_address = QString::fromUtf8(line.trimmed());
    // Set only once the address is known, so a failed start leaves the environment as it was.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

RecordingNotifications::~RecordingNotifications()
{
    if (!m_connection.isEmpty())
        QDBusConnection::disconnectFromBus(m_connection);
}

bool RecordingNotifications::registerOn(const QString& address)
{
    // The name is kept before connecting, so the destructor also drops a connection whose
    // registration failed halfway.
    m_connection = QStringLiteral("recording-notifications-%1").arg(++connectionSerial);
    QDBusConnection connection = QDBusConnection::connectToBus(address, m_connection);
    if (!connection.isConnected()) {
        m_error = QStringLiteral("no connection to %1: %2").arg(address, connection.lastError().message());
        return false;
    }
    if (!connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots)) {
        m_error = QStringLiteral("the object cannot be registered");
        return false;
    }
    // The name is taken after the object is registered, so a client that sees the service also
    // finds its object.
    if (!connection.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        m_error = QStringLiteral("the service name cannot be taken: ") + connection.lastError().message();
        return false;
    }
    return true;
}

uint RecordingNotifications::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout)
{
    calls.append(Call{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // The first Notify with replacesId 0 gets id 1, and one that replaces 1 returns 1 again. After
    // CloseNotification(1), replacing 1 gives id 2, since 1 is no longer shown. Ids start at 1, so
    // 0 never names a shown notification.
    const uint id = shown.contains(replacesId) ? replacesId : ++m_lastId;
    shown.insert(id, calls.last());
    return id;
}

int RecordingNotifications::urgencyOf(const Call& call)
{
    const auto it = call.hints.constFind(QStringLiteral("urgency"));
    return it == call.hints.constEnd() ? -1 : int(it->value<uchar>());
}

QStringList RecordingNotifications::GetCapabilities()
{
    return {QStringLiteral("body")};
}

void RecordingNotifications::CloseNotification(uint id)
{
    // Recorded even when the id is not shown.
    closed.append(id);
    shown.remove(id);
}

StandardErrorCapture::StandardErrorCapture()
{
    // Text buffered so far must still go to the old target, not into the capture.
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("stderr")));
    m_file = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_saved >= 0 && m_file >= 0)
        ::dup2(m_file, STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture()
{
    std::fflush(stderr);
    // Descriptor 2 is put back before the captured text is printed below, or the text would go
    // into the capture file again.
    if (m_saved >= 0) {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    if (m_file >= 0)
        ::close(m_file);
    // What was captured, for whoever reads the test's output.
    const QString captured = text();
    if (!captured.isEmpty())
        std::fprintf(stderr, "%s", captured.toLocal8Bit().constData());
}

QString StandardErrorCapture::text() const
{
    std::fflush(stderr);
    // A second open has a file position of its own, so reading does not move the place where
    // descriptor 2 writes next.
    QFile file(m_dir.filePath(QStringLiteral("stderr")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QStringList StandardErrorCapture::linesWith(const QString& text) const
{
    QStringList lines;
    for (const QString& line : this->text().split(QLatin1Char('\n'))) {
        if (line.contains(text))
            lines << line;
    }
    return lines;
}

}  // namespace quorrin::testsupport
