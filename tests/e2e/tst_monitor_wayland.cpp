// The real quorrin-monitor on Wayland, as Debian's GNOME session starts it: a child process with
// QT_QPA_PLATFORM=wayland in a headless weston of the test's own (a compositor without input
// devices), against real SSH servers. A check cycle runs, the baseline prompt of a server without
// one stops it, and SIGTERM ends the program while the prompt is open, as a logout does.

#include "support/SshServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using quorrin::testsupport::SshServers;
using quorrin::testsupport::SshServerSetup;

namespace {

constexpr int kStartMs = 30000;
constexpr int kProbeMs = 60000;

// Waits, serving events, until the text has what is looked for; false on timeout.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

}  // namespace

class TestMonitorWayland : public QObject {
    Q_OBJECT

    QString m_missing;
    std::unique_ptr<SshServers> m_ssh;
    QTemporaryDir m_dir;
    QProcess m_weston;
    QByteArray m_westonLog;

    QString runtimePath() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QString workPath() const { return m_dir.filePath(QStringLiteral("work")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));  // Wayland only, no XWayland fallback
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-quorrin"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("PUTTYDIR"), m_ssh->homePath() + QStringLiteral("/.putty"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorrin.cycle.debug=true"));
        // In the sanitizer build: the Wayland client library and the graphics modules that Qt
        // loads and unloads again keep allocations to the end, which LeakSanitizer can neither
        // name (their modules are gone) nor therefore suppress. The leak check of the program's
        // own code is made by the X11 tests; every other check of the sanitizers stays on.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        return environment;
    }

    bool store(const QStringList& arguments, const QByteArray& input)
    {
        QProcess store;
        store.setProcessEnvironment(environment());
        store.setWorkingDirectory(workPath());
        store.setProcessChannelMode(QProcess::MergedChannels);
        store.start(QStringLiteral(QUORRIN_STORE_PROGRAM), arguments);
        store.write(input);
        store.closeWriteChannel();
        const bool stored = store.waitForFinished(30000) && store.exitStatus() == QProcess::NormalExit
            && store.exitCode() == 0;
        if (!stored)
            qWarning().noquote() << "quorrin-store" << arguments.join(u' ') << "failed:" << store.readAll();
        return stored;
    }

private slots:
    void initTestCase()
    {
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty()) {
            m_missing = QStringLiteral("weston is missing (scripts/install-deps installs it)");
            return;
        }
        m_missing = SshServers::missingRequirement();
        if (!m_missing.isEmpty())
            return;
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(runtimePath()) && QDir().mkpath(workPath()));
        QVERIFY(QFile::setPermissions(runtimePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        m_ssh = std::make_unique<SshServers>();
        QVERIFY2(m_ssh->start(QList<SshServerSetup>{SshServerSetup()}), qPrintable(m_ssh->errorString()));

        // A headless weston: no output device and no input device, as on a kiosk or a remote
        // desktop without a seat.
        m_weston.setProcessEnvironment(environment());
        m_weston.setProcessChannelMode(QProcess::MergedChannels);
        m_weston.start(weston,
                       {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=wayland-quorrin"),
                        QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
        const QString socket = QDir(runtimePath()).filePath(QStringLiteral("wayland-quorrin"));
        if (!m_weston.waitForStarted(kStartMs)
            || !waitFor([&] { return QFile::exists(socket) || m_weston.state() == QProcess::NotRunning; }, kStartMs)
            || m_weston.state() == QProcess::NotRunning) {
            m_missing = QStringLiteral("weston cannot start here: %1").arg(QString::fromLocal8Bit(m_weston.readAll()));
            return;
        }
    }

    void cleanupTestCase()
    {
        if (m_weston.state() != QProcess::NotRunning) {
            m_weston.terminate();
            if (!m_weston.waitForFinished(10000))
                m_weston.kill();
            m_weston.waitForFinished(5000);
        }
        m_ssh.reset();
    }

    void cycleAndBaselinePromptOnWayland()
    {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        const QString port = m_ssh->server(0).portText();
        const QByteArray password = SshServerSetup().password.toUtf8() + '\n';
        const QString baselineFile = m_dir.filePath(QStringLiteral("baseline"));
        QFile baseline(baselineFile);
        QVERIFY(baseline.open(QIODevice::WriteOnly));
        baseline.write(quorrin::testsupport::kDefaultMdstat);
        baseline.close();
        QVERIFY(store({QStringLiteral("init")}, QByteArray()));
        QVERIFY(store({QStringLiteral("add"), QStringLiteral("accepted"), QStringLiteral("--host"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("--port"), port, QStringLiteral("--baseline-file"),
                       baselineFile},
                      password));
        QVERIFY(store({QStringLiteral("add"), QStringLiteral("new"), QStringLiteral("--host"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("--port"), port},
                      password));

        QProcess monitor;
        monitor.setProcessEnvironment(environment());
        monitor.setWorkingDirectory(workPath());
        monitor.setStandardInputFile(QProcess::nullDevice());
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&monitor, &QProcess::readyRead, this, [&] { log += monitor.readAll(); });
        monitor.start(QStringLiteral(QUORRIN_MONITOR_PROGRAM), {});
        QVERIFY(monitor.waitForStarted(kStartMs));

        // Both rows are written: the first with its accepted baseline, the second answers without
        // one, and its prompt holds the cycle, which does not end.
        QVERIFY2(waitFor([&] { return log.contains("\"new\" written: online"); }, kProbeMs), log.constData());
        QVERIFY2(log.contains("\"accepted\" written: online"), log.constData());
        QTest::qWait(2000);
        QVERIFY2(monitor.state() == QProcess::Running, log.constData());
        QVERIFY2(!log.contains("cycle ended"), log.constData());

        // A logout's SIGTERM ends the program through the open prompt, with status 0.
        QVERIFY(::kill(pid_t(monitor.processId()), SIGTERM) == 0);
        QVERIFY2(monitor.waitForFinished(kStartMs), log.constData());
        log += monitor.readAll();
        QVERIFY2(monitor.exitStatus() == QProcess::NormalExit && monitor.exitCode() == 0, log.constData());
        QVERIFY2(log.contains("program ends with status 0"), log.constData());
        QVERIFY2(!log.contains("Segmentation"), log.constData());
        QVERIFY2(m_weston.state() == QProcess::Running, m_weston.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TestMonitorWayland)
#include "tst_monitor_wayland.moc"
