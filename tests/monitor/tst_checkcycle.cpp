// The check cycle: cell texts and colours, the baseline prompt, Skip, the time limit, the RAID
// verdict against earlier baselines, the deferred close, Server Maintenance during a probe, the
// timer, and failures. The cycle's own logic runs over the scripted probe starter (FakeRig), which
// answers as the fixture's servers would; what the real client does stays with real SSH servers
// (Rig): the client's time limit and cap, the reasons in the Status cells, the login by key and a
// client that cannot start.

#include "check/ProbeJudgement.h"
#include "monitor/MainWindow.h"
#include "remote/CaptureCap.h"
#include "remote/ProcessTable.h"
#include "support/EventDriver.h"
#include "support/GridRecorder.h"
#include "support/KeyLogin.h"
#include "support/MonitorRig.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"
#include "support/StoreLock.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

using namespace quorrin;
using monitor::Column;

Q_DECLARE_METATYPE(quorrin::testsupport::FloodAt)
using testsupport::SshServerSetup;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
constexpr int kCycleTimeoutMs = 60000;

using Rig = testsupport::MonitorRig;
using FakeRig = testsupport::FakeMonitorRig;
using testsupport::hangsBeforePrinting;

// Two servers with the same accepted baseline: "hangs", whose status probe never prints, then
// "answers".
template<class AnyRig> bool startHangingThenAnswering(AnyRig& rig)
{
    if (!rig.ssh.start(QList<SshServerSetup>{hangsBeforePrinting(), SshServerSetup()}))
        return false;
    const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
    rig.add(QStringLiteral("hangs"), 0, mdstat);
    rig.add(QStringLiteral("answers"), 1, mdstat);
    return true;
}

// Index of the first write of a text into a cell, or -1.
int firstWrite(const testsupport::GridRecorder& recorder, int row, int column, const QString& text)
{
    for (int i = 0; i < recorder.writes.size(); ++i)
        if (recorder.writes[i].row == row && recorder.writes[i].column == column && recorder.writes[i].text == text)
            return i;
    return -1;
}

// The Status cell tells the outcome and the time of its probe: the description before the time
// is `expected`, and the time lies between `from` and `to`.
void verifyStatusDescription(monitor::StatusGrid& grid, int row, const QString& expected, const QTime& from,
                             const QTime& to)
{
    const QString tip = grid.cellToolTip(row, Column::Status);
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(expected)
                                                             + QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)$"))
                                              .match(tip);
    QVERIFY2(match.hasMatch(), qPrintable(tip));
    const QTime at = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss"));
    QVERIFY2(at >= from.addMSecs(-from.msec()) && at <= to, qPrintable(tip));
    QCOMPARE(grid.cellAccessibleDescription(row, Column::Status), tip);
}

// /proc/mdstat of a mirror with a write-intent bitmap, as the kernel writes it.
QByteArray bitmapMirror(const QByteArray& devices, const QByteArray& state, const QByteArray& progress,
                        const QByteArray& bitmapPages)
{
    QByteArray text = "Personalities : [raid1] [linear] [multipath] [raid0] [raid6] [raid5] [raid4] [raid10] \n"
                      "md0 : active raid1 "
        + devices + "\n      976630464 blocks super 1.2 " + state + "\n";
    if (!progress.isEmpty())
        text += "      " + progress + "\n";
    text += "      bitmap: " + bitmapPages + ", 65536KB chunk\n\nunused devices: <none>\n";
    return text;
}

}  // namespace

class TestCheckCycle : public QObject {
    Q_OBJECT

private slots:
    // Every test runs with one probe at a time and with four side by side: what the grid, the
    // prompts, the store and the alerts see is the same.
    void initTestCase_data()
    {
        QTest::addColumn<int>("concurrency");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("four side by side") << 4;
    }
    void init()
    {
        QFETCH_GLOBAL(int, concurrency);
        testsupport::defaultRigConcurrency = concurrency;
    }

    void cellsColoursAndBaselines()
    {
        FakeRig rig;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        rig.add(QStringLiteral("alpha"), 0, mdstat);  // answers, equal baseline
        rig.add(QStringLiteral("beta"), 1);           // answers, no baseline: accepted
        rig.add(QStringLiteral("gamma"), 2);          // answers, no baseline: declined
        rig.addUnreachable(QStringLiteral("delta"), testsupport::SshServers::refusedPort());
        rig.boxes.answerer = [](const testsupport::RecordingMessageBoxes::Shown& box) {
            return box.title == QLatin1String("beta") ? ui::MessageAnswer::Ok : ui::MessageAnswer::Cancel;
        };
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        monitor::StatusGrid& grid = rig.grid();
        testsupport::GridRecorder& recorder = *rig.recorder;

        // Rows in store order, each first marked pending, one after the other.
        int previous = -1;
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(recorder.cell(row, Column::Status).value(0), QStringLiteral(">Pending..."));
            const int pending = firstWrite(recorder, row, Column::Status, QStringLiteral(">Pending..."));
            QVERIFY(pending > previous);
            previous = pending;
        }
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(grid.textMatrix(row, Column::Status), QStringLiteral("Online"));
            QCOMPARE(grid.backColor(row, Column::Status), kWhite);
            QCOMPARE(grid.textMatrix(row, Column::Uptime), QStringLiteral("1d,2h,3m"));
            QVERIFY(!grid.backColor(row, Column::Uptime).isValid());
            QCOMPARE(grid.textMatrix(row, Column::Backup), QStringLiteral("03:00\n"));
            QCOMPARE(grid.backColor(row, Column::Backup), kWhite);
        }
        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.backColor(1, Column::Raid), kWhite);
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.textMatrix(3, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.backColor(3, Column::Raid), kRed);
        QCOMPARE(grid.textMatrix(4, Column::Status), QStringLiteral("!!!Offline!!!"));
        QCOMPARE(grid.backColor(4, Column::Status), kRed);
        for (int column : {Column::Uptime, Column::Raid, Column::Backup}) {
            QCOMPARE(grid.textMatrix(4, column), QString());
            QVERIFY(!grid.backColor(4, column).isValid());
        }

        // The prompt: OK and Cancel under the domain, for the two without a baseline: the question,
        // and the RAID text below it.
        QCOMPARE(rig.boxes.shown.size(), 2);
        for (const auto& box : rig.boxes.shown) {
            QCOMPARE(box.style, 257);
            QCOMPARE(box.text,
                     QStringLiteral("Accept this RAID status of %1 as its baseline?\n\n").arg(box.title) + mdstat);
        }
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("beta"));
        QCOMPARE(rig.boxes.shown[1].title, QStringLiteral("gamma"));
        QCOMPARE(rig.store.record(QStringLiteral("beta")).raidStatus, mdstat);
        QCOMPARE(rig.store.record(QStringLiteral("gamma")).raidStatus, QString());
        QCOMPARE(rig.store.record(QStringLiteral("alpha")).raidStatus, mdstat);

        // Next cycle: alpha goes offline and keeps its other cells; beta is clean without a
        // prompt; gamma is asked again.
        rig.ssh.stop(0);
        rig.boxes.shown.clear();
        rig.window->refreshButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(grid.textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QCOMPARE(grid.backColor(1, Column::Status), kRed);
        QCOMPARE(grid.textMatrix(1, Column::Uptime), QStringLiteral("1d,2h,3m"));
        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.backColor(1, Column::Raid), kWhite);
        QCOMPARE(grid.textMatrix(1, Column::Backup), QStringLiteral("03:00\n"));
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("gamma"));
        QCOMPARE(grid.textMatrix(3, Column::Raid), QStringLiteral("DIRTY!!!"));
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
    }

    // Prompts come in row order. One at a time, row 1 is written and its prompt answered before
    // the probe of row 2 starts; side by side, row 2's probe runs while the prompt is open.
    // The current cell and the keyboard focus are the user's: a cycle writes every cell of every
    // row, prompts included, and leaves both where the user put them.
    void aCycleLeavesTheCurrentCellAndTheFocus()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        Rig rig;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("alpha"), 0);  // no baseline: asked about at every cycle
        rig.add(QStringLiteral("beta"), 1, QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.addUnreachable(QStringLiteral("gamma"), testsupport::SshServers::refusedPort());
        rig.boxes.answerer = [](const testsupport::RecordingMessageBoxes::Shown&) { return ui::MessageAnswer::Cancel; };
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QTableView* table = rig.grid().table();
        QApplication::setActiveWindow(rig.window.get());
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        table->setCurrentIndex(table->model()->index(0, Column::Uptime));

        const qsizetype before = rig.recorder->writes.size();
        rig.window->RefreshBut_Click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QVERIFY(rig.recorder->writes.size() > before);
        QCOMPARE(rig.grid().textMatrix(3, Column::Status), QStringLiteral("!!!Offline!!!"));
        QCOMPARE(rig.grid().currentRow(), 1);
        QCOMPARE(rig.grid().currentColumn(), Column::Uptime);
        QCOMPARE(QApplication::focusWidget(), table);
    }

    void promptsComeInRowOrderAndOneAtATimeWaitsForThem()
    {
        QFETCH_GLOBAL(int, concurrency);
        FakeRig rig;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("first"), 0);
        rig.add(QStringLiteral("second"), 1);
        QStringList titles;
        int secondStartedAtFirstPrompt = -1;
        rig.boxes.answerer = [&](const testsupport::RecordingMessageBoxes::Shown& box) {
            titles << box.title;
            if (box.title == QLatin1String("first"))
                secondStartedAtFirstPrompt = rig.recorder->count(2, Column::Status, QStringLiteral(">Pending..."));
            return ui::MessageAnswer::Ok;
        };
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(titles, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(secondStartedAtFirstPrompt, concurrency > 1 ? 1 : 0);
        for (int row = 1; row <= 2; ++row) {
            QCOMPARE(rig.grid().textMatrix(row, Column::Status), QStringLiteral("Online"));
            QCOMPARE(rig.grid().textMatrix(row, Column::Raid), QStringLiteral("Clean"));
        }
    }

    void backupAndRaidVerdicts()
    {
        FakeRig rig;
        SshServerSetup failed;
        failed.backupReport = QByteArray("1\n");
        failed.backupSuccess = QByteArray("2026-12-21 03:00\n");
        SshServerSetup noReport;
        noReport.backupReport = std::nullopt;
        noReport.backupSuccess = std::nullopt;
        SshServerSetup degraded;
        degraded.mdstat = QByteArray(testsupport::kDegradedMdstat);
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{failed, noReport, degraded}), qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        rig.add(QStringLiteral("failed"), 0, mdstat);
        rig.add(QStringLiteral("noreport"), 1, mdstat);
        rig.add(QStringLiteral("degraded"), 2, mdstat);
        // A baseline that differs from the report by its last line feed only.
        rig.store.addServer(QStringLiteral("linefeed"), QStringLiteral("127.0.0.1"), rig.ssh.server(0).portText(),
                            rig.ssh.server(0).setup.password, mdstat.chopped(1));
        rig.open();
        // Narrower than its columns, so that the Backup column lies beyond the grid's right edge.
        rig.window->resize(rig.window->width() / 2, rig.window->height());
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        monitor::StatusGrid& grid = rig.grid();

        QCOMPARE(grid.textMatrix(1, Column::Backup), QStringLiteral("2026-12-21 03:00\n"));
        QCOMPARE(grid.backColor(1, Column::Backup), kRed);
        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.textMatrix(2, Column::Backup), QStringLiteral("N/A"));
        QVERIFY(!grid.backColor(2, Column::Backup).isValid());
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.textMatrix(3, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.backColor(3, Column::Raid), kRed);
        QCOMPARE(grid.textMatrix(4, Column::Raid), QStringLiteral("DIRTY!!!"));
        QVERIFY(rig.boxes.shown.isEmpty());
        // Painting the Backup column, wider than the window shows, leaves the server names in view.
        QVERIFY(grid.table()->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(grid.table()->horizontalScrollBar()->value(), 0);
    }

    void skipEndsAHangingProbeAndTheCycleGoesOn()
    {
        FakeRig rig;
        QVERIFY2(startHangingThenAnswering(rig), qPrintable(rig.ssh.errorString()));

        testsupport::EventDriver driver;
        // The probe hangs; the window keeps serving events meanwhile.
        driver.whenFor(rig.probing(1), 300, [&] {
            QVERIFY(rig.window->skipButton()->isEnabled());
            QVERIFY(!rig.window->refreshButton()->isEnabled());
            rig.window->skipButton()->click();
        });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QVERIFY(!rig.window->skipButton()->isEnabled());
    }

    // During a hung probe the status line under the grid counts its seconds and names the
    // limit; once the cycle has ended it tells that end and the next cycle's time.
    void statusLineShowsAHungProbesTimeAndLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("limitText");
        QTest::newRow("limit") << 30 << QStringLiteral(" of 30 s");
        QTest::newRow("no limit") << 0 << QStringLiteral(" \\(no limit\\)");
    }

    void statusLineShowsAHungProbesTimeAndLimit()
    {
        QFETCH(int, limit);
        QFETCH(QString, limitText);
        FakeRig rig;
        rig.store.settings.probeTimeLimit = limit;
        QVERIFY2(startHangingThenAnswering(rig), qPrintable(rig.ssh.errorString()));
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.probing(1)(), kCycleTimeoutMs);
        QLabel* line = rig.window->statusLine();
        QVERIFY(line->isVisible());
        // Refreshed while the probe hangs: its seconds go up from 0 without any other event.
        const QRegularExpression counting(QStringLiteral("^checking 1 of 2: hangs, [2-9] s") + limitText + u'$');
        QTRY_VERIFY2_WITH_TIMEOUT(counting.match(line->text()).hasMatch(), qPrintable(line->text()), 10000);

        rig.window->SkipBut_Click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        const QRegularExpression idle(
            QStringLiteral("^last cycle ended \\d\\d:\\d\\d:\\d\\d, next at (\\d\\d:\\d\\d:\\d\\d)$"));
        const QRegularExpressionMatch ended = idle.match(line->text());
        QVERIFY2(ended.hasMatch(), qPrintable(line->text()));
        // The next cycle is due at the fifth tick of the window's timer from its start.
        const QTime next = QTime::fromString(ended.captured(1), QStringLiteral("HH:mm:ss"));
        const int ahead = QTime::currentTime().secsTo(next);
        QVERIFY2(ahead > 0 && ahead <= 5 * 60 + 1, qPrintable(line->text()));
    }

    void timeLimitEndsHangingProbesAndTheCycleGoesOn()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        Rig rig;
        rig.store.settings.probeTimeLimit = 2;
        QVERIFY2(startHangingThenAnswering(rig), qPrintable(rig.ssh.errorString()));
        // Between them, a server that takes the connection and never sends its banner.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        rig.store.addServer(QStringLiteral("silent"), QStringLiteral("127.0.0.1"), QString::number(silent.serverPort()),
                            QStringLiteral("pw"));
        const QTime from = QTime::currentTime();
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        const QTime to = QTime::currentTime();
        monitor::StatusGrid& grid = rig.grid();

        QCOMPARE(grid.textMatrix(2, Column::Server), QStringLiteral("answers"));
        QCOMPARE(grid.textMatrix(2, Column::Status), QStringLiteral("Online"));
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        verifyStatusDescription(grid, 2, QStringLiteral("Online \u2014 checked "), from, to);
        for (int row : {1, 3}) {
            QCOMPARE(grid.textMatrix(row, Column::Status), QStringLiteral("!!!Offline!!!"));
            QCOMPARE(grid.backColor(row, Column::Status), kRed);
            verifyStatusDescription(
                grid, row, QStringLiteral("!!!Offline!!! \u2014 ended by the time limit of 2 s \u2014 "), from, to);
        }
        QVERIFY(silent.hasPendingConnections());
        QVERIFY(rig.window->refreshButton()->isEnabled());
        QVERIFY(!rig.window->skipButton()->isEnabled());

        // The timer still runs, and its fifth tick checks every server again.
        QVERIFY(rig.window->timer()->isActive());
        rig.window->timer()->stop();  // the test drives the ticks
        for (int tick = 0; tick < 5; ++tick)
            rig.window->Timer1_Timer();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        for (int row = 1; row <= 3; ++row)
            QCOMPARE(rig.recorder->count(row, Column::Status, QStringLiteral(">Pending...")), 2);
        QCOMPARE(grid.textMatrix(3, Column::Status), QStringLiteral("!!!Offline!!!"));
    }

    void withoutATimeLimitAProbeWaitsForSkip()
    {
        FakeRig rig;
        rig.store.settings.probeTimeLimit = 0;
        QVERIFY2(startHangingThenAnswering(rig), qPrintable(rig.ssh.errorString()));

        testsupport::EventDriver driver;
        bool stillWaiting = false;
        // Longer than the shortest limit used in these tests: nothing ends the probe but Skip.
        driver.whenFor(rig.probing(1), 2500, [&] {
            stillWaiting = rig.grid().textMatrix(1, Column::Status) == QLatin1String(">Pending...");
            rig.window->skipButton()->click();
        });
        const QTime from = QTime::currentTime();
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        QVERIFY(stillWaiting);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        verifyStatusDescription(rig.grid(), 1, QStringLiteral("!!!Offline!!! \u2014 ended by Skip \u2014 "), from,
                                QTime::currentTime());
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("Online"));
    }

    void statusCellTellsTheReason_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");  // the description up to the time

        const QString dash = QStringLiteral(" \u2014 ");
        const QString offline = QStringLiteral("!!!Offline!!!") + dash;
        QTest::newRow("answered") << "answers" << QStringLiteral("Online") + dash + QStringLiteral("checked ");
        QTest::newRow("refused port") << "closed port"
                                      << offline + "connection refused (no SSH server listens on that port)" + dash;
        QTest::newRow("wrong password") << "wrong password" << offline + "access denied (wrong password?)" + dash;
        QTest::newRow("host key not cached")
            << "HOME without the key"
            << offline + "host key not accepted yet (see it with \"Accept host key...\" in the row's menu)" + dash;
        QTest::newRow("skip") << "skipped" << offline + "ended by Skip" + dash;
        QTest::newRow("time limit") << "hangs" << offline + "ended by the time limit of 2 s" + dash;
        // A cut answer proves nothing whole: offline with the reason, as without output.
        QTest::newRow("time limit after partial output")
            << "hangs after the uptime" << offline + "ended by the time limit of 2 s" + dash;
        QTest::newRow("skip after partial output") << "skipped after the uptime" << offline + "ended by Skip" + dash;
    }

    void statusCellTellsTheReason()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QFETCH(QString, situation);
        QFETCH(QString, expected);

        Rig rig;
        rig.store.settings.probeTimeLimit = 2;
        SshServerSetup setup;
        if (situation == QLatin1String("hangs") || situation == QLatin1String("skipped"))
            setup.hangAt = testsupport::HangAt::Uptime;
        const bool skipped = situation.startsWith(QLatin1String("skipped"));
        if (skipped)
            rig.store.settings.probeTimeLimit = 0;
        if (situation.endsWith(QLatin1String("after the uptime")))
            setup.hangAt = testsupport::HangAt::BackupReport;
        QVERIFY2(rig.ssh.start(setup) >= 0, qPrintable(rig.ssh.errorString()));
        const testsupport::SshServer& server = rig.ssh.server(0);
        QString port = server.portText();
        QString password = server.setup.password;
        if (situation == QLatin1String("closed port"))
            port = QString::number(testsupport::SshServers::refusedPort());
        if (situation == QLatin1String("wrong password"))
            password = QStringLiteral("not-the-password");
        // Without a baseline: an answer would be offered as one.
        rig.store.addServer(QStringLiteral("web1"), QStringLiteral("127.0.0.1"), port, password, QString());

        // PuTTY's host-key cache (PUTTYDIR) without this server's key.
        QTemporaryDir otherCache;
        QVERIFY(otherCache.isValid());
        const QByteArray puttyDir = qgetenv("PUTTYDIR");
        const auto restoreCache = qScopeGuard([&] { qputenv("PUTTYDIR", puttyDir); });
        if (situation == QLatin1String("HOME without the key"))
            qputenv("PUTTYDIR", QFile::encodeName(otherCache.path()));

        testsupport::EventDriver driver;
        if (skipped)
            driver.whenFor(rig.probing(1), 1500, [&] { rig.window->skipButton()->click(); });
        const QTime from = QTime::currentTime();
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        verifyStatusDescription(rig.grid(), 1, expected, from, QTime::currentTime());
        // The cell's text stays what it always was.
        const bool online = expected.startsWith(QLatin1String("Online"));
        QCOMPARE(rig.grid().textMatrix(1, Column::Status),
                 online ? QStringLiteral("Online") : QStringLiteral("!!!Offline!!!"));
        // Only an answer fills the other cells and offers its RAID status as the baseline.
        for (const int column : {Column::Uptime, Column::Raid, Column::Backup})
            QCOMPARE(rig.grid().textMatrix(1, column).isEmpty(), !online);
        QCOMPARE(rig.boxes.ofStyle(257).size(), online ? 1 : 0);
    }

    // Servers stored without a password, set up as OpenSSH ships them (root by key only), are
    // checked with the keys of the agent or of KeyFile; beside them a password server still logs
    // in by its password, and a server that lets in by password only says that none is stored.
    void keyServersAreCheckedByKey_data()
    {
        QTest::addColumn<bool>("agent");    // an ssh-agent holds the key
        QTest::addColumn<bool>("keyFile");  // KeyFile names the key
        QTest::newRow("agent") << true << false;
        QTest::newRow("key file, no agent") << false << true;
    }

    void keyServersAreCheckedByKey()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QFETCH(bool, agent);
        QFETCH(bool, keyFile);
        Rig rig;
        const testsupport::SshKey key;
        QVERIFY2(key.isValid(), qPrintable(key.errorString()));
        SshServerSetup keyOnly;
        keyOnly.rootLogin = testsupport::RootLogin::KeyOnly;
        keyOnly.authorizedKey = key.publicKey();
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{keyOnly, SshServerSetup(), keyOnly}),
                 qPrintable(rig.ssh.errorString()));
        const testsupport::KeyLogin login(agent ? &key : nullptr, keyFile ? &key : nullptr);
        QVERIFY2(login.isReady(), qPrintable(login.errorString()));
        rig.store.settings.programs.keyFile = login.keyFile();
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        const QString port0 = rig.ssh.server(0).portText();
        rig.store.addServer(QStringLiteral("alpha"), QStringLiteral("127.0.0.1"), port0, QString(), mdstat);
        rig.store.addServer(QStringLiteral("beta"), QStringLiteral("127.0.0.1"), rig.ssh.server(1).portText(),
                            QString(), mdstat);
        rig.add(QStringLiteral("gamma"), 1, mdstat);
        rig.store.addServer(QStringLiteral("delta"), QStringLiteral("127.0.0.1"), rig.ssh.server(2).portText(),
                            QString());
        rig.boxes.answerer = [](const testsupport::RecordingMessageBoxes::Shown&) { return ui::MessageAnswer::Ok; };
        const QTime from = QTime::currentTime();
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        monitor::StatusGrid& grid = rig.grid();
        const QString dash = QStringLiteral(" \u2014 ");
        for (int row : {1, 3, 4}) {
            QCOMPARE(grid.textMatrix(row, Column::Status), QStringLiteral("Online"));
            QCOMPARE(grid.textMatrix(row, Column::Uptime), QStringLiteral("1d,2h,3m"));
            QCOMPARE(grid.textMatrix(row, Column::Raid), QStringLiteral("Clean"));
        }
        verifyStatusDescription(grid, 2,
                                QStringLiteral("!!!Offline!!!") + dash
                                    + "the server asks for a password, and none is stored" + dash,
                                from, QTime::currentTime());
        // The baseline of a key server is accepted and stored as any other.
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.store.record(QStringLiteral("delta")).raidStatus, mdstat);
        // The servers themselves say how they let the monitor in.
        QCOMPARE(rig.ssh.keyLogins(0), 1);
        QCOMPARE(rig.ssh.keyLogins(2), 1);
        QCOMPARE(rig.ssh.logins(1), 1);  // gamma, by its password
    }

    void raidVerdictLeavesOutVolatilePartsOfEarlierBaselines()
    {
        FakeRig rig;
        // Both baselines were accepted, as exact texts, while the bitmap held 2 of 8 pages.
        const QByteArray accepted = bitmapMirror("sdb1[1] sda1[0]", "[2/2] [UU]", {}, "2/8 pages [8KB]");
        SshServerSetup checking;
        checking.mdstat = bitmapMirror(
            "sdb1[1] sda1[0]", "[2/2] [UU]",
            "[==>..................]  check = 12.6% (123963904/976630464) finish=88.7min speed=160196K/sec",
            "5/8 pages [20KB]");
        SshServerSetup failed;
        failed.mdstat = bitmapMirror("sdb1[1](F) sda1[0]", "[2/1] [U_]", {}, "5/8 pages [20KB]");
        SshServerSetup fresh;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{checking, failed, fresh}), qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("a-checking"), 0, QString::fromLatin1(accepted));
        rig.add(QStringLiteral("b-failed"), 1, QString::fromLatin1(accepted));
        rig.add(QStringLiteral("c-fresh"), 2);  // no baseline; the prompt is declined
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        monitor::StatusGrid& grid = rig.grid();

        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.backColor(1, Column::Raid), kWhite);
        QCOMPARE(grid.cellToolTip(1, Column::Raid), QStringLiteral("md0 raid1 2/2"));
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.backColor(2, Column::Raid), kRed);
        const QString whyDirty = QStringLiteral("md0 raid1: degraded, 1 of 2 disks, sdb1 failed\n"
                                                "Differs from the accepted baseline:\n"
                                                "removed: md0 : active raid1 sdb1[1] sda1[0]\n"
                                                "removed: 976630464 blocks super 1.2 [2/2] [UU]\n"
                                                "added: md0 : active raid1 sdb1[1](F) sda1[0]\n"
                                                "added: 976630464 blocks super 1.2 [2/1] [U_]");
        QCOMPARE(grid.cellToolTip(2, Column::Raid), whyDirty);
        QCOMPARE(grid.cellAccessibleDescription(2, Column::Raid), whyDirty);
        QCOMPARE(grid.textMatrix(3, Column::Raid), QStringLiteral("DIRTY!!!"));
        QVERIFY2(
            grid.cellToolTip(3, Column::Raid).startsWith(QStringLiteral("No RAID baseline has been accepted yet.")),
            qPrintable(grid.cellToolTip(3, Column::Raid)));

        // The grid's RAID action judges alike: the checking array is equal to its baseline, which
        // stays the text accepted then.
        rig.boxes.shown.clear();
        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 64);
        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(rig.store.record(QStringLiteral("a-checking")).raidStatus, QString::fromLatin1(accepted));
        rig.doubleClick(2, Column::Raid);  // declined
        QCOMPARE(rig.boxes.shown.size(), 2);
        QCOMPARE(rig.boxes.shown[1].style, 36);
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.cellToolTip(2, Column::Raid), whyDirty);
    }

    // The verdict reads the arrays beside the baseline: an array degraded or rebuilding is never
    // Clean, even when its text is the accepted one; a healthy array with a bitmap stays Clean;
    // the prompt of a server without a baseline asks its question and tells of its faults first.
    void raidVerdictReadsEachArray()
    {
        FakeRig rig;
        const QByteArray degradedText(testsupport::kDegradedMdstat);
        const QByteArray withBitmap = bitmapMirror("sdb1[1] sda1[0]", "[2/2] [UU]", {}, "5/8 pages [20KB]");
        const QByteArray recovering = bitmapMirror(
            "sdc1[2] sda1[0]", "[2/1] [U_]",
            "[=>...................]  recovery =  8.5% (82935424/976630464) finish=17.1min speed=86738K/sec",
            "2/8 pages [8KB]");
        SshServerSetup degraded;
        degraded.mdstat = degradedText;
        SshServerSetup bitmap;
        bitmap.mdstat = withBitmap;
        SshServerSetup rebuilding;
        rebuilding.mdstat = recovering;
        SshServerSetup fresh;
        fresh.mdstat = degradedText;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{degraded, bitmap, rebuilding, fresh}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("accepted-degraded"), 0, QString::fromLatin1(degradedText));
        rig.add(QStringLiteral("bitmap"), 1,
                QString::fromLatin1(bitmapMirror("sdb1[1] sda1[0]", "[2/2] [UU]", {}, "2/8 pages [8KB]")));
        rig.add(QStringLiteral("recovering"), 2, QString::fromLatin1(recovering));
        rig.add(QStringLiteral("new-degraded"), 3);
        rig.boxes.answerer = [](const auto&) { return ui::MessageAnswer::Ok; };
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        monitor::StatusGrid& grid = rig.grid();

        const QString degradedLine = QStringLiteral("md0 raid1: degraded, 1 of 2 disks, sdb1 failed");
        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.backColor(1, Column::Raid), kRed);
        QCOMPARE(grid.cellToolTip(1, Column::Raid), degradedLine);
        QCOMPARE(grid.cellAccessibleDescription(1, Column::Raid), degradedLine);

        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.backColor(2, Column::Raid), kWhite);
        QCOMPARE(grid.cellToolTip(2, Column::Raid), QStringLiteral("md0 raid1 2/2"));

        QCOMPARE(grid.textMatrix(3, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.backColor(3, Column::Raid), kRed);
        QCOMPARE(grid.cellToolTip(3, Column::Raid),
                 QStringLiteral("md0 raid1: rebuilding, 1 of 2 disks, recovery 8.5 %, about 17 min left"));

        // The prompt: its question, the array's fault, then the text. Accepting a degraded status
        // stores it, and the cell still says it is not clean.
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 257);
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("new-degraded"));
        QCOMPARE(rig.boxes.shown[0].text,
                 QStringLiteral("Accept this RAID status of new-degraded as its baseline?\n") + degradedLine
                     + QStringLiteral("\n\n") + QString::fromLatin1(degradedText));
        QCOMPARE(rig.store.record(QStringLiteral("new-degraded")).raidStatus, QString::fromLatin1(degradedText));
        QCOMPARE(grid.textMatrix(4, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.cellToolTip(4, Column::Raid), degradedLine);

        // The grid's RAID re-read judges alike.
        rig.boxes.shown.clear();
        rig.boxes.answerer = [](const auto&) { return ui::MessageAnswer::No; };
        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 36);
        QCOMPARE(rig.boxes.shown[0].text,
                 QStringLiteral("Accept this RAID status of accepted-degraded as its baseline?\n") + degradedLine
                     + QStringLiteral("\n\n") + QString::fromLatin1(degradedText));
        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.cellToolTip(1, Column::Raid), degradedLine);
        rig.doubleClick(2, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 2);
        QCOMPARE(rig.boxes.shown[1].style, 64);
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("Clean"));
    }

    // A close during the first of two probes. One at a time, the probe ends and the program ends
    // before the second server is ever contacted. Side by side, both probes had started: both end
    // by Skip, their rows are written, and the program ends at the next cycle's first start.
    void closeDuringACycleEndsBeforeTheNextProbe()
    {
        QFETCH_GLOBAL(int, concurrency);
        FakeRig rig;
        // The next server hangs too, and any probe of it shows.
        QVERIFY(rig.ssh.start(QList<SshServerSetup>{hangsBeforePrinting(), hangsBeforePrinting()}));
        rig.add(QStringLiteral("hangs"), 0);
        rig.add(QStringLiteral("next"), 1);

        testsupport::EventDriver driver;
        bool closed = true;
        driver.whenFor(rig.probing(1), 300, [&] { closed = rig.window->close(); });
        rig.open();
        if (concurrency > 1) {
            QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
            QCOMPARE(rig.ended, 0);
            QCOMPARE(rig.ssh.logins(1), 1);
            QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("!!!Offline!!!"));
            QVERIFY(rig.grid().cellToolTip(2, Column::Status).contains(QStringLiteral("ended by Skip")));
            rig.window->RefreshBut_Click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended == 1, kCycleTimeoutMs);
        QVERIFY(!closed);
        QVERIFY(rig.window->isVisible());
        QVERIFY(rig.window->control().QuitRequested());
        QCOMPARE(rig.grid().textMatrix(1, Column::Status),
                 concurrency > 1 ? QStringLiteral(">Pending...") : QStringLiteral("!!!Offline!!!"));
        QTest::qWait(300);
        if (concurrency == 1)
            QCOMPARE(rig.ssh.logins(1), 0);
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    void closeDuringTheLastProbeWaitsForTheNextCycle()
    {
        FakeRig rig;
        const SshServerSetup hanging = hangsBeforePrinting();
        QVERIFY2(rig.ssh.start(hanging) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("last"), 0);

        testsupport::EventDriver driver;
        driver.whenFor(rig.probing(1), 300, [&] { QVERIFY(!rig.window->close()); });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.ended, 0);
        QVERIFY(rig.window->control().QuitRequested());

        // The next cycle ends the program at its first server, before any probe.
        const int pendingBefore = rig.recorder->count(1, Column::Status, QStringLiteral(">Pending..."));
        rig.window->RefreshBut_Click();
        QCOMPARE(rig.ended, 1);
        QCOMPARE(rig.recorder->count(1, Column::Status, QStringLiteral(">Pending...")), pendingBefore + 1);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral(">Pending..."));
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
    }

    // A close while a baseline prompt is open waits for its answer: the row is written with it,
    // and the program ends before the next server's probe starts (side by side, where that probe
    // had started already, at the next cycle's first start).
    void closeDuringAPromptEndsAfterItsAnswer()
    {
        FakeRig rig;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("asks"), 0);
        rig.add(QStringLiteral("next"), 1, QString::fromLatin1(testsupport::kDefaultMdstat));
        bool closed = true;
        rig.boxes.answerer = [&](const testsupport::RecordingMessageBoxes::Shown&) {
            closed = rig.window->close();
            return ui::MessageAnswer::Ok;
        };
        rig.open();
        QFETCH_GLOBAL(int, concurrency);
        if (concurrency > 1) {
            // Both probes had started: the cycle ends, and the next one ends the program.
            QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
            QCOMPARE(rig.ended, 0);
            rig.window->RefreshBut_Click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended == 1, kCycleTimeoutMs);
        QVERIFY(!closed);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.store.record(QStringLiteral("asks")).raidStatus, QString::fromLatin1(testsupport::kDefaultMdstat));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        if (concurrency == 1)
            QCOMPARE(rig.recorder->count(2, Column::Status, QStringLiteral(">Pending...")), 1);  // the ending start
        QTRY_VERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
    }

    // A signal ends the program at once, during a probe and during a prompt alike: the probes
    // still running are ended and their captures removed, and no further row is written.
    void aSignalEndsTheProgramAtOnce_data()
    {
        QTest::addColumn<bool>("duringPrompt");
        QTest::newRow("during a probe") << false;
        QTest::newRow("during a prompt") << true;
    }
    void aSignalEndsTheProgramAtOnce()
    {
        QFETCH(bool, duringPrompt);
        FakeRig rig;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), hangsBeforePrinting()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("asks"), 0, duringPrompt ? QString() : QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.add(QStringLiteral("hangs"), 1);
        rig.boxes.answerer = [&](const testsupport::RecordingMessageBoxes::Shown&) {
            rig.window->endOnSignal(0);
            return ui::MessageAnswer::Ok;
        };
        testsupport::EventDriver driver;
        if (!duringPrompt)
            driver.whenFor(rig.probing(2), 300, [&] { rig.window->endOnSignal(0); });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended == 1, kCycleTimeoutMs);
        QVERIFY(!rig.window->control().Checking());
        // Nothing of the stopped cycle is left: no capture, no client; the prompt's row got no
        // baseline and no verdict.
        QTRY_VERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
        if (duringPrompt) {
            QCOMPARE(rig.store.record(QStringLiteral("asks")).raidStatus, QString());
            QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QString());
        }
        QTRY_COMPARE(rig.ssh.starter().alive(), 0);
        QFETCH_GLOBAL(int, concurrency);
        const bool secondStarted = !duringPrompt || concurrency > 1;
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), secondStarted ? QStringLiteral(">Pending...") : QString());
        QTest::qWait(200);
        QCOMPARE(rig.ended, 1);
    }

    void secondCloseAfterADeferredOneClosesAtOnce()
    {
        FakeRig rig;
        const SshServerSetup hanging = hangsBeforePrinting();
        QVERIFY2(rig.ssh.start(hanging) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("last"), 0);
        testsupport::EventDriver driver;
        driver.when(rig.probing(1), [&] { QVERIFY(!rig.window->close()); });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        QVERIFY(rig.window->close());
        QVERIFY(!rig.window->isVisible());
        QCOMPARE(rig.ended, 0);
    }

    void serverMaintenanceDuringAProbeStopsTheCycle()
    {
        FakeRig rig;
        QVERIFY2(startHangingThenAnswering(rig), qPrintable(rig.ssh.errorString()));

        int opened = 0;
        int writesWhenOpened = -1;
        rig.maintenance = [&](QWidget*) {
            ++opened;
            writesWhenOpened = int(rig.recorder->writes.size());
            rig.ssh.stop(0);  // the next cycle finds the first server offline at once
        };
        bool captureLeftAtRebuild = false;
        testsupport::EventDriver driver;
        driver.whenFor(rig.probing(1), 300, [&] {
            QObject::connect(rig.grid().table()->model(), &QAbstractItemModel::rowsRemoved, rig.window.get(),
                             [&] { captureLeftAtRebuild = QFile::exists(QStringLiteral("~mirl.tmp")); });
            rig.window->menuButton()->click();
        });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && opened == 1 && rig.idle()
                                     && rig.grid().textMatrix(2, Column::Status) == QLatin1String("Online"),
                                 kCycleTimeoutMs);

        // After the maintenance window: nothing more from the stopped cycle, then the rebuild. The
        // stop ended the probe before the window opened: its capture was gone by then.
        QVERIFY(writesWhenOpened > 0);
        QCOMPARE(rig.recorder->writes.at(writesWhenOpened).text, QStringLiteral("<rebuilt>"));
        QVERIFY(!captureLeftAtRebuild);
        // Only the new cycle's, or, side by side, the stopped cycle's too.
        QFETCH_GLOBAL(int, concurrency);
        QCOMPARE(rig.recorder->count(2, Column::Status, QStringLiteral(">Pending...")), concurrency > 1 ? 2 : 1);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
        QVERIFY(!rig.window->skipButton()->isEnabled());
    }

    void everyFifthTickStartsACycle()
    {
        FakeRig rig;  // one server where nothing listens: every cycle is quick
        rig.addUnreachable(QStringLiteral("quick"), testsupport::SshServers::refusedPort());
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        rig.window->timer()->stop();  // the test drives the ticks
        auto cycles = [&] { return rig.recorder->count(1, Column::Status, QStringLiteral(">Pending...")); };
        QCOMPARE(cycles(), 1);

        for (int tick = 1; tick <= 4; ++tick) {
            rig.window->Timer1_Timer();
            QCOMPARE(rig.window->TimerTicks(), tick);
        }
        QCOMPARE(cycles(), 1);
        rig.window->Timer1_Timer();
        QCOMPARE(rig.window->TimerTicks(), 0);
        QCOMPARE(cycles(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
    }

    void aDueTickInsideACycleIsDropped()
    {
        FakeRig rig;
        const SshServerSetup hanging = hangsBeforePrinting();
        QVERIFY2(rig.ssh.start(hanging) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("hangs"), 0);
        auto cycles = [&] { return rig.recorder->count(1, Column::Status, QStringLiteral(">Pending...")); };

        testsupport::EventDriver driver;
        driver.whenFor(rig.probing(1), 300, [&] {
            rig.window->timer()->stop();
            for (int tick = 0; tick < 5; ++tick)
                rig.window->Timer1_Timer();
            QCOMPARE(rig.window->TimerTicks(), 0);
            QCOMPARE(cycles(), 1);
            rig.ssh.stop(0);
            rig.window->SkipBut_Click();
        });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        QCOMPARE(cycles(), 1);

        // The next cycle is due five ticks later.
        for (int tick = 0; tick < 4; ++tick)
            rig.window->Timer1_Timer();
        QCOMPARE(cycles(), 1);
        rig.window->Timer1_Timer();
        QCOMPARE(cycles(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
    }

    void aDueTickOnAnEmptyTableChecksNothing()
    {
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        monitor::Main::Options options;
        options.openMaintenance = [](QWidget*) {};
        options.endProgram = [](int) {};
        testsupport::FakeProbeStarter starter;  // no probe may start
        monitor::Main window(store.settings, starter, options);
        window.show();
        QTRY_COMPARE(window.grid().rows(), 1);
        for (int round = 0; round < 2; ++round) {
            for (int tick = 0; tick < 5; ++tick)
                window.Timer1_Timer();
            QVERIFY(!window.control().Checking());
            QVERIFY(window.refreshButton()->isEnabled());
            QVERIFY(!window.skipButton()->isEnabled());
        }
        QVERIFY(starter.requests().isEmpty());
        QVERIFY(boxes.shown.isEmpty());
    }

    void failureInsideACycleIsReportedAndTheWindowGoesOn()
    {
        FakeRig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("nobaseline"), 0);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.boxes.shown.size(), 1);  // the prompt, declined

        testsupport::StoreLock holder;
        rig.boxes.answerer = [&](const testsupport::RecordingMessageBoxes::Shown& box) {
            if (box.style == 257)
                holder.hold(rig.store.storeFile(), testsupport::StoreLock::Exclusive, 10);
            return ui::MessageAnswer::Ok;
        };
        rig.window->refreshButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.boxes.shown.size(), 3);
        QCOMPARE(rig.boxes.shown[2].style, 16);
        QVERIFY2(rig.boxes.shown[2].text.contains(QStringLiteral("locked")), qPrintable(rig.boxes.shown[2].text));
        QVERIFY(!rig.window->skipButton()->isEnabled());
        holder.release();
        QCOMPARE(rig.store.record(QStringLiteral("nobaseline")).raidStatus, QString());
    }

    void baselineWriteThatFailsIsTriedAgainAlone_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("stored");
        // The store waits 2 s for a lock before a write fails; a lock of 3 s ends during the
        // second try.
        QTest::newRow("lock released while the write is tried again") << "short lock" << true;
        QTest::newRow("lock held past every try") << "long lock" << false;
        QTest::newRow("read-only store file") << "read-only" << false;
    }

    // The administrator accepts the first server's RAID status while the store cannot take the
    // write. Only the write is tried again, within the bound of every store step (a lock is
    // waited for while the window serves its events); when it still
    // fails there is one message, nothing is stored, and the cycle goes on with the next server
    // without logging in to the first one again. The next cycle offers the baseline again.
    void baselineWriteThatFailsIsTriedAgainAlone()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, stored);
        FakeRig rig;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        rig.add(QStringLiteral("first"), 0);
        rig.add(QStringLiteral("second"), 1, mdstat);
        if (obstacle == QLatin1String("read-only")) {
            // Root writes any file whatever its mode: only an immutable file is read-only to it.
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), rig.store.storeFile()}) != 0)
                QSKIP("the temporary folder's file system cannot make a file read-only for root (chattr +i)");
            QVERIFY(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), rig.store.storeFile()}) == 0);
        }
        const int loginsBefore = rig.ssh.logins(0);

        testsupport::StoreLock holder;
        bool asked = false;
        bool obstructed = false;
        rig.boxes.answerer = [&](const testsupport::RecordingMessageBoxes::Shown& box) {
            if (box.style == 257 && box.title == QLatin1String("first") && !asked) {
                asked = true;
                if (obstacle == QLatin1String("read-only"))
                    obstructed =
                        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), rig.store.storeFile()}) == 0;
                else
                    obstructed = holder.hold(rig.store.storeFile(), testsupport::StoreLock::Exclusive,
                                             obstacle == QLatin1String("short lock") ? 3 : 15);
            }
            return ui::MessageAnswer::Ok;
        };
        // Ticks served after the prompt was answered and before the first row's RAID verdict: a
        // write that waits for a lock lets the window serve its events meanwhile.
        int ticksWhileWriting = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, &tick, [&] {
            if (asked && rig.window && rig.grid().textMatrix(1, Column::Raid).isEmpty())
                ++ticksWhileWriting;
        });
        tick.start();
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        tick.stop();
        if (obstacle != QLatin1String("read-only"))
            QVERIFY2(ticksWhileWriting >= 2, qPrintable(QString::number(ticksWhileWriting)));
        if (obstacle == QLatin1String("read-only"))
            QVERIFY(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), rig.store.storeFile()}) == 0);
        holder.release();
        QVERIFY(asked);
        QVERIFY2(obstructed, "the store could not be obstructed while the baseline was offered");

        QCOMPARE(rig.boxes.shown.size(), stored ? 1 : 2);
        QCOMPARE(rig.boxes.shown[0].style, 257);
        if (!stored) {
            QCOMPARE(rig.boxes.shown[1].style, 16);
            QCOMPARE(rig.boxes.shown[1].title, QStringLiteral("first"));
            QVERIFY2(rig.boxes.shown[1].text.contains(QStringLiteral("\"first\"")),
                     qPrintable(rig.boxes.shown[1].text));
        }
        QCOMPARE(rig.store.record(QStringLiteral("first")).raidStatus, stored ? mdstat : QString());
        QCOMPARE(rig.ssh.logins(0), loginsBefore + 1);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), stored ? QStringLiteral("Clean") : QStringLiteral("DIRTY!!!"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("Clean"));

        // The next cycle offers the baseline again (when it was not stored), and stores it now.
        rig.boxes.shown.clear();
        rig.window->refreshButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.boxes.ofStyle(257).size(), stored ? 0 : 1);
        QVERIFY2(rig.boxes.ofStyle(16).isEmpty(), qPrintable(rig.boxes.ofStyle(16).value(0).text));
        QCOMPARE(rig.store.record(QStringLiteral("first")).raidStatus, mdstat);
    }

    void raidStatusIsComparedAsItsBytes_data()
    {
        QTest::addColumn<QByteArray>("baseline");
        QTest::addColumn<QString>("cell");
        QTest::newRow("the same bytes") << QByteArray("Personalities : [raid1]\nmd0 : \xff\n") << "Clean";
        QTest::newRow("another byte that is not UTF-8")
            << QByteArray("Personalities : [raid1]\nmd0 : \xfe\n") << "DIRTY!!!";
    }

    // A server's RAID status holds a byte that is not UTF-8: only the very same bytes are Clean.
    void raidStatusIsComparedAsItsBytes()
    {
        QFETCH(QByteArray, baseline);
        QFETCH(QString, cell);
        FakeRig rig;
        SshServerSetup odd;
        odd.mdstat = QByteArray("Personalities : [raid1]\nmd0 : \xff\n");
        QVERIFY2(rig.ssh.start(odd) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("odd"), 0);
        {
            store::ServerCursor cursor(rig.store.storeFile());
            cursor.open();
            QVERIFY(check::storeBaseline(cursor, QStringLiteral("odd"), baseline));
        }
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), cell);
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    void captureThatCannotBeMadeStopsTheCycleWithOneMessage_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("FIFO") << "fifo";
    }

    // Someone planted a link or a FIFO as the status capture beside the store: the cycle stops
    // with one message naming the file and its folder, no server is contacted or shown offline,
    // the link's target is untouched, and the window goes on.
    void captureThatCannotBeMadeStopsTheCycleWithOneMessage()
    {
        QFETCH(QString, planted);
        testsupport::TestStore store;
        QVERIFY(store.isValid());
        testsupport::RecordingMessageBoxes boxes;
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        const QString port = QString::number(listening.serverPort());
        store.addServer(QStringLiteral("first"), QStringLiteral("127.0.0.1"), port, QStringLiteral("pw1"));
        store.addServer(QStringLiteral("second"), QStringLiteral("127.0.0.1"), port, QStringLiteral("pw2"));
        const QString capture = QDir(store.path()).filePath(QStringLiteral("~mirl.tmp"));
        const QString target = QDir(store.path()).filePath(QStringLiteral("precious"));
        if (planted == QLatin1String("link")) {
            QFile precious(target);
            QVERIFY(precious.open(QIODevice::WriteOnly));
            precious.write("kept\n");
            precious.close();
            QVERIFY(QFile::link(target, capture));
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(capture).constData(), 0666) == 0);
        }

        monitor::Main::Options options;
        int ended = 0;
        options.endProgram = [&](int) { ++ended; };
        testsupport::FakeProbeStarter starter;
        monitor::Main window(store.settings, starter, options);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.shown.isEmpty(), kCycleTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.control().Checking() && window.refreshButton()->isEnabled(), kCycleTimeoutMs);

        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].style, 16);
        QVERIFY2(boxes.shown[0].text.contains(capture), qPrintable(boxes.shown[0].text));
        QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("folder ") + store.path() + QLatin1Char(' ')),
                 qPrintable(boxes.shown[0].text));
        for (int row = 1; row <= 2; ++row) {
            QCOMPARE(window.grid().textMatrix(row, Column::Status), QString());
            QVERIFY(!window.grid().backColor(row, Column::Status).isValid());
        }
        QVERIFY(!window.skipButton()->isEnabled());
        QVERIFY(!listening.waitForNewConnection(300));
        QCOMPARE(ended, 0);
        const QFileInfo left(capture);
        QVERIFY(planted == QLatin1String("link") ? left.isSymLink() : !left.isFile() && left.exists());
        if (planted == QLatin1String("link")) {
            QFile precious(target);
            QVERIFY(precious.open(QIODevice::ReadOnly));
            QCOMPARE(precious.readAll(), QByteArray("kept\n"));
        }
    }

    void longAnswersAreCutAtTheCap_data()
    {
        QTest::addColumn<testsupport::FloodAt>("floodAt");
        QTest::addColumn<qint64>("bytes");  // -1: without end
        QTest::addColumn<bool>("withBaseline");
        QTest::newRow("100 MB backup report") << testsupport::FloodAt::BackupSuccess << qint64(100000000) << true;
        QTest::newRow("endless backup report") << testsupport::FloodAt::BackupSuccess << qint64(-1) << true;
        QTest::newRow("100 MB RAID status against a baseline")
            << testsupport::FloodAt::Mdstat << qint64(100000000) << true;
        QTest::newRow("endless RAID status without a baseline") << testsupport::FloodAt::Mdstat << qint64(-1) << false;
    }

    // A server that answers with far more than any status (100 MB, or without end): its client
    // is ended at the cap, the window serves its events all along, the capture on disk never
    // grows past the cap, and the parts of what was read (1 MiB) that arrived whole are judged;
    // the Status cell tells why.
    void longAnswersAreCutAtTheCap()
    {
        QFETCH(testsupport::FloodAt, floodAt);
        QFETCH(qint64, bytes);
        QFETCH(bool, withBaseline);

        Rig rig;
        rig.store.settings.probeTimeLimit = 0;  // only the cap can end an endless answer
        SshServerSetup flooding;
        flooding.floodAt = floodAt;
        flooding.floodBytes = bytes;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{flooding, SshServerSetup()}), qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        rig.add(QStringLiteral("floods"), 0, withBaseline ? mdstat : QString());
        rig.add(QStringLiteral("answers"), 1, mdstat);

        // Ticks of a timer while the flooding server's probe runs, and the largest capture seen.
        int ticksWhileProbing = 0;
        qint64 largestCapture = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, &tick, [&] {
            if (!rig.window || !rig.probing(1)())
                return;
            ++ticksWhileProbing;
            largestCapture = std::max(largestCapture, QFileInfo(QStringLiteral("~mirl.tmp")).size());
        });
        tick.start();
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        tick.stop();

        monitor::StatusGrid& grid = rig.grid();
        QVERIFY2(ticksWhileProbing >= 2, qPrintable(QString::number(ticksWhileProbing)));
        QVERIFY2(largestCapture <= remote::kCaptureCap + 1, qPrintable(QString::number(largestCapture)));
        QCOMPARE(grid.textMatrix(1, Column::Status), QStringLiteral("Online"));
        QCOMPARE(grid.backColor(1, Column::Status), kWhite);
        QVERIFY2(grid.cellToolTip(1, Column::Status)
                     .startsWith(QStringLiteral("Online \u2014 partial answer, answer longer than 1 MiB \u2014 ")),
                 qPrintable(grid.cellToolTip(1, Column::Status)));
        QCOMPARE(grid.textMatrix(1, Column::Uptime), QStringLiteral("1d,2h,3m"));
        // Only the parts that arrived whole are judged. The RAID status comes last and was cut (or
        // never began): it is not judged, never offered as a baseline and never DIRTY!!!; a backup
        // report that the cap cut is not judged either.
        QCOMPARE(grid.textMatrix(1, Column::Raid), QString());
        QCOMPARE(grid.cellToolTip(1, Column::Raid), QString());
        QVERIFY(rig.boxes.shown.isEmpty());
        QCOMPARE(rig.store.record(QStringLiteral("floods")).raidStatus, withBaseline ? mdstat : QString());
        if (floodAt == testsupport::FloodAt::BackupSuccess)
            QCOMPARE(grid.textMatrix(1, Column::Backup), QStringLiteral("N/A"));
        else
            QCOMPARE(grid.textMatrix(1, Column::Backup), QStringLiteral("03:00\n"));
        // The next server is checked as always.
        QCOMPARE(grid.textMatrix(2, Column::Status), QStringLiteral("Online"));
        QCOMPARE(grid.textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
    }

    void localFailuresStopTheCycleWithOneMessage_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("named");  // what the message names; "<settings>", "<store>" stand for paths
        const QString settings = QStringLiteral("<settings>");
        QTest::newRow("PlinkProgram missing")
            << "missing"
            << QStringList{"\"<store>/no-plink\" cannot be started: there is no such file", "PlinkProgram", settings};
        QTest::newRow("PlinkProgram not on the PATH")
            << "not on the PATH"
            << QStringList{"\"quorrin-no-such-plink\" cannot be started: no program of that name is on the PATH",
                           "PlinkProgram", settings};
        QTest::newRow("PlinkProgram a folder")
            << "folder"
            << QStringList{"\"<store>/plink-folder\" cannot be started: it is a folder", "PlinkProgram", settings};
        QTest::newRow("PlinkProgram not executable")
            << "not executable"
            << QStringList{"\"<store>/plink-text\" cannot be started: it is not executable", "PlinkProgram", settings};
        QTest::newRow("store folder not writable")
            << "immutable folder" << QStringList{"<store>/~mirl.tmp cannot be made", "the folder <store> "};
    }

    // The check cannot run on this machine: the cycle stops at its first server with one message
    // that names the cause and what to fix; no server is contacted or shown offline, and the
    // window goes on (Refresh enabled).
    void localFailuresStopTheCycleWithOneMessage()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, named);
        testsupport::TestStore store;
        QVERIFY(store.isValid());
        testsupport::RecordingMessageBoxes boxes;
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        const QString port = QString::number(listening.serverPort());
        store.addServer(QStringLiteral("first"), QStringLiteral("127.0.0.1"), port, QStringLiteral("pw1"));
        store.addServer(QStringLiteral("second"), QStringLiteral("127.0.0.1"), port, QStringLiteral("pw2"));

        QString& plink = store.settings.programs.plinkProgram;
        std::optional<testsupport::ImmutableFolder> immutable;
        if (failure == QLatin1String("missing")) {
            plink = store.path() + QStringLiteral("/no-plink");
        } else if (failure == QLatin1String("not on the PATH")) {
            plink = QStringLiteral("quorrin-no-such-plink");
        } else if (failure == QLatin1String("folder")) {
            plink = store.path() + QStringLiteral("/plink-folder");
            QVERIFY(QDir().mkdir(plink));
        } else if (failure == QLatin1String("not executable")) {
            plink = store.path() + QStringLiteral("/plink-text");
            QFile text(plink);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("#!/bin/sh\nexit 0\n");
            text.close();
            QVERIFY(text.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        } else {
            immutable.emplace(store.path());
            if (!immutable->isSet())
                QSKIP(qPrintable(immutable->whyNot()));
        }

        monitor::Main::Options options;
        int ended = 0;
        options.endProgram = [&](int) { ++ended; };
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, options);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.shown.isEmpty(), kCycleTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.control().Checking() && window.refreshButton()->isEnabled(), kCycleTimeoutMs);

        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].style, 16);
        for (QString part : named) {
            part.replace(QStringLiteral("<settings>"), app::settingsFilePath());
            part.replace(QStringLiteral("<store>"), store.path());
            QVERIFY2(boxes.shown[0].text.contains(part),
                     qPrintable(boxes.shown[0].text + QStringLiteral(" / ") + part));
        }
        for (int row = 1; row <= 2; ++row) {
            QCOMPARE(window.grid().textMatrix(row, Column::Status), QString());
            QVERIFY(!window.grid().backColor(row, Column::Status).isValid());
            QCOMPARE(window.grid().cellToolTip(row, Column::Status), QString());
        }
        QVERIFY(!window.skipButton()->isEnabled());
        QVERIFY(!listening.waitForNewConnection(300));
        QCOMPARE(ended, 0);
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));

        // Refresh checks again, and says it again, once.
        window.refreshButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.refreshButton()->isEnabled(), kCycleTimeoutMs);
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[1].text, boxes.shown[0].text);
    }

    void localFailureCountsTheServersChecked_data()
    {
        QTest::addColumn<bool>("firstProbesRun");  // the SSH client runs for the first probes
        QTest::newRow("after the first probes") << true;
        QTest::newRow("at the first start") << false;
    }

    // The SSH client stops being executable once the first probes (one, or as many as run side
    // by side) have run: the servers already checked stay shown, and the one message says how
    // many there were, not that no server was contacted.
    void localFailureCountsTheServersChecked()
    {
        QFETCH_GLOBAL(int, concurrency);
        QFETCH(bool, firstProbesRun);
        const int runs = firstProbesRun ? concurrency : 0;
        testsupport::TestStore store;
        QVERIFY(store.isValid());
        testsupport::RecordingMessageBoxes boxes;
        for (int server = 1; server <= concurrency + 2; ++server)
            store.addServer(QStringLiteral("server%1").arg(server), QStringLiteral("127.0.0.1"), QStringLiteral("1"),
                            QStringLiteral("pw"));
        store.settings.concurrentProbes = concurrency;
        // Each run counts itself; the last of the first probes makes the client unusable, and none
        // of them ends before that, so the next start meets it.
        const QString plink = store.path() + QStringLiteral("/counting-plink");
        QFile script(plink);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\ncount='%1.count'\nexec 9>>\"$count.lock\"\nflock 9\n"
                                    "n=$(cat \"$count\" 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > \"$count\"\n"
                                    "[ $n -ge %2 ] && chmod a-x \"$0\"\nflock -u 9\n"
                                    "while [ \"$(cat \"$count\")\" -lt %2 ]; do sleep 0.05; done\nexit 0\n")
                         .arg(plink)
                         .arg(runs)
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | (runs > 0 ? QFileDevice::ExeOwner : QFileDevice::Permissions())));
        store.settings.programs.plinkProgram = plink;

        monitor::Main::Options options;
        options.endProgram = [](int) {};
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, options);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.shown.isEmpty(), kCycleTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.control().Checking() && window.refreshButton()->isEnabled(), kCycleTimeoutMs);
        QCOMPARE(boxes.shown.size(), 1);
        const QString text = boxes.shown[0].text;
        QVERIFY2(text.contains(QStringLiteral("cannot be started: it is not executable")), qPrintable(text));
        const QString counted = runs == 0 ? QStringLiteral("No server was contacted.")
            : runs == 1                   ? QStringLiteral("1 server was checked, then the check stopped here.")
                        : QStringLiteral("%1 servers were checked, then the check stopped here.").arg(runs);
        QVERIFY2(text.contains(counted), qPrintable(text));
        if (runs > 0)
            QVERIFY2(!text.contains(QStringLiteral("No server was contacted")), qPrintable(text));
        for (int row = 1; row <= concurrency + 2; ++row)
            QCOMPARE(window.grid().textMatrix(row, Column::Status),
                     row <= runs ? QStringLiteral("!!!Offline!!!") : QString());
    }

    void aServerRemovedMeanwhileGetsNoBaselineAndStopsNothing()
    {
        FakeRig rig;
        SshServerSetup other;
        other.mdstat = QByteArray("Personalities : [raid1] [raid6]\nunused devices: <none>\n");
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), other}), qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("removed"), 0);
        rig.add(QStringLiteral("kept"), 1);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        rig.window->timer()->stop();

        // The maintenance window removes a server; a timer cycle still meets it in the monitor's list.
        QVERIFY(rig.store.removeServer(QStringLiteral("removed")));
        rig.boxes.shown.clear();
        rig.boxes.answerer = [](const auto&) { return ui::MessageAnswer::Ok; };
        for (int tick = 0; tick < 5; ++tick)
            rig.window->Timer1_Timer();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.boxes.ofStyle(16).size(), 0);
        QCOMPARE(rig.store.count(), 1);
        QCOMPARE(rig.store.record(QStringLiteral("removed")).domain, QString());
        QCOMPARE(rig.store.record(QStringLiteral("kept")).raidStatus, QString::fromLatin1(other.mdstat.value()));
    }
};

QTEST_MAIN(TestCheckCycle)
#include "tst_checkcycle.moc"
