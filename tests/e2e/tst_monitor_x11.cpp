// The real quorrin-monitor as its user meets it: a child process in a real X server (Xvfb),
// driven with the keyboard and a window manager's close request, against real SSH servers.

#include "MonitorProcess.h"
#include "XSession.h"

#include "remote/ProcessTable.h"
#include "store/ServerCursor.h"
#include "support/SessionBus.h"
#include "support/SshServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using quorrin::e2e::exactName;
using quorrin::e2e::MonitorProcess;
using quorrin::e2e::XSession;
using quorrin::testsupport::HangAt;
using quorrin::testsupport::SshServers;
using quorrin::testsupport::SshServerSetup;

namespace {

using quorrin::testsupport::kDegradedMdstat;

const QString kCaption = QStringLiteral("Quorrin Remote Server Monitor v0.3");
constexpr int kWindowMs = 30000;  // a window appearing, a probe of a fixture server
constexpr int kExitMs = 30000;    // the program ending after what should end it

// A port that takes connections and never says a word: an SSH client waits there for the
// server's greeting until it is ended. It counts the connections it got.
class SilentServer {
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString portText() const { return QString::number(m_server.serverPort()); }
    // Every connection so far, after waiting up to graceMs for one more.
    int connections(int graceMs = 0)
    {
        take();
        if (graceMs > 0 && m_server.waitForNewConnection(graceMs))
            take();
        return int(m_sockets.size());
    }
    // Waits until a first connection has come.
    bool waitForFirst(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (take() == 0 && !deadline.hasExpired())
            m_server.waitForNewConnection(50);
        return !m_sockets.empty();
    }

private:
    std::size_t take()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            m_sockets.emplace_back(socket);
        return m_sockets.size();
    }

    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
};

// One run of the program: its folder with the working directory and the settings folder, and
// the program itself.
class MonitorRun {
public:
    // home: the HOME whose PuTTY cache knows the servers (the fixture's), or empty for one of
    // this run's own.
    MonitorRun(const XSession& x, QString home)
        : m_x(x), m_home(std::move(home)),
          m_program(m_dir.filePath(QStringLiteral("work")), [this] { return environment(); })
    { }

    bool isValid() const { return m_dir.isValid(); }
    // The session bus the program's notifications go to; without one it has none.
    void setSessionBus(const QString& address) { m_bus = address; }
    QString workPath() const { return m_program.workPath(); }

    bool store(const QStringList& arguments, const QByteArray& input = QByteArray())
    {
        return m_program.store(arguments, input);
    }
    bool addServer(const QString& domain, const QString& port, const QString& password,
                   const QByteArray& baseline = QByteArray())
    {
        return m_program.addServer(domain, port, password, baseline);
    }
    bool start() { return m_program.start(); }
    bool running() const { return m_program.running(); }
    qint64 pid() const { return m_program.pid(); }
    bool endedWithStatusZero(int timeoutMs) { return m_program.endedWithStatusZero(timeoutMs); }
    QString exitText() { return m_program.exitText(); }

    // The stored record of a domain, read with the store's own code.
    quorrin::store::ServerRecord record(const QString& domain) const
    {
        quorrin::store::ServerCursor cursor(QDir(workPath()).filePath(QStringLiteral("Servers.mdb")));
        cursor.open();
        return cursor.FindFirst(domain) ? cursor.record() : quorrin::store::ServerRecord{};
    }

    QStringList captureFilesLeft() const
    {
        QStringList left;
        for (const char* name : {"~mirl.tmp", "~mirl2.tmp"}) {
            if (QFile::exists(QDir(workPath()).filePath(QString::fromLatin1(name))))
                left << QString::fromLatin1(name);
        }
        return left;
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_x.environment();
        // The settings file of this run only. PuTTY's folder (its host-key cache) is the
        // fixture's HOME when one runs, else one of this run: nothing outside changes.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        if (!m_home.isEmpty()) {
            environment.insert(QStringLiteral("HOME"), m_home);
        } else {
            environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
            QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
        }
        environment.insert(QStringLiteral("PUTTYDIR"),
                           environment.value(QStringLiteral("HOME")) + QStringLiteral("/.putty"));
        if (m_bus.isEmpty())
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return environment;
    }

    const XSession& m_x;
    QString m_home;
    QString m_bus;
    QTemporaryDir m_dir;
    MonitorProcess m_program;
};

// Debian's notification daemon dunst on the session's display and a bus, with a configuration of
// its own in a private folder: notifications leave the screen after a second, into its history.
class NotificationDaemon {
public:
    static QString missingRequirement()
    {
        for (const char* program : {"dunst", "dunstctl", "busctl", "dbus-send"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("the notification test needs '%1' (scripts/install-deps installs it)")
                    .arg(QLatin1String(program));
        }
        return {};
    }

    ~NotificationDaemon()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }

    bool start(const XSession& x, const QString& bus)
    {
        m_environment = x.environment();
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        const QString config = m_dir.filePath(QStringLiteral("dunstrc"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("[global]\n"
                   "    monitor = 0\n"
                   "    follow = none\n"
                   "    history_length = 20\n"
                   "    idle_threshold = 0\n"
                   "[urgency_low]\n"
                   "    timeout = 1\n"
                   "[urgency_normal]\n"
                   "    timeout = 1\n"
                   "[urgency_critical]\n"
                   "    timeout = 1\n");
        file.close();
        m_daemon.setProcessEnvironment(m_environment);
        m_daemon.setStandardInputFile(QProcess::nullDevice());
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
        if (!m_daemon.waitForStarted(kWindowMs))
            return false;
        // It takes the service's name once it runs.
        QDeadlineTimer deadline(kWindowMs);
        while (!deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
            if (control({QStringLiteral("is-paused")}))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    QString output() { return QString::fromLocal8Bit(m_daemon.readAll()); }

    // What "dunstctl history" prints; empty when it fails.
    QString history() { return control({QStringLiteral("history")}).value_or(QString()); }

private:
    std::optional<QString> control(const QStringList& arguments)
    {
        QProcess ctl;
        ctl.setProcessEnvironment(m_environment);
        ctl.setStandardInputFile(QProcess::nullDevice());
        ctl.start(QStringLiteral("dunstctl"), arguments);
        if (!ctl.waitForFinished(kWindowMs) || ctl.exitStatus() != QProcess::NormalExit || ctl.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(ctl.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QProcess m_daemon;
};

// plink processes (not yet ended) whose argument list names one of the ports.
QList<qint64> plinkProcessesFor(const QStringList& ports)
{
    QList<qint64> found;
    for (const quorrin::remote::ProcessInfo& process : quorrin::remote::listProcesses()) {
        if (quorrin::remote::processName(process.pid) != QLatin1String("plink"))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            if (close > 0 && text.mid(close + 2, 1) == "Z")
                continue;  // ended, not yet collected
        }
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "-P" && ports.contains(QString::fromUtf8(arguments[i + 1])))
                found << process.pid;
        }
    }
    return found;
}

bool waitForPlink(const QStringList& ports, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (!plinkProcessesFor(ports).isEmpty())
            return true;
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}

bool noPlinkLeft(const QStringList& ports)
{
    // The program ends its clients as it ends; give them a moment to go.
    QDeadlineTimer deadline(5000);
    while (!plinkProcessesFor(ports).isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

int pixelsOfColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
    return n;
}

}  // namespace

class TestMonitorX11 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void firstCycleBaselinePromptAndClose();
    void closeDuringCycleEndsBeforeTheNextProbe();
    void closeDuringLastProbeWaitsForTheNextCycle();
    void aServerGoingOfflineReachesTheDesktop();

private:
    bool needSsh();
    std::unique_ptr<XSession> m_x;
};

void TestMonitorX11::init()
{
    const QString missing = XSession::missingRequirement();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_x = std::make_unique<XSession>();
    QVERIFY2(m_x->start(), qPrintable(m_x->errorString()));
}

// Five servers in store order: a healthy one whose baseline was accepted before, a degraded one
// with the same (healthy) baseline, one whose backup failed, one where nothing listens, and a
// healthy one without a baseline, whose prompt comes last in the cycle.
void TestMonitorX11::firstCycleBaselinePromptAndClose()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    SshServers servers;
    SshServerSetup healthy;
    SshServerSetup degraded;
    degraded.mdstat = QByteArray(kDegradedMdstat);
    SshServerSetup backupFailed;
    backupFailed.backupReport = QByteArray("1\n");
    QVERIFY2(servers.start({healthy, degraded, backupFailed, healthy}), qPrintable(servers.errorString()));
    const QString closedPort = QString::number(SshServers::refusedPort());
    const QByteArray baseline(quorrin::testsupport::kDefaultMdstat);

    MonitorRun run(*m_x, servers.homePath());
    QVERIFY(run.isValid());
    QVERIFY(run.store({QStringLiteral("init")}));
    QVERIFY(run.addServer(QStringLiteral("healthy.example"), servers.server(0).portText(),
                          servers.server(0).setup.password, baseline));
    QVERIFY(run.addServer(QStringLiteral("degraded.example"), servers.server(1).portText(),
                          servers.server(1).setup.password, baseline));
    QVERIFY(run.addServer(QStringLiteral("backup-failed.example"), servers.server(2).portText(),
                          servers.server(2).setup.password, baseline));
    QVERIFY(run.addServer(QStringLiteral("offline.example"), closedPort, QStringLiteral("Nobody-Listens-1")));
    QVERIFY(
        run.addServer(QStringLiteral("new.example"), servers.server(3).portText(), servers.server(3).setup.password));
    QVERIFY(run.record(QStringLiteral("new.example")).raidStatus.isEmpty());

    QVERIFY(run.start());
    const quint32 main = m_x->waitForWindow(exactName(kCaption), kWindowMs);
    QVERIFY2(main != 0, qPrintable(run.exitText()));

    // The cycle reaches the last server, which has no baseline: the prompt, titled with its
    // domain, takes the keyboard; Cancel is the default, so Tab moves to OK and space presses it.
    const quint32 prompt = m_x->waitForWindow(exactName(QStringLiteral("new.example")), kWindowMs * 2);
    QVERIFY2(prompt != 0, qPrintable(run.exitText()));
    QVERIFY(m_x->waitForFocus(prompt, kWindowMs));
    QVERIFY(m_x->typeKeys({QStringLiteral("Tab"), QStringLiteral("space")}));
    QVERIFY(m_x->waitForWindowGone(prompt, kWindowMs));

    QCOMPARE(run.record(QStringLiteral("new.example")).raidStatus, QString::fromUtf8(baseline));
    QCOMPARE(run.record(QStringLiteral("healthy.example")).raidStatus, QString::fromUtf8(baseline));
    QVERIFY(run.running());

    // The grid after the cycle, as the administrator sees it: the offline Status, the degraded
    // RAID and the failed backup are painted red.
    QTest::qWait(500);
    const QString captured = QDir(run.workPath()).filePath(QStringLiteral("../window.png"));
    const QImage shown = m_x->capture(main, captured);
    QVERIFY(!shown.isNull());
    // Kept in the build folder for a reader (replaced whole, as runs may overlap).
    const QString picture = QStringLiteral(QUORRIN_BINARY_DIR "/tests/e2e/monitor-after-cycle.png");
    QFile source(captured);
    QSaveFile kept(picture);
    if (source.open(QIODevice::ReadOnly) && kept.open(QIODevice::WriteOnly) && kept.write(source.readAll()) > 0
        && kept.commit())
        qInfo().noquote() << "the window after the first cycle:" << picture;
    // A cell is about 100 x 30 pixels: more than two cells of red.
    QVERIFY2(pixelsOfColour(shown, qRgb(255, 0, 0)) > 6000, "three red cells are expected on the screen");

    // No cycle runs now: the close request ends the program at once.
    QVERIFY(m_x->requestClose(main));
    QVERIFY2(run.endedWithStatusZero(kExitMs), qPrintable(run.exitText()));
    QVERIFY(noPlinkLeft({servers.server(0).portText(), servers.server(1).portText(), servers.server(2).portText(),
                         servers.server(3).portText(), closedPort}));
    QCOMPARE(run.captureFilesLeft(), QStringList());
}

// A close request while the first of two servers is probed (it hangs): the probe ends, and the
// program ends with status 0 before the second server is ever contacted.
void TestMonitorX11::closeDuringCycleEndsBeforeTheNextProbe()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    SshServers servers;
    SshServerSetup hanging;
    hanging.hangAt = HangAt::Uptime;
    QVERIFY2(servers.start(hanging) == 0, qPrintable(servers.errorString()));
    SilentServer next;
    QVERIFY(next.listen());

    MonitorRun run(*m_x, servers.homePath());
    QVERIFY(run.isValid());
    QVERIFY(run.store({QStringLiteral("init")}));
    QVERIFY(run.addServer(QStringLiteral("hanging.example"), servers.server(0).portText(),
                          servers.server(0).setup.password, quorrin::testsupport::kDefaultMdstat));
    QVERIFY(run.addServer(QStringLiteral("next.example"), next.portText(), QStringLiteral("Never-Asked-1")));

    QVERIFY(run.start());
    const quint32 main = m_x->waitForWindow(exactName(kCaption), kWindowMs);
    QVERIFY2(main != 0, qPrintable(run.exitText()));
    QVERIFY2(waitForPlink({servers.server(0).portText()}, kWindowMs), "the first server's probe never started");
    QVERIFY(m_x->requestClose(main));

    QVERIFY2(run.endedWithStatusZero(kExitMs), qPrintable(run.exitText()));
    QCOMPARE(next.connections(200), 0);
    QVERIFY(noPlinkLeft({servers.server(0).portText(), next.portText()}));
    QCOMPARE(run.captureFilesLeft(), QStringList());
}

// A close request while the last server is probed: the cycle ends and the window stays open;
// the next cycle (Refresh, by its access key) ends the program before its first probe.
void TestMonitorX11::closeDuringLastProbeWaitsForTheNextCycle()
{
    SilentServer only;
    QVERIFY(only.listen());

    MonitorRun run(*m_x, QString());
    QVERIFY(run.isValid());
    QVERIFY(run.store({QStringLiteral("init")}));
    QVERIFY(run.addServer(QStringLiteral("silent.example"), only.portText(), QStringLiteral("Never-Asked-2")));

    QVERIFY(run.start());
    const quint32 main = m_x->waitForWindow(exactName(kCaption), kWindowMs);
    QVERIFY2(main != 0, qPrintable(run.exitText()));
    QVERIFY(only.waitForFirst(kWindowMs));  // the probe waits for the server's greeting
    QCOMPARE(only.connections(), 1);
    QVERIFY(waitForPlink({only.portText()}, kWindowMs));

    QVERIFY(m_x->requestClose(main));
    QVERIFY2(noPlinkLeft({only.portText()}), "the close request did not end the probe");
    // The cycle has ended normally; the program keeps running with its window open.
    QTest::qWait(1500);
    QVERIFY2(run.running(), qPrintable(run.exitText()));
    QVERIFY(m_x->windowExists(main));
    QCOMPARE(only.connections(), 1);

    // No window manager gives the window the focus here: do what one does on a click into it.
    QVERIFY(m_x->focus(main));
    QVERIFY(m_x->waitForFocus(main, kWindowMs));
    QVERIFY(m_x->typeKeys({QStringLiteral("alt+r")}));
    QVERIFY2(run.endedWithStatusZero(kExitMs), qPrintable(run.exitText()));
    QCOMPARE(only.connections(200), 1);
    QVERIFY(noPlinkLeft({only.portText()}));
    QCOMPARE(run.captureFilesLeft(), QStringList());
}

// The desktop's own notification daemon shows that a server went offline: the first cycle finds
// everything fine and tells nothing, the server stops, and the next cycle (Refresh) tells it.
void TestMonitorX11::aServerGoingOfflineReachesTheDesktop()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    QUORRIN_SKIP_WITHOUT_SESSION_BUS();
    const QString missing = NotificationDaemon::missingRequirement();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    quorrin::testsupport::PrivateSessionBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    NotificationDaemon dunst;
    QVERIFY2(dunst.start(*m_x, bus.address()), qPrintable(dunst.output()));

    SshServers servers;
    QVERIFY2(servers.start(SshServerSetup()) == 0, qPrintable(servers.errorString()));
    MonitorRun run(*m_x, servers.homePath());
    run.setSessionBus(bus.address());
    QVERIFY(run.isValid());
    QVERIFY(run.store({QStringLiteral("init")}));
    QVERIFY(run.addServer(QStringLiteral("web.example"), servers.server(0).portText(), servers.server(0).setup.password,
                          quorrin::testsupport::kDefaultMdstat));
    QVERIFY(run.start());
    const quint32 main = m_x->waitForWindow(exactName(kCaption), kWindowMs);
    QVERIFY2(main != 0, qPrintable(run.exitText()));
    QVERIFY2(waitForPlink({servers.server(0).portText()}, kWindowMs), "the first probe never started");
    QVERIFY(noPlinkLeft({servers.server(0).portText()}));

    servers.stop(0);
    QVERIFY(m_x->focus(main));
    QVERIFY(m_x->waitForFocus(main, kWindowMs));
    // Refresh; pressed again now and then, in case the first cycle had not quite ended.
    QString history;
    QDeadlineTimer deadline(kWindowMs);
    for (int round = 0; !history.contains(QStringLiteral("web.example offline")) && !deadline.hasExpired(); ++round) {
        if (round % 15 == 0)
            QVERIFY(m_x->typeKeys({QStringLiteral("alt+r")}));
        QTest::qWait(200);
        history = dunst.history();
    }
    QVERIFY2(history.contains(QStringLiteral("web.example offline")), qPrintable(history + dunst.output()));
    QVERIFY2(history.contains(QStringLiteral("Quorrin Remote Server Monitor")), qPrintable(history));
    QVERIFY2(!history.contains(QStringLiteral("At start")), "the first cycle found nothing to tell");
    QVERIFY(run.running());

    QVERIFY(m_x->requestClose(main));
    QVERIFY2(run.endedWithStatusZero(kExitMs), qPrintable(run.exitText()));
}

QTEST_GUILESS_MAIN(TestMonitorX11)
#include "tst_monitor_x11.moc"
