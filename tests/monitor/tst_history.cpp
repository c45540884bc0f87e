// The monitor's history against real SSH servers: a reboot between two cycles (the fixture's
// uptime set back) is one alert with or without a history file, and the file shows it; a restart keeps since when a
// state holds and notices a reboot that happened while the monitor was not running; the rows the cycles record, which
// an open History window follows; and a history file that is locked or on a full disk is said once while the checks go
// on.

#include "alerts/Alerts.h"
#include "history/History.h"
#include "monitor/HistoryModels.h"
#include "monitor/HistoryWindow.h"
#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "support/HistoryFixture.h"
#include "support/MonitorRig.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;
using monitor::Column;
using testsupport::sqliteRows;
using testsupport::SshServerSetup;

namespace {

// An upper limit, not a delay: qWaitFor returns as soon as its condition holds, so a generous
// value costs time only when a test is about to fail.
constexpr int kCycleMs = 60000;
constexpr int kCallMs = 15000;

// Set by main: the test has a mount namespace of its own for a small disk.
bool privateMounts = false;

using Rig = testsupport::MonitorRig;

// Starts one cycle and returns whether it ended in time. Call it on an idle rig: click() does
// nothing on a disabled button, and qWaitFor tests its condition before it waits, so a cycle that
// did not start would pass here unnoticed.
bool refreshAndWait(Rig& rig)
{
    rig.window->refreshButton()->click();
    return QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs);
}

// The alert commands are waited for apart from the cycle, whose end says nothing about them. The
// tests call this after the rig is idle and before they read the recorded calls; without it a call
// still under way would be missing from the list.
bool commandsEnded(Rig& rig)
{
    return QTest::qWaitFor([&] { return rig.window->alerts().command()->running() == 0; }, kCallMs);
}

// The alert command's runs for one aspect.
QList<QStringList> callsOf(const QString& dir, const QString& aspect)
{
    QList<QStringList> calls;
    for (const QStringList& call : testsupport::recordedAlertCalls(dir)) {
        // A recorded call holds server, aspect, new state, old state and reason, as in {"web1",
        // "uptime", "rebooted", "running", "up 3 min"}, so the aspect is at index 1. value() gives
        // an empty string for a call with fewer arguments, where at() would assert.
        if (call.value(1) == aspect)
            calls << call;
    }
    return calls;
}

// The probe's time of day in a Status description ("... — 14:05:09" or "checked 14:05:09").
QTime probeTime(const QString& description)
{
    // The pattern is anchored at the end, so the last time in the text is the one taken.
    // captured(0) is the whole match: "... — 14:05:09" gives 14:05:09, while group 1 would hold
    // just 14:05. Without a match the string is empty and the QTime invalid, which the caller can
    // test.
    static const QRegularExpression time(QStringLiteral("(\\d\\d:\\d\\d):\\d\\d$"));
    return QTime::fromString(time.match(description).captured(0), QStringLiteral("HH:mm:ss"));
}

}  // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void aRebootBetweenTwoCyclesIsOneAlert_data();
    void aRebootBetweenTwoCyclesIsOneAlert();
    void aRestartKeepsSinceAndNoticesARebootMeanwhile();
    void cyclesRecordTheirChanges();
    void aFailingHistoryFileIsSaidOnceAndTheChecksGoOn_data();
    void aFailingHistoryFileIsSaidOnceAndTheChecksGoOn();
    void aCycleThatCheckedNothingIsNotRecorded_data();
    void aCycleThatCheckedNothingIsNotRecorded();
};

void TestHistory::aRebootBetweenTwoCyclesIsOneAlert_data()
{
    QTest::addColumn<QString>("historyFile");  // under the store's folder; empty: none
    QTest::addColumn<bool>("written");
    QTest::newRow("no history file") << QString() << false;
    // A data folder that cannot be made: a file stands where its folder would be.
    QTest::newRow("an unwritable data folder") << QStringLiteral("blocked/data/history.sqlite") << false;
    QTest::newRow("a history file") << QStringLiteral("data/history.sqlite") << true;
}

// The reboot rule is the alerts' own: a reboot is one alert whether the history has a file or
// not, and with a file the history shows it too.
void TestHistory::aRebootBetweenTwoCyclesIsOneAlert()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    QFETCH(QString, historyFile);
    QFETCH(bool, written);
    Rig rig;
    QTemporaryDir calls;
    QVERIFY2(rig.ssh.start() >= 0, qPrintable(rig.ssh.errorString()));
    rig.add(QStringLiteral("web1"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
    rig.store.settings.alerts.alertCommand = testsupport::alertCommandRecorder(calls.path());
    if (!historyFile.isEmpty()) {
        QFile blocker(rig.store.path() + QStringLiteral("/blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        rig.historyFile = rig.store.path() + QLatin1Char('/') + historyFile;
    }
    rig.open();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
    QVERIFY(refreshAndWait(rig));
    QVERIFY(commandsEnded(rig));
    QCOMPARE(testsupport::recordedAlertCalls(calls.path()), QList<QStringList>());

    // Up 3 minutes, where about 26 hours were expected.
    QVERIFY(rig.ssh.setUptime(0, "185.50"));
    QVERIFY(refreshAndWait(rig));
    QVERIFY(commandsEnded(rig));
    QCOMPARE(testsupport::recordedAlertCalls(calls.path()),
             (QList<QStringList>{{"web1", "uptime", "rebooted", "running", "up 3 min"}}));
    QCOMPARE(rig.grid().textMatrix(1, Column::Uptime), QStringLiteral("3m"));

    // Running on from there is no second reboot.
    QVERIFY(refreshAndWait(rig));
    QVERIFY(commandsEnded(rig));
    QCOMPARE(testsupport::recordedAlertCalls(calls.path()).size(), 1);

    QCOMPARE(rig.window->history().hasFile(), written);
    QCOMPARE(rig.window->history().problem().isEmpty(), historyFile.isEmpty() || written);
    if (written) {
        // The history shows the reboot, in its file as well.
        QCOMPARE(sqliteRows(rig.historyFile,
                            "SELECT domain, new_state, old_state, reason FROM change WHERE aspect = 'uptime'"),
                 QStringList{"web1|rebooted|running|up 3 min"});
    }
}

void TestHistory::aRestartKeepsSinceAndNoticesARebootMeanwhile()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    Rig rig;
    QTemporaryDir calls;
    QVERIFY2(rig.ssh.start() >= 0, qPrintable(rig.ssh.errorString()));
    rig.add(QStringLiteral("web1"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
    rig.addUnreachable(QStringLiteral("down"), testsupport::SshServers::refusedPort());
    rig.historyFile = rig.store.path() + QStringLiteral("/data/history.sqlite");
    rig.store.settings.alerts.alertCommand = testsupport::alertCommandRecorder(calls.path());
    rig.open();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
    QVERIFY(commandsEnded(rig));
    const QString before = rig.grid().cellToolTip(2, Column::Status);
    QVERIFY2(before.startsWith(QStringLiteral("!!!Offline!!! \u2014 connection refused")), qPrintable(before));
    const QTime wentOffline = probeTime(before);
    QVERIFY(wentOffline.isValid());
    const QTime wentOnline = probeTime(rig.grid().cellToolTip(1, Column::Status));

    // The monitor ends; web1 reboots meanwhile; the monitor starts again on the same history.
    rig.recorder.reset();
    rig.window.reset();
    QVERIFY(rig.ssh.setUptime(0, "185.50"));
    rig.open();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
    QVERIFY(commandsEnded(rig));

    const QString offline = rig.grid().cellToolTip(2, Column::Status);
    QVERIFY2(offline.startsWith(QStringLiteral("!!!Offline!!! since %1 (").arg(wentOffline.toString("HH:mm"))),
             qPrintable(offline));
    QVERIFY2(offline.contains(QStringLiteral(") \u2014 connection refused")), qPrintable(offline));
    QVERIFY2(offline.contains(QStringLiteral(" \u2014 checked ")), qPrintable(offline));
    const QString online = rig.grid().cellToolTip(1, Column::Status);
    QVERIFY2(online.startsWith(QStringLiteral("Online since %1 (").arg(wentOnline.toString("HH:mm"))),
             qPrintable(online));
    QVERIFY2(rig.grid().cellToolTip(1, Column::Raid).startsWith(QStringLiteral("Clean since ")),
             qPrintable(rig.grid().cellToolTip(1, Column::Raid)));
    QVERIFY2(rig.grid().cellToolTip(1, Column::Backup).startsWith(QStringLiteral("backup succeeded since ")),
             qPrintable(rig.grid().cellToolTip(1, Column::Backup)));
    QCOMPARE(callsOf(calls.path(), QStringLiteral("uptime")),
             (QList<QStringList>{{"web1", "uptime", "rebooted", "running", "up 3 min"}}));
}

void TestHistory::cyclesRecordTheirChanges()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    Rig rig;
    SshServerSetup failing;
    failing.backupReport = QByteArray("1\n");
    QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), failing}), qPrintable(rig.ssh.errorString()));
    rig.add(QStringLiteral("web1"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
    rig.add(QStringLiteral("db2"), 1, QString::fromLatin1(testsupport::kDefaultMdstat));
    rig.historyFile = rig.store.path() + QStringLiteral("/history.sqlite");
    rig.open();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
    // A History window left open follows the cycles.
    rig.window->showHistory();
    monitor::ChangeListModel& listed = rig.window->historyWindow()->changes();
    QCOMPARE(listed.rowCount(), 8);
    rig.ssh.stop(0);
    QVERIFY(refreshAndWait(rig));
    QCOMPARE(listed.rowCount(), 9);
    QVERIFY(refreshAndWait(rig));

    const QString file = rig.historyFile;
    QCOMPARE(sqliteRows(file, "SELECT domain, aspect, old_state, new_state, new_bad FROM change ORDER BY rowid"),
             (QStringList{"web1|status||online|0", "web1|raid||matches|0", "web1|backup||succeeded|0",
                          "web1|health||ok|0", "db2|status||online|0", "db2|raid||matches|0", "db2|backup||failed|1",
                          "db2|health||ok|0", "web1|status|online|offline|1"}));
    QCOMPARE(sqliteRows(file, "SELECT reason FROM change WHERE new_state = 'offline'"),
             QStringList{"connection refused (no SSH server listens on that port)"});
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle WHERE ended >= started"), QStringList{"3"});
    QCOMPARE(sqliteRows(file, "SELECT domain, state FROM state WHERE aspect = 'status' ORDER BY domain"),
             (QStringList{"db2|online", "web1|offline"}));
    QCOMPARE(sqliteRows(file, "SELECT domain, seconds FROM uptime ORDER BY domain"),
             (QStringList{"db2|93784.0", "web1|93784.0"}));  // the probe sends whole seconds
    // Since went offline at the second cycle: the third says since when.
    QVERIFY2(rig.grid().cellToolTip(1, Column::Status).startsWith(QStringLiteral("!!!Offline!!! since ")),
             qPrintable(rig.grid().cellToolTip(1, Column::Status)));
}

void TestHistory::aFailingHistoryFileIsSaidOnceAndTheChecksGoOn_data()
{
    QTest::addColumn<bool>("fullDisk");  // else locked by another program
    QTest::newRow("locked by another program") << false;
    QTest::newRow("on a full disk") << true;
}

// Five cycles run: one that can write the history, three that cannot, and one after the lock or
// the full disk is gone. The test follows what the user is told, what the grid shows and what is
// in the file at the end.
void TestHistory::aFailingHistoryFileIsSaidOnceAndTheChecksGoOn()
{
    QFETCH(bool, fullDisk);
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    QVERIFY2(privateMounts, "the SSH servers run, but this test got no mount namespace of its own");
    Rig rig;
    QVERIFY2(rig.ssh.start() >= 0, qPrintable(rig.ssh.errorString()));
    rig.add(QStringLiteral("web1"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
    // The history gets a small disk of its own, so filling it up leaves no other file of the test
    // short of room.
    testsupport::SmallDisk disk(rig.store.path() + QStringLiteral("/small"));
    QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));
    rig.historyFile = disk.path() + QStringLiteral("/history.sqlite");
    QStringList reports;
    rig.report = [&](const QString& line) { reports << line; };
    rig.open();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
    QCOMPARE(reports, QStringList());

    {
        // Held by a pointer so that one block serves both rows: it stays null for the full disk.
        // Leaving the block releases the lock, which the last cycle needs in order to write.
        std::unique_ptr<testsupport::WriteLock> lock;
        if (fullDisk) {
            QVERIFY(disk.fill());
        } else {
            lock = std::make_unique<testsupport::WriteLock>(rig.historyFile);
            QVERIFY(lock->held());
        }
        // The checks go on: web1 goes offline, comes back, and the grid shows each.
        rig.ssh.stop(0);
        // web1 is stopped before this first cycle without a writable history, so its change to
        // offline falls into the time when it cannot be stored. The next two cycles find the same
        // state.
        QVERIFY(refreshAndWait(rig));
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QVERIFY(refreshAndWait(rig));
        QVERIFY(refreshAndWait(rig));
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QVERIFY2(rig.grid().cellToolTip(1, Column::Status).startsWith(QStringLiteral("!!!Offline!!! since ")),
                 qPrintable(rig.grid().cellToolTip(1, Column::Status)));
        // Three cycles could not write, yet there is one line: the report comes at the first
        // failure and is not repeated while the trouble lasts.
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(rig.historyFile), qPrintable(reports[0]));
        // The words come from SQLite's own messages, "database or disk is full" and "database is
        // locked", so the report has to carry the cause as well as the file's name.
        QVERIFY2(reports[0].contains(fullDisk ? QStringLiteral("full") : QStringLiteral("locked")),
                 qPrintable(reports[0]));
        if (fullDisk)
            QVERIFY(disk.free());
    }
    QVERIFY(refreshAndWait(rig));
    QCOMPARE(reports.size(), 1);
    // 1 + 3 + 1 = 5: the three cycles that could not be written were kept and stored once the file
    // took writes again. The end of the trouble adds no report.
    QCOMPARE(sqliteRows(rig.historyFile, "SELECT count(*) FROM cycle"), QStringList{"5"});
    // The change to offline was held back too. It is stored once, although three cycles saw it
    // before the file could be written.
    QCOMPARE(sqliteRows(rig.historyFile, "SELECT new_state FROM change WHERE aspect = 'status' ORDER BY rowid"),
             (QStringList{"online", "offline"}));
}

void TestHistory::aCycleThatCheckedNothingIsNotRecorded_data()
{
    QTest::addColumn<bool>("clientRuns");
    QTest::newRow("the SSH client is missing: nothing checked") << false;
    QTest::newRow("the server gives no answer: checked") << true;
}

void TestHistory::aCycleThatCheckedNothingIsNotRecorded()
{
    QFETCH(bool, clientRuns);
    testsupport::TestStore store;
    testsupport::RecordingMessageBoxes boxes;
    store.addServer(QStringLiteral("web1"), QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("pw"));
    store.settings.programs.plinkProgram = clientRuns ? testsupport::silentClient()
                                                      : store.path() + QStringLiteral("/no-such-client");
    monitor::Main::Options options;
    options.endProgram = [](int) {};
    options.historyFile = store.path() + QStringLiteral("/history.sqlite");
    {
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, options);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!window.control().Checking() && window.refreshButton()->isEnabled(), kCycleMs);
        QCOMPARE(boxes.shown.size(), clientRuns ? 0 : 1);
    }
    QCOMPARE(sqliteRows(options.historyFile, "SELECT count(*) FROM cycle"), QStringList{clientRuns ? "1" : "0"});
    QCOMPARE(sqliteRows(options.historyFile, "SELECT count(*) FROM change"), QStringList{clientRuns ? "1" : "0"});
}

// Written out instead of QTEST_MAIN, which would create the QApplication first and leave no place
// for the step that has to come before it.
int main(int argc, char** argv)
{
    // A mount namespace of this process's own, before any thread starts, for the small disk.
    privateMounts = testsupport::enterPrivateMounts();
    QApplication application(argc, argv);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
