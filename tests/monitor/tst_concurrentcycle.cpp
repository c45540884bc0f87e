// The check cycle with its probes side by side (ConcurrentProbes above 1), over the scripted
// probe starter that answers as the fixture's servers would (a client that cannot start runs the
// real one): the same final grid, prompts, store and alerts as the one-by-one cycle, the grid filled
// top to bottom, no more clients at once than asked for, Skip, the close request and Server
// Maintenance during a cycle, a server removed meanwhile, and nothing left behind: no capture
// file, no private folder, no password channel, no client.

#include "alerts/AlertTracker.h"
#include "check/ProbeJudgement.h"
#include "monitor/MainWindow.h"
#include "remote/ProcessTable.h"
#include "support/EventDriver.h"
#include "support/GridRecorder.h"
#include "support/MonitorRig.h"
#include "support/RecordingMessageBoxes.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

using namespace quorrin;
using monitor::Column;
using testsupport::SshServerSetup;

namespace {

constexpr int kCycleTimeoutMs = 60000;
using Rig = testsupport::MonitorRig;
using FakeRig = testsupport::FakeMonitorRig;

// The plink clients of this test process that still run.
int runningClients()
{
    int count = 0;
    for (const remote::ProcessInfo& process : remote::listProcesses()) {
        if (process.parentPid == QCoreApplication::applicationPid() && testsupport::processRunning(process.pid)
            && remote::processName(process.pid) == QStringLiteral("plink"))
            ++count;
    }
    return count;
}

// The probes of the scripted starter that still run.
int clients(FakeRig& rig)
{
    return rig.ssh.starter().running();
}

// Watches the cycle from inside its waits: the most clients seen at once, and the private
// capture folders seen with their modes.
struct Watcher {
    QString tmp;
    int mostClients = 0;
    QStringList folders;
    QList<unsigned> modes;
    QTimer timer;

    Watcher(QString tmpDir, const std::function<int()>& running) : tmp(std::move(tmpDir))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, running] {
            mostClients = std::max(mostClients, running());
            const QStringList now = QDir(tmp).entryList({QStringLiteral("quorrin-cycle-*")}, QDir::Dirs);
            for (const QString& folder : now) {
                if (folders.contains(folder))
                    continue;
                struct stat info { };
                if (::lstat(QFile::encodeName(tmp + QLatin1Char('/') + folder).constData(), &info) != 0)
                    continue;
                folders << folder;
                modes << (info.st_mode & 07777);
            }
        });
        timer.start();
    }
};

// Everything the grid shows, row by row: text, colour and description of every cell (the time
// at the end of a Status description left out), and the current cell.
QStringList gridState(monitor::StatusGrid& grid)
{
    static const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d:\\d\\d$"));
    QStringList state;
    for (int row = 1; row < grid.rows(); ++row) {
        for (int column = 0; column < Column::Count; ++column) {
            QString tip = grid.cellToolTip(row, column);
            const QString described = grid.cellAccessibleDescription(row, column);
            tip.replace(time, QStringLiteral("<time>"));
            const QColor colour = grid.backColor(row, column);
            state << QStringLiteral("%1/%2: [%3] %4 {%5}%6")
                         .arg(row)
                         .arg(column)
                         .arg(grid.textMatrix(row, column), colour.isValid() ? colour.name() : QStringLiteral("none"),
                              tip, described == grid.cellToolTip(row, column) ? QString() : QStringLiteral(" !"));
        }
    }
    state << QStringLiteral("current %1/%2").arg(grid.currentRow()).arg(grid.currentColumn());
    return state;
}

QStringList promptsShown(const testsupport::RecordingMessageBoxes& boxes)
{
    QStringList shown;
    for (const auto& box : boxes.shown)
        shown << QStringLiteral("%1 %2: %3").arg(box.style).arg(box.title, box.text);
    return shown;
}

QStringList alertStates(const alerts::AlertTracker& tracker, const QStringList& domains)
{
    QStringList states;
    for (const QString& domain : domains) {
        for (alerts::Aspect aspect : {alerts::Aspect::Status, alerts::Aspect::Raid, alerts::Aspect::Backup}) {
            const std::optional<alerts::State> state = tracker.lastState(domain, aspect);
            states << domain + QLatin1Char(' ') + alerts::aspectName(aspect) + QLatin1Char(' ')
                    + (state ? alerts::stateName(*state) : QStringLiteral("-"));
        }
    }
    return states;
}

QTime statusTime(monitor::StatusGrid& grid, int row)
{
    const QString tip = grid.cellToolTip(row, Column::Status);
    return QTime::fromString(tip.right(8), QStringLiteral("HH:mm:ss"));
}

// Every write of the cycle other than ">Pending..." goes into a row at or below the row of the
// write before: the grid fills top to bottom. (The server names are the rows being built.)
bool filledTopToBottom(const testsupport::GridRecorder& recorder, QString* why)
{
    int lastRow = 0;
    for (const auto& write : recorder.writes) {
        if (write.text == QLatin1String(">Pending...") || write.column == Column::Server || write.row == 0)
            continue;
        if (write.row < lastRow) {
            *why = QStringLiteral("row %1 written after row %2").arg(write.row).arg(lastRow);
            return false;
        }
        lastRow = write.row;
    }
    return true;
}

}  // namespace

class TestConcurrentCycle : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;

    QStringList leftInTmp() const
    {
        return QDir(m_tmp.path())
            .entryList({QStringLiteral("quorrin-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Capture folders and password channels below this test's own TMPDIR, so that leftovers show.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }

    void cleanup()
    {
        // Nothing is left by any cycle: no client, no capture folder, no password channel.
        QTRY_COMPARE(runningClients(), 0);
        QTRY_COMPARE(leftInTmp(), QStringList());
    }

    void sameGridAsOneByOne_data()
    {
        QTest::addColumn<int>("probes");
        QTest::newRow("4 at once") << 4;
        QTest::newRow("all 7 at once") << 7;
        QTest::newRow("more at once than there are servers") << 64;
    }

    // Seven servers: one answers clean, one answers part of its status and then hangs (no
    // baseline yet, but its cut answer proves nothing: offline, and no prompt), one hangs before it prints, one
    // refuses, one has no baseline (a prompt, accepted), one has a degraded array and a failed backup, one reports no
    // backup. The cycle runs one by one, then side by side; both end with the same grid, the same
    // prompts in store order, the same store and the same alerts.
    void sameGridAsOneByOne()
    {
        QFETCH(int, probes);
        FakeRig rig;
        rig.store.settings.probeTimeLimit = 2;
        SshServerSetup partial;
        partial.hangAt = testsupport::HangAt::BackupReport;
        SshServerSetup degraded;
        degraded.mdstat = QByteArray(testsupport::kDegradedMdstat);
        degraded.backupReport = QByteArray("1\n");
        degraded.backupSuccess = QByteArray("2026-12-21 03:00\n");
        SshServerSetup noReport;
        noReport.backupReport = std::nullopt;
        noReport.backupSuccess = std::nullopt;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), partial, testsupport::hangsBeforePrinting(),
                                                     degraded, noReport}),
                 qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        const QStringList domains{"alpha", "slow", "hangs", "refused", "beta", "degraded", "noreport"};
        rig.add(domains[0], 0, mdstat);
        rig.add(domains[1], 1);
        rig.add(domains[2], 2, mdstat);
        rig.addUnreachable(domains[3], testsupport::SshServers::refusedPort());
        rig.add(domains[4], 0);
        rig.add(domains[5], 3, mdstat);
        rig.add(domains[6], 4, mdstat);
        rig.boxes.answerer = [](const testsupport::RecordingMessageBoxes::Shown& box) {
            return box.title == QLatin1String("beta") ? ui::MessageAnswer::Ok : ui::MessageAnswer::Cancel;
        };

        struct Result {
            QStringList grid;
            QStringList prompts;
            QStringList baselines;
            QStringList alerts;
        };
        const auto runOnce = [&](int n, Result& result) {
            rig.recorder.reset();
            rig.window.reset();
            rig.boxes.shown.clear();
            rig.store.settings.concurrentProbes = n;
            rig.open();
            rig.window->timer()->stop();
            QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.grid().rows() == 8, kCycleTimeoutMs);
            result.grid = gridState(rig.grid());
            result.prompts = promptsShown(rig.boxes);
            for (const QString& domain : domains)
                result.baselines << domain + QStringLiteral(": ") + rig.store.record(domain).raidStatus;
            result.alerts = alertStates(rig.window->alerts().tracker(), domains);
        };

        Result oneByOne;
        runOnce(1, oneByOne);
        // The baseline accepted in the first run is taken back, so that the second meets the same store.
        {
            store::ServerCursor cursor(rig.store.storeFile());
            cursor.open();
            QVERIFY(check::storeBaseline(cursor, QStringLiteral("beta"), QByteArray()));
        }

        Watcher watcher(m_tmp.path(), [&rig] { return clients(rig); });
        const QTime from = QTime::currentTime();
        Result sideBySide;
        runOnce(probes, sideBySide);
        const QTime to = QTime::currentTime();
        const testsupport::GridRecorder* const recorder = rig.recorder.get();

        QCOMPARE(sideBySide.grid, oneByOne.grid);
        QCOMPARE(sideBySide.prompts, oneByOne.prompts);
        QCOMPARE(sideBySide.baselines, oneByOne.baselines);
        QCOMPARE(sideBySide.alerts, oneByOne.alerts);

        // What both show, to be sure that the comparison compared something.
        monitor::StatusGrid& grid = rig.grid();
        QCOMPARE(
            promptsShown(rig.boxes),
            (QStringList{QStringLiteral("257 beta: Accept this RAID status of beta as its baseline?\n\n") + mdstat}));
        QCOMPARE(grid.textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        // Cut by the time limit after its uptime line: offline, and nothing of it judged.
        QCOMPARE(grid.textMatrix(2, Column::Status), QStringLiteral("!!!Offline!!!"));
        QVERIFY(grid.cellToolTip(2, Column::Status).contains(QStringLiteral("ended by the time limit of 2 s")));
        for (const int column : {Column::Uptime, Column::Raid, Column::Backup})
            QCOMPARE(grid.textMatrix(2, column), QString());
        QCOMPARE(rig.store.record(QStringLiteral("slow")).raidStatus, QString());
        for (const alerts::Aspect aspect : {alerts::Aspect::Raid, alerts::Aspect::Backup})
            QVERIFY(sideBySide.alerts.contains(QStringLiteral("slow ") + alerts::aspectName(aspect)
                                               + QStringLiteral(" -")));
        QVERIFY(grid.cellToolTip(3, Column::Status).contains(QStringLiteral("ended by the time limit of 2 s")));
        QVERIFY(grid.cellToolTip(4, Column::Status).contains(QStringLiteral("connection refused")));
        QCOMPARE(grid.textMatrix(5, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(grid.textMatrix(6, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(grid.backColor(6, Column::Backup), QColor(255, 0, 0));
        QCOMPARE(grid.textMatrix(7, Column::Backup), QStringLiteral("N/A"));
        QCOMPARE(rig.store.record(QStringLiteral("beta")).raidStatus, mdstat);
        for (int row = 1; row <= 7; ++row) {
            const QTime at = statusTime(grid, row);
            QVERIFY2(at.isValid() && at >= from.addMSecs(-from.msec()) && at <= to,
                     qPrintable(grid.cellToolTip(row, Column::Status)));
        }

        // Every row showed ">Pending..." once, first; the other cells came top to bottom.
        for (int row = 1; row <= 7; ++row) {
            QCOMPARE(recorder->cell(row, Column::Status).value(0), QStringLiteral(">Pending..."));
            QCOMPARE(recorder->count(row, Column::Status, QStringLiteral(">Pending...")), 1);
        }
        QString why;
        QVERIFY2(filledTopToBottom(*recorder, &why), qPrintable(why));
        // Side by side indeed, and never more than asked for.
        QVERIFY2(watcher.mostClients >= 2, qPrintable(QString::number(watcher.mostClients)));
        QVERIFY2(watcher.mostClients <= std::min(probes, 7), qPrintable(QString::number(watcher.mostClients)));
        // One private folder for the cycle, mode 0700, gone afterwards.
        QCOMPARE(watcher.folders.size(), 1);
        QCOMPARE(watcher.modes.value(0), 0700u);
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
    }

    // Three clients hang while the rows below them have answered: those rows wait, still
    // pending, for the ones above. One Skip ends all three, and every row is written.
    void skipEndsEveryRunningProbe()
    {
        FakeRig rig;
        rig.store.settings.probeTimeLimit = 0;
        rig.store.settings.concurrentProbes = 4;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{testsupport::hangsBeforePrinting(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        for (int i = 0; i < 6; ++i)
            rig.add(QStringLiteral("server%1").arg(i + 1), i % 2 == 0 ? 0 : 1, mdstat);

        testsupport::EventDriver driver;
        bool allPending = false;
        QTime skippedAt;
        // Long enough that the answered rows' probe times lie well before the Skip.
        driver.whenFor([&] { return rig.window && clients(rig) == 3; }, 2500,
                       [&] {
                           allPending = true;
                           for (int row = 1; row <= 6; ++row)
                               allPending = allPending && rig.probing(row)();
                           skippedAt = QTime::currentTime();
                           rig.window->skipButton()->click();
                       });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        QVERIFY(allPending);
        monitor::StatusGrid& grid = rig.grid();
        for (int row = 1; row <= 6; ++row) {
            if (row % 2 == 1) {
                QCOMPARE(grid.textMatrix(row, Column::Status), QStringLiteral("!!!Offline!!!"));
                QVERIFY2(grid.cellToolTip(row, Column::Status).contains(QStringLiteral("ended by Skip")),
                         qPrintable(grid.cellToolTip(row, Column::Status)));
            } else {
                QCOMPARE(grid.textMatrix(row, Column::Status), QStringLiteral("Online"));
                QCOMPARE(grid.textMatrix(row, Column::Raid), QStringLiteral("Clean"));
                // The time of its probe, not of the writing after the Skip.
                QVERIFY2(statusTime(grid, row) < skippedAt.addSecs(-1),
                         qPrintable(grid.cellToolTip(row, Column::Status)));
            }
        }
        QVERIFY(!rig.window->skipButton()->isEnabled());
        QString why;
        QVERIFY2(filledTopToBottom(*rig.recorder, &why), qPrintable(why));
    }

    // A close request while four probes hang: they end (by the close's Skip), their rows are
    // written, no further probe starts, and the program ends.
    void closeLetsTheProbesInFlightEndThenEnds()
    {
        FakeRig rig;
        rig.store.settings.probeTimeLimit = 0;
        rig.store.settings.concurrentProbes = 4;
        QVERIFY2(rig.ssh.start(testsupport::hangsBeforePrinting()) >= 0, qPrintable(rig.ssh.errorString()));
        for (int i = 0; i < 4; ++i)
            rig.add(QStringLiteral("hangs%1").arg(i + 1), 0);
        // The servers after them listen, so that any contact with them would show.
        QTcpServer fifth;
        QTcpServer sixth;
        QVERIFY(fifth.listen(QHostAddress::LocalHost) && sixth.listen(QHostAddress::LocalHost));
        rig.addUnreachable(QStringLiteral("fifth"), fifth.serverPort());
        rig.addUnreachable(QStringLiteral("sixth"), sixth.serverPort());

        testsupport::EventDriver driver;
        bool closed = true;
        driver.whenFor([&] { return rig.window && clients(rig) == 4; }, 300, [&] { closed = rig.window->close(); });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ended == 1, kCycleTimeoutMs);
        QVERIFY(!closed);
        QVERIFY(rig.window->isVisible());
        QVERIFY(rig.window->control().QuitRequested());
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(rig.grid().textMatrix(row, Column::Status), QStringLiteral("!!!Offline!!!"));
            QVERIFY(rig.grid().cellToolTip(row, Column::Status).contains(QStringLiteral("ended by Skip")));
        }
        // The next row was about to start when the request was found; the one after it never was.
        QCOMPARE(rig.grid().textMatrix(5, Column::Status), QStringLiteral(">Pending..."));
        QCOMPARE(rig.recorder->cell(6, Column::Status), QStringList());
        QTest::qWait(300);
        QVERIFY(!fifth.hasPendingConnections());
        QVERIFY(!sixth.hasPendingConnections());
        QVERIFY(rig.boxes.shown.isEmpty());
        QCOMPARE(rig.ended, 1);
    }

    // Server Maintenance while the first probe hangs and the six below it have answered but wait
    // for their turn: the cycle writes none of them, ends the hanging one, and the rebuilt grid is
    // checked anew.
    void serverMaintenanceStopsTheCycle()
    {
        FakeRig rig;
        rig.store.settings.probeTimeLimit = 0;
        rig.store.settings.concurrentProbes = 4;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{testsupport::hangsBeforePrinting(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        rig.add(QStringLiteral("hangs"), 0, mdstat);
        for (int i = 2; i <= 7; ++i)
            rig.add(QStringLiteral("answers%1").arg(i), 1, mdstat);

        int opened = 0;
        int writesWhenOpened = -1;
        rig.maintenance = [&](QWidget*) {
            ++opened;
            writesWhenOpened = int(rig.recorder->writes.size());
            rig.ssh.stop(0);  // the next cycle finds the first server offline at once
        };
        bool othersDoneAndWaiting = false;
        testsupport::EventDriver driver;
        driver.whenFor([&] { return rig.window && rig.probing(7)() && clients(rig) == 1; }, 300,
                       [&] {
                           othersDoneAndWaiting = clients(rig) == 1;
                           for (int row = 1; row <= 7; ++row)
                               othersDoneAndWaiting = othersDoneAndWaiting && rig.probing(row)();
                           rig.window->menuButton()->click();
                       });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && opened == 1 && rig.idle()
                                     && rig.grid().textMatrix(7, Column::Status) == QLatin1String("Online"),
                                 kCycleTimeoutMs);
        QVERIFY(othersDoneAndWaiting);
        // After the maintenance window: nothing more from the stopped cycle, then the rebuild.
        QVERIFY(writesWhenOpened > 0);
        QCOMPARE(rig.recorder->writes.at(writesWhenOpened).text, QStringLiteral("<rebuilt>"));
        for (int row = 2; row <= 7; ++row) {
            QCOMPARE(rig.recorder->count(row, Column::Status, QStringLiteral(">Pending...")), 2);
            QCOMPARE(rig.recorder->count(row, Column::Status, QStringLiteral("Online")), 1);  // only the new cycle
        }
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QVERIFY(!rig.window->skipButton()->isEnabled());
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
    }

    // A timer cycle meets a server that the maintenance window removed meanwhile: it is probed,
    // gets no baseline, and no other server gets it in its place.
    void aServerRemovedMeanwhileGetsNoBaseline()
    {
        FakeRig rig;
        rig.store.settings.concurrentProbes = 4;
        SshServerSetup other;
        other.mdstat = QByteArray("Personalities : [raid1] [raid6]\nunused devices: <none>\n");
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), other}), qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("removed"), 0);
        rig.add(QStringLiteral("kept"), 1);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        rig.window->timer()->stop();
        QVERIFY(rig.store.removeServer(QStringLiteral("removed")));
        rig.boxes.shown.clear();
        rig.boxes.answerer = [](const auto&) { return ui::MessageAnswer::Ok; };
        for (int tick = 0; tick < 5; ++tick)
            rig.window->Timer1_Timer();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.boxes.ofStyle(257).size(), 2);
        QCOMPARE(rig.boxes.ofStyle(16).size(), 0);
        QCOMPARE(rig.store.count(), 1);
        QCOMPARE(rig.store.record(QStringLiteral("kept")).raidStatus, QString::fromLatin1(other.mdstat.value()));
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("Clean"));
    }

    // An SSH client that cannot be started is this machine's fault: one message that names the
    // setting, no server painted offline, and the cycle ends as a normal cycle ends.
    void aClientThatCannotStartStopsTheCycleOnce()
    {
        Rig rig;
        rig.store.settings.concurrentProbes = 4;
        rig.store.settings.programs.plinkProgram = m_tmp.filePath(QStringLiteral("no-such-plink"));
        for (const QString& domain : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
            rig.addUnreachable(domain, 22);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        const auto messages = rig.boxes.ofStyle(16);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().text.contains(QStringLiteral("PlinkProgram")), qPrintable(messages.first().text));
        for (int row = 1; row <= 3; ++row) {
            QVERIFY(rig.grid().textMatrix(row, Column::Status) != QStringLiteral("!!!Offline!!!"));
            QVERIFY(rig.grid().backColor(row, Column::Status) != monitor::cell::kRed);
        }
    }
};

QTEST_MAIN(TestConcurrentCycle)
#include "tst_concurrentcycle.moc"
