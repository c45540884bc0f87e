// The real quorrin-monitor on Wayland, as Debian's GNOME session starts it: a child process with
// QT_QPA_PLATFORM=wayland in a headless weston of the test's own (a compositor without input
// devices), against real SSH servers. A check cycle runs, the baseline prompt of a server without
// one stops it, and SIGTERM ends the program while the prompt is open, as a logout does. Server
// Maintenance and the editor, whose line edits ended the program on such a compositor, are opened,
// typed into and closed through the accessibility bus, the one way to act on a window there.

#include "AccessibilityBus.h"
#include "MonitorProcess.h"
#include "support/SessionBus.h"
#include "support/SshServers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using quorrin::e2e::AccessibilityBus;
using quorrin::e2e::AccessibleProgram;
using quorrin::e2e::MonitorProcess;
using quorrin::e2e::waitFor;
using quorrin::testsupport::PrivateSessionBus;
using quorrin::testsupport::SshServers;
using quorrin::testsupport::SshServerSetup;

namespace {

constexpr int kStartMs = 30000;
constexpr int kProbeMs = 60000;

}  // namespace

class TestMonitorWayland : public QObject {
    Q_OBJECT

    QString m_missing;
    std::unique_ptr<SshServers> m_ssh;
    QTemporaryDir m_dir;
    QProcess m_weston;

    QString runtimePath() const { return m_dir.filePath(QStringLiteral("runtime")); }

    // The environment of the programs in the session; the session bus, when one is given,
    // carries the accessibility bus too.
    QProcessEnvironment environment(const QString& bus = QString()) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));  // Wayland only, no XWayland fallback
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        environment.remove(QStringLiteral("QT_WAYLAND_TEXT_INPUT_PROTOCOL"));
        if (!bus.isEmpty()) {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
            // Qt's bridge waits for a screen reader to say it runs; this test reads without one.
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        }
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

private slots:
    void initTestCase()
    {
        quorrin::e2e::registerAccessibilityTypes();
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty()) {
            m_missing = QStringLiteral("weston is missing (scripts/install-deps installs it)");
            return;
        }
        m_missing = SshServers::missingRequirement();
        if (!m_missing.isEmpty())
            return;
        m_missing = PrivateSessionBus::missingRequirement();
        if (!m_missing.isEmpty())
            return;
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(runtimePath()));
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
        const QString password = SshServerSetup().password;
        MonitorProcess monitor(m_dir.filePath(QStringLiteral("cycle/work")), [this] { return environment(); });
        QVERIFY(monitor.store({QStringLiteral("init")}));
        QVERIFY(monitor.addServer(QStringLiteral("accepted"), port, password, quorrin::testsupport::kDefaultMdstat));
        QVERIFY(monitor.addServer(QStringLiteral("new"), port, password));
        QVERIFY(monitor.start());

        // Both rows are written: the first with its accepted baseline, the second answers without
        // one, and its prompt holds the cycle, which does not end.
        QVERIFY2(waitFor([&] { return monitor.output().contains("\"new\" written: online"); }, kProbeMs),
                 monitor.output().constData());
        QVERIFY2(monitor.output().contains("\"accepted\" written: online"), monitor.output().constData());
        QTest::qWait(2000);
        QVERIFY2(monitor.running(), qPrintable(monitor.exitText()));
        QVERIFY2(!monitor.output().contains("cycle ended"), monitor.output().constData());

        // A logout's SIGTERM ends the program through the open prompt, with status 0.
        QVERIFY(::kill(pid_t(monitor.pid()), SIGTERM) == 0);
        QVERIFY2(monitor.endedWithStatusZero(kStartMs), qPrintable(monitor.exitText()));
        QVERIFY2(monitor.output().contains("program ends with status 0"), monitor.output().constData());
        QVERIFY2(m_weston.state() == QProcess::Running, m_weston.readAll().constData());
    }

    // A screen reader reads the grid of an empty store through Qt's AT-SPI bridge: no rows, five
    // columns, and each column's header by its number, without a warning of the program's.
    void emptyGridReadByAScreenReader()
    {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        AccessibilityBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        MonitorProcess monitor(m_dir.filePath(QStringLiteral("empty/work")),
                               [&] { return environment(bus.address()); });
        QVERIFY(monitor.store({QStringLiteral("init")}));
        QVERIFY(monitor.start());
        const std::optional<AccessibleProgram> found = bus.waitForProgram(monitor.pid(), kStartMs);
        QVERIFY2(found, qPrintable(monitor.exitText()));
        const QString main = found->waitForWindow(QStringLiteral("frame"),
                                                  QStringLiteral("Quorrin Remote Server Monitor v0.3"), kStartMs);
        QVERIFY2(!main.isEmpty(), qPrintable(monitor.exitText()));
        const QString grid = found->find(main, QStringLiteral("table"), QStringLiteral("Servers"));
        QVERIFY(!grid.isEmpty());
        QCOMPARE(found->tableProperty(grid, QStringLiteral("NRows")), 0);
        QCOMPARE(found->tableProperty(grid, QStringLiteral("NColumns")), 6);
        QStringList headers;
        for (int column = 0; column < 6; ++column)
            headers << found->name(found->columnHeader(grid, column));
        QCOMPARE(headers, (QStringList{"Server", "Status", "Uptime", "RAID", "Backup", "Health"}));
        QVERIFY(::kill(pid_t(monitor.pid()), SIGTERM) == 0);
        QVERIFY2(monitor.endedWithStatusZero(kStartMs), qPrintable(monitor.exitText()));
        QVERIFY2(!monitor.output().contains("QAccessibleTable"), monitor.output().constData());
    }

    void maintenanceAndEditorOnWayland_data()
    {
        QTest::addColumn<QString>("protocol");  // QT_WAYLAND_TEXT_INPUT_PROTOCOL as the user set it
        QTest::addColumn<bool>("survives");
        QTest::newRow("protocol chosen by the monitor") << QString() << true;
        // Without the monitor's choice Qt takes the text input of weston's, zwp_text_input_v1,
        // and the first line edit painted without a seat ends the program: the crash that the
        // choice prevents. Once the Qt that Debian ships survives it, this row fails, and the
        // choice can go.
        QTest::newRow("the user's choice of zwp_text_input_v1") << QStringLiteral("zwp_text_input_v1") << false;
    }

    // Server Maintenance and the editor open, take typed text and close again; the program lives
    // on with its window until a logout's SIGTERM ends it.
    void maintenanceAndEditorOnWayland()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, survives);
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        AccessibilityBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));

        const QString folder = m_dir.filePath(QStringLiteral("maintenance-%1").arg(QTest::currentDataTag()));
        MonitorProcess monitor(folder + QStringLiteral("/work"), [&] {
            QProcessEnvironment environment = this->environment(bus.address());
            if (!protocol.isEmpty())
                environment.insert(QStringLiteral("QT_WAYLAND_TEXT_INPUT_PROTOCOL"), protocol);
            // A crash that is expected is no sanitizer's report: the signal ends the program as
            // it does without one.
            if (!survives) {
                const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
                environment.insert(QStringLiteral("ASAN_OPTIONS"),
                                   asan.isEmpty() ? QStringLiteral("handle_segv=0")
                                                  : asan + QStringLiteral(":handle_segv=0"));
            }
            return environment;
        });
        QVERIFY(monitor.store({QStringLiteral("init")}));
        QVERIFY(monitor.addServer(QStringLiteral("accepted"), m_ssh->server(0).portText(), SshServerSetup().password,
                                  quorrin::testsupport::kDefaultMdstat));
        QVERIFY(monitor.start());
        QVERIFY2(waitFor([&] { return monitor.output().contains("cycle ended"); }, kProbeMs),
                 qPrintable(monitor.exitText()));

        const std::optional<AccessibleProgram> found = bus.waitForProgram(monitor.pid(), kStartMs);
        QVERIFY2(found, qPrintable(monitor.exitText()));
        const AccessibleProgram& program = *found;
        const QString main = program.waitForWindow(QStringLiteral("frame"),
                                                   QStringLiteral("Quorrin Remote Server Monitor v0.3"), kStartMs);
        QVERIFY2(!main.isEmpty(), qPrintable(monitor.exitText()));
        const QString maintenanceButton = program.find(main, QStringLiteral("push button"),
                                                       QStringLiteral("Server Maintenance"));
        QVERIFY(!maintenanceButton.isEmpty());
        QVERIFY(program.press(maintenanceButton));

        if (!survives) {
            QVERIFY2(waitFor([&] { return !monitor.running(); }, kStartMs), "the program outlived its line edit");
            QVERIFY2(monitor.crashed(), qPrintable(monitor.exitText()));
            QVERIFY2(!monitor.output().contains("program ends"), qPrintable(monitor.exitText()));
            QVERIFY2(m_weston.state() == QProcess::Running, m_weston.readAll().constData());
            return;
        }

        const QString maintenance = program.waitForWindow(QStringLiteral("dialog"),
                                                          QStringLiteral("Server Maintenance"), kStartMs);
        QVERIFY2(!maintenance.isEmpty(), qPrintable(monitor.exitText()));
        // Every field is named for a screen reader: the filter box and the list that the form
        // draws without a label, and the editor's boxes by their labels.
        const QString filter = program.find(maintenance, QStringLiteral("text"), QStringLiteral("Filter"));
        QVERIFY(!filter.isEmpty());
        QVERIFY(!program.find(maintenance, QStringLiteral("list"), QStringLiteral("Servers")).isEmpty());
        QVERIFY(program.insertText(filter, QStringLiteral("acc")));
        QCOMPARE(program.text(filter), QStringLiteral("acc"));

        QVERIFY(program.press(program.find(maintenance, QStringLiteral("push button"), QStringLiteral("Add Server"))));
        const QString editor = program.waitForWindow(QStringLiteral("dialog"), QStringLiteral("Add Server"), kStartMs);
        QVERIFY2(!editor.isEmpty(), qPrintable(monitor.exitText()));
        const QString domain = program.find(editor, QStringLiteral("text"), QStringLiteral("Domain"));
        QVERIFY(!domain.isEmpty());
        for (const char* field : {"Server Hostname", "SSH Port"})
            QVERIFY2(!program.find(editor, QStringLiteral("text"), QLatin1String(field)).isEmpty(), field);
        QVERIFY(!program.find(editor, QStringLiteral("password text"), QStringLiteral("Password")).isEmpty()
                || !program.find(editor, QStringLiteral("text"), QStringLiteral("Password")).isEmpty());
        QVERIFY(program.insertText(domain, QStringLiteral("typed.example")));
        QCOMPARE(program.text(domain), QStringLiteral("typed.example"));
        QVERIFY(program.press(program.find(editor, QStringLiteral("push button"), QStringLiteral("Cancel"))));
        QVERIFY(waitFor(
            [&] { return program.waitForWindow(QStringLiteral("dialog"), QStringLiteral("Add Server"), 0).isEmpty(); },
            kStartMs));

        QVERIFY(program.press(program.find(maintenance, QStringLiteral("push button"), QStringLiteral("Done"))));
        QVERIFY(waitFor(
            [&] {
                return program.waitForWindow(QStringLiteral("dialog"), QStringLiteral("Server Maintenance"), 0)
                    .isEmpty();
            },
            kStartMs));
        // Closing Server Maintenance activates the monitor again, which starts a cycle.
        QVERIFY2(waitFor([&] { return monitor.output().count("cycle ended") >= 2; }, kProbeMs),
                 qPrintable(monitor.exitText()));
        QVERIFY2(monitor.running(), qPrintable(monitor.exitText()));

        QVERIFY(::kill(pid_t(monitor.pid()), SIGTERM) == 0);
        QVERIFY2(monitor.endedWithStatusZero(kStartMs), qPrintable(monitor.exitText()));
        QVERIFY2(monitor.output().contains("program ends with status 0"), monitor.output().constData());
        QVERIFY2(m_weston.state() == QProcess::Running, m_weston.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TestMonitorWayland)
#include "tst_monitor_wayland.moc"
