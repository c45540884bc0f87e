// The real programs with OpenSSH's ssh as their client (SshClient=openssh) against fixture
// servers: quorrin-check leaves its connection open, so that its next runs log in no more, and
// accepts a host key on a terminal; the monitor ends the connections it kept when it ends on a
// close (in an X session of the test's own) or a signal, leaving nothing of ours running.

#include "XSession.h"
#include "remote/ControlConnections.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"
#include "support/TerminalRun.h"
#include "support/TestStore.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest/QTest>

#include <QScopeGuard>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace quorrin;
using namespace quorrin::testsupport;

namespace {

constexpr int kProgramMs = 30000;

// The master processes of the connections in the control folder ("ssh: <socket> [mux]").
QList<qint64> masters(const OpenSshHome& home)
{
    QList<qint64> found;
    for (const QString& socket : home.keptSockets()) {
        if (const std::optional<qint64> master = remote::masterProcess(socket))
            found << *master;
    }
    return found;
}

// The monitors' own folders in the control folder ("m-..."), and the masters of one of them.
QStringList monitorFolders(const OpenSshHome& home)
{
    QStringList folders;
    const QDir folder(home.controlFolder());
    for (const QString& name : folder.entryList({QStringLiteral("m-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        folders << folder.filePath(name);
    return folders;
}

QList<qint64> mastersIn(const QString& folder)
{
    QList<qint64> found;
    for (const QString& socket : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (const std::optional<qint64> master = remote::masterProcess(folder + QLatin1Char('/') + socket))
            found << *master;
    }
    return found;
}

}  // namespace

class TestOpenSshPrograms : public QObject {
    Q_OBJECT

    e2e::XSession m_x;  // for the window's close request
    std::unique_ptr<SshServers> m_ssh;
    std::unique_ptr<OpenSshHome> m_home;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<TestStore> m_keyStore;
    std::unique_ptr<TestStore> m_noPortStore;
    std::unique_ptr<SshKey> m_key;
    QTemporaryDir m_config;

    QString socketFolder() const { return m_home->runtimePath() + QStringLiteral("/quorrin"); }

    // Ends every connection kept in the socket folder.
    void endAll() const { m_home->endKeptConnections(); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

private slots:
    void initTestCase()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        if (const QString missing = e2e::XSession::missingRequirement(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
        if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
            QSKIP("the OpenSSH client ssh (openssh-client) is not on PATH");
        QVERIFY(m_config.isValid());
        m_ssh = std::make_unique<SshServers>();
        m_key = std::make_unique<SshKey>();
        QVERIFY2(m_key->isValid(), qPrintable(m_key->errorString()));
        SshServerSetup keyOnly;
        keyOnly.rootLogin = RootLogin::KeyOnly;
        keyOnly.authorizedKey = m_key->publicKey();
        QVERIFY2(m_ssh->start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup(), keyOnly}),
                 qPrintable(m_ssh->errorString()));
        m_home = std::make_unique<OpenSshHome>(*m_ssh);
        QVERIFY2(m_home->isValid(), qPrintable(m_home->errorString()));
        QVERIFY(m_home->knowAllServers());
        m_store = std::make_unique<TestStore>();
        QVERIFY(m_store->isValid());
        for (int index : {0, 1})
            m_store->addServer(QStringLiteral("server%1").arg(index), QStringLiteral("127.0.0.1"),
                               m_ssh->server(index).portText(), m_ssh->server(index).setup.password, kDefaultMdstat);
        // Not in the monitor's store: the key server is checked by quorrin-check alone.
        m_keyStore = std::make_unique<TestStore>();
        QVERIFY(m_keyStore->isValid());
        m_keyStore->settings.cipher = m_store->settings.cipher;
        m_keyStore->addServer(QStringLiteral("bykey"), QStringLiteral("127.0.0.1"), m_ssh->server(2).portText(),
                              QString(), kDefaultMdstat);
        // A server stored without a port: ssh's configuration gives it.
        m_noPortStore = std::make_unique<TestStore>();
        QVERIFY(m_noPortStore->isValid());
        m_noPortStore->settings.cipher = m_store->settings.cipher;
        m_noPortStore->addServer(QStringLiteral("server1"), QStringLiteral("127.0.0.1"), QString(),
                                 m_ssh->server(1).setup.password, kDefaultMdstat);
        const QString file = m_config.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        QVERIFY(settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(settings.write(settingsIni(m_store->settings.cipher, "SshClient=openssh\nDesktopNotifications=0\n"))
                > 0);
    }

    void cleanupTestCase()
    {
        endAll();
        m_keyStore.reset();
        m_noPortStore.reset();
        m_store.reset();
        m_home.reset();
        m_ssh.reset();
    }

    void quorrinCheckLeavesItsConnectionOpen_data()
    {
        QTest::addColumn<bool>("byKey");  // the agent's key; else the stored password
        QTest::newRow("by password") << false;
        QTest::newRow("by the agent's key") << true;
    }

    void quorrinCheckLeavesItsConnectionOpen()
    {
        QFETCH(bool, byKey);
        endAll();
        std::unique_ptr<SshAgent> agent;
        if (byKey) {
            agent = std::make_unique<SshAgent>(QList<const SshKey*>{m_key.get()});
            QVERIFY2(agent->isRunning(), qPrintable(agent->errorString()));
        }
        const int server = byKey ? 2 : 0;
        const auto logins = [&] { return byKey ? m_ssh->keyLogins(server) : m_ssh->logins(server); };
        const int before = logins();
        for (int run = 0; run < 3; ++run) {
            QProcess check;
            check.setProcessEnvironment(environment());
            check.setWorkingDirectory(byKey ? m_keyStore->path() : m_store->path());
            check.start(QStringLiteral(QUORRIN_CHECK_PROGRAM),
                        {QStringLiteral("-H"), byKey ? QStringLiteral("bykey") : QStringLiteral("server0")});
            QVERIFY(check.waitForFinished(kProgramMs));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }
        // One login for three runs, and its master lives on after them.
        QCOMPARE(logins(), before + 1);
        QCOMPARE(masters(*m_home).size(), 1);
    }

    // The host-key step on a pseudo-terminal with a known_hosts that knows no server: ssh's own
    // question appears there through the askpass program, the password comes from the store. Its
    // last line names the port ssh reached, the configuration's for a server stored without one.
    void acceptHostKeyWithSsh_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("portStored");
        QTest::newRow("accepted") << QByteArray("yes\n") << 0 << true;
        QTest::newRow("refused") << QByteArray("no\n") << 2 << true;
        QTest::newRow("accepted, port of the configuration") << QByteArray("yes\n") << 0 << false;
    }

    void acceptHostKeyWithSsh()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(bool, portStored);
        const QByteArray known = m_home->sshFile(QStringLiteral("known_hosts"));
        const auto restore = qScopeGuard([&] {
            m_home->writeSshFile(QStringLiteral("known_hosts"), known);
            m_home->writeSshFile(QStringLiteral("config"), QByteArray());
        });
        QVERIFY(m_home->writeSshFile(QStringLiteral("known_hosts"), QByteArray()));
        if (!portStored)
            QVERIFY(m_home->writeSshFile(
                QStringLiteral("config"),
                QStringLiteral("Host 127.0.0.1\n  Port %1\n").arg(m_ssh->server(1).portText()).toUtf8()));
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(portStored ? m_store->path() : m_noPortStore->path());
        const testsupport::TerminalRun run = testsupport::runOnTerminal(
            process, QStringLiteral(QUORRIN_CHECK_PROGRAM),
            {QStringLiteral("--accept-host-key"), QStringLiteral("server1")}, {QByteArray("(yes/no"), answer},
            kProgramMs);
        const QByteArray& shown = run.shown;
        QVERIFY2(run.answers == 1, shown.constData());
        QVERIFY2(run.ended && run.exitCode == exitCode, shown.constData());
        QVERIFY2(!shown.contains(m_ssh->server(1).setup.password.toUtf8()), shown.constData());
        if (exitCode == 0)
            QVERIFY2(shown.contains(
                         QStringLiteral("root@127.0.0.1 port %1 is cached").arg(m_ssh->server(1).portText()).toUtf8()),
                     shown.constData());
        // known_hosts may hold the name hashed (Debian's HashKnownHosts): ssh-keygen finds it.
        const int found = QProcess::execute(
            QStringLiteral("ssh-keygen"),
            {QStringLiteral("-F"), QStringLiteral("[127.0.0.1]:%1").arg(m_ssh->server(1).portText()),
             QStringLiteral("-f"), m_ssh->homePath() + QStringLiteral("/.ssh/known_hosts")});
        QCOMPARE(found == 0, exitCode == 0);
    }

    // A monitor killed with SIGKILL leaves its masters logged in; the next monitor's start ends
    // them and removes their folder, while a monitor that still runs keeps its own.
    void killedMonitorsConnectionsAreSweptAtStart()
    {
        endAll();
        std::vector<std::unique_ptr<QProcess>> monitors;
        const auto stopAll = qScopeGuard([&monitors] {
            for (const std::unique_ptr<QProcess>& monitor : monitors) {
                monitor->terminate();
                if (!monitor->waitForFinished(kProgramMs))
                    monitor->kill();
            }
        });
        const auto startMonitor = [&]() {
            monitors.push_back(std::make_unique<QProcess>());
            QProcess& monitor = *monitors.back();
            monitor.setProcessEnvironment(environment());
            monitor.setWorkingDirectory(m_store->path());
            monitor.setStandardInputFile(QProcess::nullDevice());
            monitor.start(QStringLiteral(QUORRIN_MONITOR_PROGRAM), {});
            return monitor.waitForStarted(kProgramMs);
        };
        // The folder of the monitor started last, once both its connections are kept.
        const auto newFolder = [&](const QStringList& known) {
            QString found;
            const bool kept = QTest::qWaitFor(
                [&] {
                    for (const QString& folder : monitorFolders(*m_home)) {
                        if (!known.contains(folder) && mastersIn(folder).size() == 2)
                            found = folder;
                    }
                    return !found.isEmpty();
                },
                kProgramMs);
            return kept ? found : QString();
        };

        QVERIFY(startMonitor());
        const QString running = newFolder({});
        QVERIFY(!running.isEmpty());
        const QList<qint64> runningMasters = mastersIn(running);
        QVERIFY(startMonitor());
        const QString killed = newFolder({running});
        QVERIFY(!killed.isEmpty());
        const QList<qint64> killedMasters = mastersIn(killed);
        QVERIFY(::kill(pid_t(monitors.back()->processId()), SIGKILL) == 0);
        QVERIFY(monitors.back()->waitForFinished(kProgramMs));
        for (qint64 master : killedMasters)
            QVERIFY(processRunning(master));

        QVERIFY(startMonitor());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(killed), kProgramMs);
        for (qint64 master : killedMasters)
            QVERIFY(!processRunning(master));
        QVERIFY(QFileInfo::exists(running));
        for (qint64 master : runningMasters)
            QVERIFY(processRunning(master));
    }

    void monitorEndsItsConnections_data()
    {
        QTest::addColumn<int>("signal");  // 0: the window's close request, in an X session
        QTest::addColumn<int>("status");
        QTest::newRow("close") << 0 << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
    }

    void monitorEndsItsConnections()
    {
        QFETCH(int, signal);
        QFETCH(int, status);
        // No connection is kept at the start (the steps before leave theirs).
        endAll();
        const int loginsBefore = m_ssh->logins(0) + m_ssh->logins(1);
        QProcess monitor;
        QProcessEnvironment shown = environment();
        if (signal == 0) {
            const QProcessEnvironment session = m_x.environment();
            for (const QString& name : session.keys())
                shown.insert(name, session.value(name));
        }
        monitor.setProcessEnvironment(shown);
        monitor.setWorkingDirectory(m_store->path());
        monitor.setStandardInputFile(QProcess::nullDevice());
        monitor.start(QStringLiteral(QUORRIN_MONITOR_PROGRAM), {});
        QVERIFY(monitor.waitForStarted(kProgramMs));
        // The first cycle has checked both servers and keeps a connection to server1.
        QTRY_VERIFY_WITH_TIMEOUT(masters(*m_home).size() == 2, kProgramMs);
        const QList<qint64> kept = masters(*m_home);
        QCOMPARE(m_ssh->logins(0) + m_ssh->logins(1), loginsBefore + 2);

        if (signal == 0) {
            const quint32 window = m_x.waitForWindow(QStringLiteral("^Quorrin Remote Server Monitor v[0-9.]+$"),
                                                     kProgramMs);
            QVERIFY(window != 0);
            QVERIFY(m_x.requestClose(window));
        } else {
            QVERIFY(::kill(pid_t(monitor.processId()), signal) == 0);
        }
        QVERIFY(monitor.waitForFinished(kProgramMs));
        QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(monitor.exitCode(), status);
        // No connection of the monitor's is left, nor its master processes.
        QCOMPARE(masters(*m_home), QList<qint64>());
        QCOMPARE(m_home->keptSockets(), QStringList());
        // Its own folder went with it; quorrin-check's ("c") stays.
        QCOMPARE(QDir(socketFolder())
                     .entryList({QStringLiteral("m-*"), QStringLiteral("n-*")},
                                QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        for (qint64 master : kept)
            QVERIFY(!processRunning(master));
    }
};

QTEST_GUILESS_MAIN(TestOpenSshPrograms)
#include "tst_openssh_programs.moc"
