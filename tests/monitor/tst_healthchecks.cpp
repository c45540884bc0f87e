// The servers' health through a whole check cycle, against real SSH servers whose namespaces hold
// a planted /proc/meminfo and /proc/loadavg, stand-in df and systemctl and a /run of their own:
// a filesystem at 94 %, a failed unit and a pending reboot each give their grid cell and
// description, one alert and one history row; a baseline accepted from the older command still
// reads Clean; HealthChecks=0 shows no health.

#include "alerts/Alerts.h"
#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "support/HistoryFixture.h"
#include "support/MonitorRig.h"
#include "support/StandInPrograms.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace quorrin;
using monitor::Column;
using testsupport::SshServerSetup;

namespace {

// Upper limits, not delays: qWaitFor returns as soon as its condition holds, so a long limit costs
// time only when a test is about to fail.
constexpr int kCycleMs = 60000;
constexpr int kCallMs = 15000;

}  // namespace

// Each test plants its findings in the server setups, adds a grid row per server, sets the options
// and only then opens the window, whose first cycle produces what is checked. Every test builds
// its own rig, so the tests share no state and can run in any order.
class TestHealthChecks : public QObject {
    Q_OBJECT

private slots:
    void eachFindingIsShownAlertedAndRecorded()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        // Declared before the rig and so destroyed after it: the folder the alert command records
        // into outlives the window that runs the command.
        QTemporaryDir calls;
        testsupport::MonitorRig rig;
        SshServerSetup full = testsupport::serverWithHealth();
        *full.df += "/dev/sdb1      xfs     1000000   940000     60000      94% /var\n";
        SshServerSetup failed = testsupport::serverWithHealth();
        failed.failedUnits = QByteArray("nginx.service loaded failed failed A high performance web server\n");
        SshServerSetup reboot = testsupport::serverWithHealth();
        reboot.rebootPackages = QByteArray("linux-image-6.1.0-18-amd64\n");
        // The order of this list gives each server the index that rig.add takes below, here 0 to
        // 3.
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{testsupport::serverWithHealth(), full, failed, reboot}),
                 qPrintable(rig.ssh.errorString()));
        // Baselines as the older command accepted them: the RAID status alone.
        const QString baseline = QString::fromLatin1(testsupport::kDefaultMdstat);
        // The servers are added in index order, so index n stands in grid row n + 1; the row
        // checks below rely on it.
        rig.add(QStringLiteral("well"), 0, baseline);
        rig.add(QStringLiteral("full"), 1, baseline);
        rig.add(QStringLiteral("failed"), 2, baseline);
        rig.add(QStringLiteral("reboot"), 3, baseline);
        rig.store.settings.alerts.alertCommand = testsupport::alertCommandRecorder(calls.path());
        rig.historyFile = rig.store.path() + QStringLiteral("/history.sqlite");
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        // A run of the alert command can outlast the cycle that started it, so an idle rig is not
        // enough before the recorded calls are read.
        QVERIFY(QTest::qWaitFor([&] { return rig.window->alerts().command()->running() == 0; }, kCallMs));

        monitor::StatusGrid& grid = rig.grid();
        const QStringList cells{QStringLiteral("OK"), QStringLiteral("/var 94 %"), QStringLiteral("1 failed unit"),
                                QStringLiteral("reboot")};
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(grid.textMatrix(row, Column::Status), QStringLiteral("Online"));
            QCOMPARE(grid.textMatrix(row, Column::Raid), QStringLiteral("Clean"));
            QCOMPARE(grid.textMatrix(row, Column::Health), cells[row - 1]);
            // Only row 1, the server without a planted finding, keeps a white cell.
            QCOMPARE(grid.backColor(row, Column::Health), row == 1 ? monitor::cell::kWhite : monitor::cell::kRed);
        }
        const QString fullWhy = grid.cellToolTip(2, Column::Health);
        // The sizes come from the planted df row in KiB: 1000000 / 1024 is 976.6, shown as 977
        // MiB, and 60000 / 1024 is 58.6, shown as 59 MiB.
        QVERIFY2(fullWhy.startsWith(QStringLiteral("warning: /var 94 % (warning at 90 %)\n"
                                                   "/var 94 % used of 977 MiB (59 MiB free)\n")),
                 qPrintable(fullWhy));
        QVERIFY2(fullWhy.contains(QStringLiteral("memory 57 % available")), qPrintable(fullWhy));
        QVERIFY2(fullWhy.contains(QStringLiteral("load 0.52 0.58 0.59 (1, 5, 15 minutes)")), qPrintable(fullWhy));
        QVERIFY2(grid.cellToolTip(3, Column::Health).contains(QStringLiteral("failed units: nginx.service")),
                 qPrintable(grid.cellToolTip(3, Column::Health)));
        QVERIFY2(grid.cellToolTip(4, Column::Health)
                     .contains(QStringLiteral("reboot required by linux-image-6.1.0-18-amd64")),
                 qPrintable(grid.cellToolTip(4, Column::Health)));

        // One alert for each finding, none for the healthy server.
        QList<QStringList> got = testsupport::recordedAlertCalls(calls.path());
        // The servers are checked over separate connections, so the order of the calls is not
        // relied on; sorting compares the server name first.
        std::sort(got.begin(), got.end());
        // Each call holds the server, the aspect, the new state, the old state and the reason. The
        // old state is "unknown" because this is the first check.
        QCOMPARE(got,
                 (QList<QStringList>{
                     {"failed", "health", "warning", "unknown", "1 failed unit: nginx.service"},
                     {"full", "health", "warning", "unknown", "/var 94 % (warning at 90 %)"},
                     {"reboot", "health", "warning", "unknown", "reboot required by linux-image-6.1.0-18-amd64"}}));
        // The healthy server has a row too, with new_bad 0: a first state is recorded even when it
        // is good. Hence four rows but three alerts.
        QCOMPARE(testsupport::sqliteRows(rig.historyFile,
                                         "SELECT domain, new_state, new_bad FROM change "
                                         "WHERE aspect = 'health' ORDER BY domain"),
                 (QStringList{"failed|warning|1", "full|warning|1", "reboot|warning|1", "well|ok|0"}));

        // The same findings again: no new alert, no new row.
        rig.window->refreshButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        // Gives an alert command started by mistake time to leave its record; without the pause
        // the count could still read 3.
        QTest::qWait(200);
        QCOMPARE(testsupport::recordedAlertCalls(calls.path()).size(), 3);
        QCOMPARE(testsupport::sqliteRows(rig.historyFile, "SELECT count(*) FROM change WHERE aspect = 'health'"),
                 QStringList{"4"});
    }

    void withoutHealthChecksNothingIsShown()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        testsupport::MonitorRig rig;
        // A disk at 99 % would give a warning if the checks ran, so an empty cell below comes from
        // the setting and not from a healthy server.
        SshServerSetup full = testsupport::serverWithHealth();
        *full.df += "/dev/sdb1      xfs     1000000   990000     10000      99% /var\n";
        QVERIFY2(rig.ssh.start(full) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("full"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.store.settings.programs.healthChecks = false;
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        // Shows that the server was reached and checked; otherwise a failed connection could also
        // explain the empty Health cell.
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(rig.grid().textMatrix(1, Column::Health), QString());
        // The tracker has no health state at all, which differs from a recorded "ok": nothing was
        // judged, so there is nothing to alert on.
        QCOMPARE(rig.window->alerts().tracker().lastState(QStringLiteral("full"), alerts::Aspect::Health),
                 std::nullopt);
    }
};

QTEST_MAIN(TestHealthChecks)
#include "tst_healthchecks.moc"
