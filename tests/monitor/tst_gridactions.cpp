// The status grid's double-click actions: the terminal and the on-demand RAID check, which
// ends at the probe time limit as after Skip. The RAID check's own logic runs over the scripted
// probe starter (FakeRig); the client's cap, a client that cannot start, the login by key and the
// terminal keep the real servers and programs (Rig).

#include "monitor/MainWindow.h"
#include "remote/CaptureCap.h"
#include "store/ServerCursor.h"
#include "support/EventDriver.h"
#include "support/GridRecorder.h"
#include "support/KeyLogin.h"
#include "support/MonitorRig.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace quorrin;
using monitor::Column;
using testsupport::RecordingMessageBoxes;
using testsupport::SshServerSetup;

namespace {

// Drives double clicks on the monitor's grid and checks what they leave behind: message boxes, the
// cell's text and colour, the stored baseline and the capture file. The usual test sets up servers
// and records, opens the window, waits for the first cycle to end and then double-clicks. A RAID
// double click that is taken returns only after its box is answered, so whatever must happen
// during the wait is arranged beforehand, in an EventDriver, a timer or the boxes' answerer. The
// terminal is started without waiting, so its effects are polled for.
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
// The longest wait for a cycle or a driven sequence to come to rest. QTRY goes on as soon as its
// condition holds, so a large value costs time only in a failing run.
constexpr int kCycleTimeoutMs = 60000;

// The RAID status a server of these tests answers with unless its setup says otherwise. A record
// with this very text as its baseline is therefore judged Clean.
const QString kMdstat = QString::fromLatin1(testsupport::kDefaultMdstat);

using Rig = testsupport::MonitorRig;
using FakeRig = testsupport::FakeMonitorRig;
using testsupport::hangsBeforePrinting;

// The outcome of a probe ended at the capture cap.
remote::ProbeOutcome tooLong()
{
    // Only the kind is set: the outcome serves to ask remote::reasonText for its wording, so the
    // expected message follows that function and does not repeat its text.
    remote::ProbeOutcome outcome;
    outcome.kind = remote::ProbeOutcome::AnswerTooLong;
    return outcome;
}

// Gives the stored server another SSH port, as the maintenance window would.
bool movePort(const QString& storeFile, const QString& domain, const QString& port)
{
    // Changes the record while the window is open. The tests that use it count on the RAID action
    // reading the record afresh at the double click: the new port decides which server the probe
    // reaches, while the grid still shows the verdict got from the old one. False means that no
    // record has that domain, and then nothing is written.
    store::ServerCursor cursor(storeFile);
    cursor.open();
    if (!cursor.FindFirst(domain))
        return false;
    cursor.Edit();
    cursor.write(store::Field::SSHPort, port);
    cursor.Update();
    return true;
}

}  // namespace

// Each test builds its own store and window, so no record or recorded box passes from one test to
// the next. Rows are counted as the grid counts them, with the header as row 0 and the first
// server in row 1.
class TestGridActions : public QObject {
    Q_OBJECT

private slots:

    // A link planted as the RAID capture: the action stops with one message naming the file and
    // its folder, the cell shows what it showed, the link's target is untouched, and the next
    // double click is taken again.
    void raidCaptureThatCannotBeMadeIsOneMessage()
    {
        FakeRig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("web1"), 0, kMdstat);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        rig.boxes.shown.clear();
        // The RAID action puts its probe's answer into this file in the store's folder. A link in
        // its place must not be followed, or the answer would overwrite the file it points to; the
        // known content of "precious" shows whether that happened.
        const QString capture = QDir(rig.store.path()).filePath(QStringLiteral("~mirl2.tmp"));
        const QString target = QDir(rig.store.path()).filePath(QStringLiteral("precious"));
        QFile precious(target);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("kept\n");
        precious.close();
        QVERIFY(QFile::link(target, capture));

        rig.doubleClick(1, Column::Raid);

        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 16);
        QVERIFY2(rig.boxes.shown[0].text.contains(capture), qPrintable(rig.boxes.shown[0].text));
        // The space after the path ends the folder's name. Without it, the word "folder" followed
        // by the capture's full path would pass as well, because that path begins with the
        // folder's.
        QVERIFY2(rig.boxes.shown[0].text.contains(QStringLiteral("folder ") + rig.store.path() + QLatin1Char(' ')),
                 qPrintable(rig.boxes.shown[0].text));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(rig.grid().backColor(1, Column::Raid), kWhite);
        // Were the action still counted as running after its failure, the next double click would
        // be ignored.
        QVERIFY(!rig.window->gridActions().RaidChecking());
        QVERIFY(QFileInfo(capture).isSymLink());
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("kept\n"));
        precious.close();

        // Once the folder is fixed, the action works again.
        QVERIFY(QFile::remove(capture));
        rig.boxes.shown.clear();
        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 64);
    }

    // A row gives the stored baseline, whether the server answers and the reply to the box, then
    // the box, the cell and the stored baseline that must follow. Style 16 goes with a probe that
    // got no answer, 64 with a status equal to the baseline, and 36 with the question that a
    // differing or absent baseline brings.
    void raidOutcomes_data()
    {
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("storedAfter");
        // The texts are compared exactly, so a baseline that lacks just the final line feed
        // already differs. Yes stores the status with its line feed and the cell turns Clean; No
        // keeps the shorter baseline and the cell says DIRTY!!!.
        const QString lessOneLineFeed = kMdstat.chopped(1);
        // Without an answer the cell shows its verdict of before again.
        QTest::newRow("no answer") << kMdstat << false << false << 16 << "Clean" << kMdstat;
        QTest::newRow("equal") << kMdstat << true << false << 64 << "Clean" << kMdstat;
        QTest::newRow("differs by final line feed, Yes") << lessOneLineFeed << true << true << 36 << "Clean" << kMdstat;
        QTest::newRow("differs by final line feed, No")
            << lessOneLineFeed << true << false << 36 << "DIRTY!!!" << lessOneLineFeed;
        QTest::newRow("no baseline, Yes") << QString() << true << true << 36 << "Clean" << kMdstat;
        QTest::newRow("no baseline, No") << QString() << true << false << 36 << "DIRTY!!!" << QString();
    }

    // Takes one double click through to its verdict. The order matters: the first cycle runs while
    // the server still answers, because a row that is not Online takes no RAID action. Only then
    // is the server stopped for the row without an answer.
    void raidOutcomes()
    {
        QFETCH(QString, baseline);
        QFETCH(bool, answers);
        QFETCH(bool, yes);
        QFETCH(int, style);
        QFETCH(QString, cell);
        QFETCH(QString, storedAfter);

        FakeRig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("web1"), 0, baseline);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        // Read and not assumed, since the cycle has already judged the same baseline and coloured
        // the cell by it. A probe without an answer must bring back exactly this colour.
        const QColor colourBefore = rig.grid().backColor(1, Column::Raid);
        rig.boxes.shown.clear();
        if (!answers)
            rig.ssh.stop(0);
        // Starts as false, so a box that never comes fails the test too. It is set inside the box
        // because the action counts as running until the box is answered, not just until its probe
        // has ended.
        bool checkingDuringBox = false;
        rig.boxes.answerer = [&](const RecordingMessageBoxes::Shown&) {
            checkingDuringBox = rig.window->gridActions().RaidChecking();
            return yes ? ui::MessageAnswer::Yes : ui::MessageAnswer::No;
        };

        // Counted before the double click, so that only the action's own write is judged: it has
        // to show the pending text exactly once.
        const int pendingBefore = rig.recorder->count(1, Column::Raid, QStringLiteral(">Pending..."));
        rig.doubleClick(1, Column::Raid);

        QCOMPARE(rig.recorder->count(1, Column::Raid, QStringLiteral(">Pending...")), pendingBefore + 1);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QVERIFY(checkingDuringBox);
        QCOMPARE(rig.boxes.shown[0].style, style);
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("web1"));
        // The question that offers the status as the baseline comes first; the Clean verdict's
        // box shows the bare text.
        const QString question = style == 36 ? QStringLiteral("Accept this RAID status of web1 as its baseline?\n\n")
                                             : QString();
        if (answers)
            QCOMPARE(rig.boxes.shown[0].text, question + kMdstat);
        else
            QCOMPARE(rig.boxes.shown[0].text,
                     QStringLiteral("Unable to connect to server: connection refused (no SSH server listens on that "
                                    "port)."));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), cell);
        if (!answers)
            QCOMPARE(rig.grid().backColor(1, Column::Raid), colourBefore);
        else if (cell == QLatin1String("Clean"))
            QCOMPARE(rig.grid().backColor(1, Column::Raid), kWhite);
        else if (cell == QLatin1String("DIRTY!!!"))
            QCOMPARE(rig.grid().backColor(1, Column::Raid), kRed);
        else
            QCOMPARE(rig.grid().backColor(1, Column::Raid), colourBefore);
        QCOMPARE(rig.store.record(QStringLiteral("web1")).raidStatus, storedAfter);
        QVERIFY(!rig.window->gridActions().RaidChecking());
        QVERIFY(!QFile::exists(QStringLiteral("~mirl2.tmp")));
        // The verdict leaves the current cell where the double click put it.
        QCOMPARE(rig.grid().currentRow(), 1);
        QCOMPARE(rig.grid().currentColumn(), Column::Raid);

        // The action can be started again afterwards.
        rig.boxes.shown.clear();
        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
    }

    // The RAID action needs a row that is Online and not being probed, and the other columns tried
    // here react with neither a write nor a box. The recorder shows it, since a check that had
    // started would first write the pending text into its cell.
    void otherColumnsAndRowsThatAreNotOnlineOrArePendingDoNothing()
    {
        FakeRig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("online"), 0, kMdstat);
        rig.store.addServer(QStringLiteral("offline"), QStringLiteral("127.0.0.1"),
                            QString::number(testsupport::SshServers::refusedPort()), QStringLiteral("pw"));
        rig.store.settings.programs.puttyProgram = rig.store.path() + QStringLiteral("/no-terminal-expected");
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        const int writes = int(rig.recorder->writes.size());
        for (int column : {Column::Status, Column::Uptime, Column::Backup})
            rig.doubleClick(1, column);
        rig.doubleClick(2, Column::Raid);  // "!!!Offline!!!"
        rig.grid().showPending(1);         // while its status probe runs
        rig.doubleClick(1, Column::Raid);
        // The one additional write is the test's own, from showPending; the five double clicks add
        // none.
        QCOMPARE(int(rig.recorder->writes.size()), writes + 1);
        QVERIFY(rig.boxes.shown.isEmpty());
        QVERIFY(!rig.window->gridActions().RaidChecking());
    }

    // The limit of 2 s ends the RAID probe of a server that hangs at its RAID status, and the box
    // names that figure. Two servers are needed because the status probe reads the RAID status as
    // well: on the hanging one the first cycle would not get its whole answer, and there would be
    // no Clean cell to return to.
    void raidProbeEndsAtItsTimeLimit()
    {
        FakeRig rig;
        rig.store.settings.probeTimeLimit = 2;
        SshServerSetup hangsAtMdstat;
        hangsAtMdstat.hangAt = testsupport::HangAt::Mdstat;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), hangsAtMdstat}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("hangs"), 0, kMdstat);

        // The status probe answers whole; then the server is moved to one whose RAID status hangs.
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QVERIFY(movePort(rig.store.storeFile(), QStringLiteral("hangs"), rig.ssh.server(1).portText()));
        rig.boxes.shown.clear();
        const QString cellBefore = rig.grid().textMatrix(1, Column::Raid);
        const QColor colourBefore = rig.grid().backColor(1, Column::Raid);

        // The RAID probe hangs at once; the window serves events while it waits for the limit.
        testsupport::EventDriver during;
        bool servedDuringTheWait = false;
        // The double click returns only after its box, so this step can run during the check only
        // if events are served inside the wait.
        during.when([&] { return rig.window->gridActions().RaidChecking(); }, [&] { servedDuringTheWait = true; });
        rig.doubleClick(1, Column::Raid);
        QVERIFY(servedDuringTheWait);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 16);
        QCOMPARE(rig.boxes.shown[0].text,
                 QStringLiteral("Unable to connect to server: ended by the time limit of 2 s."));
        // The cell shows again what it showed before; nothing cut short is judged.
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), cellBefore);
        QCOMPARE(rig.grid().backColor(1, Column::Raid), colourBefore);
        QVERIFY(!rig.window->gridActions().RaidChecking());
        QVERIFY(!QFile::exists(QStringLiteral("~mirl2.tmp")));
    }

    // One RAID check runs at a time for the whole grid, not one for each row. While the first
    // row's probe hangs, a double click on that row or on the other must bring no box, and the
    // other row must not turn pending.
    void aSecondRaidActionDuringTheWaitIsIgnored()
    {
        FakeRig rig;
        SshServerSetup hangsAtMdstat;
        hangsAtMdstat.hangAt = testsupport::HangAt::Mdstat;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{hangsAtMdstat, SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("hangs"), 1, kMdstat);
        rig.add(QStringLiteral("other"), 1, kMdstat);

        // Both answer whole; then the first is moved to the server whose RAID status hangs.
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("Online"));
        QVERIFY(movePort(rig.store.storeFile(), QStringLiteral("hangs"), rig.ssh.server(0).portText()));
        rig.boxes.shown.clear();

        testsupport::EventDriver during;
        QElapsedTimer raidWaiting;
        // The steps rely on being taken in the order they are given: this one starts the clock
        // when the check begins, and the next one reads it. Before start(), the value of elapsed()
        // is undefined.
        during.when([&] { return rig.window->gridActions().RaidChecking(); }, [&] { raidWaiting.start(); });
        during.when([&] { return raidWaiting.elapsed() > 1000; },
                    [&] {
                        rig.doubleClick(1, Column::Raid);
                        rig.doubleClick(2, Column::Raid);
                        QVERIFY(rig.boxes.shown.isEmpty());
                        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("Clean"));
                        // The two ignored clicks are judged while the first check still waits.
                        // Skip then ends that check; without it the outer double click would go on
                        // waiting for its probe.
                        rig.window->SkipBut_Click();
                    });
        const QString cellBefore = rig.grid().textMatrix(1, Column::Raid);
        rig.doubleClick(1, Column::Raid);
        // Confirms that both steps ran, so the ignored clicks were really made before the outer
        // double click came back.
        QVERIFY(during.done());
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("Unable to connect to server: ended by Skip."));
        // The recorder keeps each write, so this also rules out a pending text that was shown and
        // then replaced, which a look at the cell's present text would miss.
        QCOMPARE(rig.recorder->count(2, Column::Raid, QStringLiteral(">Pending...")), 0);
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), cellBefore);
    }

    // Skip ends the RAID check's probe as it ends the cycle's: each run its own, each told as
    // ended by Skip; the cell shows what it showed before.
    void skipEndsTheRaidCheckAndTheCyclesProbe()
    {
        FakeRig rig;
        QVERIFY(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup()}));
        rig.add(QStringLiteral("first"), 0, kMdstat);
        rig.add(QStringLiteral("second"), 1, kMdstat);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        // From now on the first server's status probe and the second's RAID probe hang.
        rig.ssh.setup(0).hangAt = testsupport::HangAt::Uptime;
        // Changed only after the first cycle, so that both rows are Online and the RAID action is
        // taken. The hang at the RAID status holds up the second server's status probe too, and
        // the second Skip depends on that.
        rig.ssh.setup(1).hangAt = testsupport::HangAt::Mdstat;

        QString statusWhenSkipped;
        testsupport::EventDriver driver;
        // Waits until the first server's status probe has been running for a while, then starts
        // the RAID check beside it. The timer that presses Skip has to be set before the double
        // click, which does not return until its own probe has ended.
        driver.whenFor(rig.probing(1), 200, [&] {
            QTimer::singleShot(300, rig.window.get(), [&] {
                QVERIFY(rig.window->gridActions().RaidChecking());
                // The cycle's status probe on the first row and the RAID probe on the second.
                QCOMPARE(rig.ssh.starter().running(), 2);
                rig.window->skipButton()->click();
            });
            rig.doubleClick(2, Column::Raid);
        });
        // The cycle goes on to the second server, whose status probe hangs at its end now.
        driver.whenFor(rig.probing(2), 200, [&] {
            // Read before the second Skip, so the reason in the first row's tooltip can only come
            // from the first one.
            statusWhenSkipped = rig.grid().cellToolTip(1, Column::Status);
            rig.window->skipButton()->click();
        });
        rig.window->RefreshBut_Click();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        // The first Skip ends two probes, the first row's status probe and the second row's RAID
        // probe, and the second Skip ends the second row's status probe, which makes 3.
        QCOMPARE(rig.ssh.starter().skipped(), 3);
        QCOMPARE(rig.ssh.starter().alive(), 0);
        QVERIFY2(statusWhenSkipped.contains(QStringLiteral("ended by Skip")), qPrintable(statusWhenSkipped));
        // The one box is the RAID action's. The two status probes ended by Skip bring none.
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 16);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("Unable to connect to server: ended by Skip."));
        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QVERIFY(!QFile::exists(QStringLiteral("~mirl2.tmp")));
    }

    // The cycle and the RAID check have a capture each, ~mirl.tmp and ~mirl2.tmp, so they can run
    // at the same time. The first cycle is ended by Skip at the hanging server; the second is held
    // there while the first row's RAID action runs from its double click to its box.
    void aRaidActionDuringACycleRunsBesideIt()
    {
        FakeRig rig;
        const SshServerSetup hanging = hangsBeforePrinting();
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), hanging}), qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("answers"), 0, kMdstat);
        rig.add(QStringLiteral("hangs"), 1, kMdstat);

        // Every cycle hangs at the second server until Skip.
        bool cycleCaptureDuringRaid = false;
        // Both flags start at the opposite of what is expected, so the test also fails when the
        // box is never shown.
        bool raidCaptureDuringRaid = true;
        testsupport::EventDriver driver;
        driver.whenFor(rig.probing(2), 300, [&] { rig.window->SkipBut_Click(); });
        // The timer of 0 ms lets the click on Refresh run from the event loop, after the driver's
        // step has returned.
        driver.when([&] { return rig.idle(); },
                    [&] { QTimer::singleShot(0, rig.window->refreshButton(), &QPushButton::click); });
        // The condition is that of the first step, but it is met in the second cycle, as the steps
        // are taken in turn. The answerer is set before the double click because the box comes
        // while that call is still running.
        driver.whenFor(rig.probing(2), 300, [&] {
            rig.boxes.answerer = [&](const RecordingMessageBoxes::Shown&) {
                cycleCaptureDuringRaid = QFile::exists(QStringLiteral("~mirl.tmp"));
                // The RAID capture must already be gone when the box opens, while the cycle's own
                // is still in use by the hanging probe.
                raidCaptureDuringRaid = QFile::exists(QStringLiteral("~mirl2.tmp"));
                // The cycle's client ends now; its row is written beside this action.
                rig.window->SkipBut_Click();
                return ui::MessageAnswer::Ok;
            };
            rig.doubleClick(1, Column::Raid);
        });
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done() && rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 64);
        QVERIFY(cycleCaptureDuringRaid);
        QVERIFY(!raidCaptureDuringRaid);
        // One write for each of the two cycles. The second counts although its Skip was pressed
        // while the RAID box was open, so an open box does not keep the cycle from writing its
        // row.
        QCOMPARE(rig.recorder->count(2, Column::Status, QStringLiteral("!!!Offline!!!")), 2);
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QVERIFY(!QFile::exists(QStringLiteral("~mirl.tmp")));
    }

    // The second column holds a part that the message must contain, not the whole of it. The first
    // three rows spoil the client's path; the last leaves the client in order but keeps the
    // capture from being made, so its message names the folder.
    void raidLocalFailuresAreOneMessage_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("named");  // "<store>" stands for the store's folder
        QTest::newRow("PlinkProgram missing") << "missing"
                                              << "\"<store>/plink\" cannot be started: there is no such file";
        QTest::newRow("PlinkProgram a folder") << "folder"
                                               << "\"<store>/plink\" cannot be started: it is a folder";
        QTest::newRow("PlinkProgram not executable") << "not executable"
                                                     << "\"<store>/plink\" cannot be started: it is not executable";
        QTest::newRow("store folder not writable") << "immutable folder"
                                                   << "the folder <store> ";
    }

    // The RAID action cannot run on this machine: one message naming the cause and what to fix,
    // the RAID cell shows what it showed, the row stays online, and once fixed the action works.
    void raidLocalFailuresAreOneMessage()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QFETCH(QString, failure);
        QFETCH(QString, named);
        Rig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("web1"), 0, kMdstat);
        // The client is the real plink, by a path that the test then spoils.
        const QString plink = rig.store.path() + QStringLiteral("/plink");
        // The client is reached through a link in the store's folder, so the test can remove or
        // replace it without touching the installed program. The first cycle still runs with the
        // real client, which makes the row Online.
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("plink")), plink));
        rig.store.settings.programs.plinkProgram = plink;
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        rig.boxes.shown.clear();

        // Declared after the rig, so it is destroyed before the rig and its folder, even when a
        // failed check leaves the test early.
        std::optional<testsupport::ImmutableFolder> immutable;
        // For the row "missing" this is all that is done; the others put something in the link's
        // place.
        QVERIFY(QFile::remove(plink));
        if (failure == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(plink));
        } else if (failure == QLatin1String("not executable")) {
            QFile text(plink);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("#!/bin/sh\n");
            text.close();
        } else if (failure == QLatin1String("immutable folder")) {
            QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("plink")), plink));
            // The link is put back before this, since nothing can be made in the folder once it is
            // immutable. Where the folder cannot be made so, the row is skipped with the reason.
            immutable.emplace(rig.store.path());
            if (!immutable->isSet())
                QSKIP(qPrintable(immutable->whyNot()));
        }

        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 16);
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("web1"));
        const QString text = rig.boxes.shown[0].text;
        QVERIFY2(text.contains(QString(named).replace(QStringLiteral("<store>"), rig.store.path())), qPrintable(text));
        // A wrong program path is put right in the settings, so those three messages must also
        // name the setting and the settings file. For the folder that cannot be written this is
        // not asked.
        if (failure != QLatin1String("immutable folder"))
            QVERIFY2(text.contains(QStringLiteral("PlinkProgram")) && text.contains(app::settingsFilePath()),
                     qPrintable(text));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(rig.grid().backColor(1, Column::Raid), kWhite);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        QVERIFY(!rig.window->gridActions().RaidChecking());
        QVERIFY(!QFile::exists(QStringLiteral("~mirl2.tmp")));

        // Fixed, the action works again.
        immutable.reset();
        // Whatever stands at the path has to go first, because QFile::link does not replace an
        // existing name, and this works only after the folder has been released above. In the row
        // "missing" there is nothing to remove, so the result of remove is not checked.
        if (QFileInfo(plink).isDir())
            QVERIFY(QDir().rmdir(plink));
        else
            QFile::remove(plink);
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("plink")), plink));
        rig.boxes.shown.clear();
        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 64);
    }

    // An endless RAID status: the RAID probe is ended at the cap and what was read is offered,
    // in full, as the new baseline; the window serves its events meanwhile.
    void anEndlessRaidStatusIsCutAtTheCap()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        Rig rig;
        // A limit of 0 is none, as in the status line, so the flood has to be ended by the cap and
        // not by the time limit.
        rig.store.settings.probeTimeLimit = 0;
        SshServerSetup flooding;
        flooding.floodAt = testsupport::FloodAt::Mdstat;
        QVERIFY2(rig.ssh.start(flooding) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("floods"), 0, kMdstat);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        rig.boxes.shown.clear();
        // The server floods during the cycle as well, so the verdict the cell holds by now is read
        // and not taken for granted.
        const QString cellBefore = rig.grid().textMatrix(1, Column::Raid);

        int ticksWhileWaiting = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, &tick, [&] {
            // The action still counts as running while its box is open. Ticks are therefore
            // counted only until the first box, and they show that the event loop turned while the
            // flood was being read.
            if (rig.window->gridActions().RaidChecking() && rig.boxes.shown.isEmpty())
                ++ticksWhileWaiting;
        });
        tick.start();
        // Were the cut status offered as the baseline after all, this Yes would store it, and the
        // comparison with the stored record below would fail.
        rig.boxes.answerer = [](const RecordingMessageBoxes::Shown&) { return ui::MessageAnswer::Yes; };
        rig.doubleClick(1, Column::Raid);
        tick.stop();

        QVERIFY2(ticksWhileWaiting >= 2, qPrintable(QString::number(ticksWhileWaiting)));
        // Cut at the cap, the RAID status is not whole: it is neither judged nor offered as the
        // baseline, and the cell shows its verdict of before again.
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 16);
        QCOMPARE(rig.boxes.shown[0].text,
                 QStringLiteral("The RAID status did not arrive whole (%1); it was not judged.")
                     .arg(remote::reasonText(tooLong())));
        QCOMPARE(rig.store.record(QStringLiteral("floods")).raidStatus, kMdstat);
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), cellBefore);
        QVERIFY(!rig.window->gridActions().RaidChecking());
        QVERIFY(!QFile::exists(QStringLiteral("~mirl2.tmp")));
    }

    // The row is Offline and its terminal opens all the same: unlike the RAID action, this one
    // does not need an Online server. The password has to reach the terminal by way of -pwfile and
    // stand in no argument, since other users of a machine can commonly read a process's
    // arguments.
    void theTerminalGetsTheServerWithoutItsPassword()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        Rig rig;
        rig.store.settings.programs.plinkProgram = testsupport::silentClient();
        rig.store.settings.programs.puttyProgram = testsupport::argumentRecorder(rig.store.path(),
                                                                                 QStringLiteral("putty"));
        // Holds a blank, quotes and characters that shells treat specially. It must arrive
        // unchanged, which it would not if it were split or expanded on the way.
        const QString password = QStringLiteral("s3cret \"&|%^<>");
        rig.store.addServer(QStringLiteral("offline"), QStringLiteral("192.0.2.10"), QStringLiteral("2222"), password);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));

        rig.doubleClick(1, Column::Server);
        // The terminal is a process of its own that records its arguments when it gets to run,
        // hence the polling here and for the password.
        QTRY_VERIFY(testsupport::recordedArguments(rig.store.path(), QStringLiteral("putty")).has_value());
        const QStringList arguments = *testsupport::recordedArguments(rig.store.path(), QStringLiteral("putty"));
        // The argument at index 3, which belongs to -pwfile, is not compared with a fixed value;
        // it is only searched for the password, like the others.
        QCOMPARE(arguments.size(), 5);
        QCOMPARE(arguments[0], QStringLiteral("-P"));
        QCOMPARE(arguments[1], QStringLiteral("2222"));
        QCOMPARE(arguments[2], QStringLiteral("-pwfile"));
        QCOMPARE(arguments[4], QStringLiteral("root@192.0.2.10"));
        for (const QString& argument : arguments)
            QVERIFY(!argument.contains(QStringLiteral("s3cret")));
        QTRY_COMPARE(testsupport::recordedPassword(rig.store.path(), QStringLiteral("putty")).value_or(QString()),
                     password);
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    // A key server (no password stored) on a server that lets root in by key only, or only
    // another user: the RAID re-read logs in by key as the cycle did, and the terminal is given
    // no password channel, the key file when one is set, and the login user.
    void keyServersReReadTheirRaidAndOpenTheirTerminal_data()
    {
        QTest::addColumn<bool>("agent");    // an ssh-agent holds the key
        QTest::addColumn<bool>("keyFile");  // KeyFile names the key
        QTest::addColumn<QString>("user");  // the login user of ServerHost; empty: root
        QTest::newRow("agent, root") << true << false << "";
        QTest::newRow("key file, no agent, root") << false << true << "";
        QTest::newRow("agent, another user") << true << false << "quorrinmon";
    }

    // Follows one key server through the cycle, the RAID action and the terminal. The same login
    // user must turn up in the server's count of key logins and in the terminal's last argument.
    void keyServersReReadTheirRaidAndOpenTheirTerminal()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QFETCH(bool, agent);
        QFETCH(bool, keyFile);
        QFETCH(QString, user);
        Rig rig;
        const testsupport::SshKey key;
        QVERIFY2(key.isValid(), qPrintable(key.errorString()));
        SshServerSetup setup;
        // Root gets in by key only, or not at all when the row names another user. A probe that
        // ignored the user in ServerHost and came as root would then be refused.
        setup.rootLogin = user.isEmpty() ? testsupport::RootLogin::KeyOnly : testsupport::RootLogin::Refused;
        setup.loginUser = QStringLiteral("quorrinmon");
        setup.authorizedKey = key.publicKey();
        QVERIFY2(rig.ssh.start(setup) >= 0, qPrintable(rig.ssh.errorString()));
        // A null pointer leaves that way of holding the key out, so a row proves either the agent
        // or the key file, without help from the other.
        const testsupport::KeyLogin login(agent ? &key : nullptr, keyFile ? &key : nullptr);
        QVERIFY2(login.isReady(), qPrintable(login.errorString()));
        rig.store.settings.programs.keyFile = login.keyFile();
        rig.store.settings.programs.puttyProgram = testsupport::argumentRecorder(rig.store.path(),
                                                                                 QStringLiteral("putty"));
        const QString host = user.isEmpty() ? QStringLiteral("127.0.0.1") : user + QStringLiteral("@127.0.0.1");
        // The empty password makes this a key server. Its baseline equals what the server answers,
        // so the RAID action below ends with the bare status and no question.
        rig.store.addServer(QStringLiteral("web1"), host, rig.ssh.server(0).portText(), QString(), kMdstat);
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        const QString loginUser = user.isEmpty() ? QStringLiteral("root") : user;
        QCOMPARE(rig.ssh.keyLogins(0, loginUser), 1);

        rig.boxes.shown.clear();
        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].style, 64);
        QCOMPARE(rig.boxes.shown[0].text, kMdstat);
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        // The count rises from 1 after the cycle to 2: the RAID action makes a login of its own,
        // again by key. The other counter stays at 0 beside it.
        QCOMPARE(rig.ssh.keyLogins(0, loginUser), 2);
        QCOMPARE(rig.ssh.logins(0), 0);

        rig.doubleClick(1, Column::Server);
        QTRY_VERIFY(testsupport::recordedArguments(rig.store.path(), QStringLiteral("putty")).has_value());
        // The whole list is compared, so a -pwfile or any other surplus argument fails the test.
        // For the agent rows it is just -P, the port and the login; the key file row has -i and
        // the key's path before the login.
        QStringList expected{QStringLiteral("-P"), rig.ssh.server(0).portText()};
        if (keyFile)
            expected << QStringLiteral("-i") << key.puttyKeyPath();
        expected << loginUser + QStringLiteral("@127.0.0.1");
        QCOMPARE(*testsupport::recordedArguments(rig.store.path(), QStringLiteral("putty")), expected);
        QVERIFY(!testsupport::recordedPassword(rig.store.path(), QStringLiteral("putty")).has_value());
    }

    // A row can outlive its record, as the grid still shows a server after its removal from the
    // store. Both actions have to look the record up at the double click and stop with one message
    // each, before a terminal or a probe is started.
    void aServerNoLongerStoredIsNeitherOpenedNorProbed()
    {
        FakeRig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("removed"), 0);
        rig.add(QStringLiteral("kept"), 0);
        rig.store.settings.programs.puttyProgram = testsupport::argumentRecorder(rig.store.path(),
                                                                                 QStringLiteral("putty"));
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QVERIFY(rig.store.removeServer(QStringLiteral("removed")));
        rig.boxes.shown.clear();
        // A status offered as a baseline by mistake would be accepted by this Yes, and the checks
        // of the store at the end would show it.
        rig.boxes.answerer = [](const RecordingMessageBoxes::Shown&) { return ui::MessageAnswer::Yes; };
        const QString raidBefore = rig.grid().textMatrix(1, Column::Raid);

        rig.doubleClick(1, Column::Server);
        rig.doubleClick(1, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 2);
        for (const auto& box : rig.boxes.shown) {
            QCOMPARE(box.style, 16);
            QVERIFY2(box.text.contains(QStringLiteral("no longer in the server list")), qPrintable(box.text));
        }
        // Leaves a terminal that was wrongly started the time to write its record. Looked for at
        // once, its absence would prove little.
        QTest::qWait(200);
        QVERIFY(!testsupport::recordedArguments(rig.store.path(), QStringLiteral("putty")).has_value());
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), raidBefore);
        QVERIFY(!rig.window->gridActions().RaidChecking());
        // One record is left and its baseline is still empty: the action has neither brought the
        // removed server back nor written to the remaining one in its stead.
        QCOMPARE(rig.store.count(), 1);
        QCOMPARE(rig.store.record(QStringLiteral("kept")).raidStatus, QString());
    }

    // Builds the window without a rig and double-clicks by mouse events on the table itself. A
    // failed launch must end in one box that names the program, and the window must be able to run
    // another cycle afterwards.
    void aTerminalThatCannotStartIsReported()
    {
        testsupport::TestStore store;
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.settings.programs.puttyProgram = store.path() + QStringLiteral("/no-putty");
        store.addServer(QStringLiteral("web1"), {}, {}, QStringLiteral("pw"));
        // Locals are destroyed in reverse order, so the window goes first, while the starter, the
        // boxes and the store are still there.
        RecordingMessageBoxes boxes;
        monitor::Main::Options options;
        options.openMaintenance = [](QWidget*) {};
        options.endProgram = [](int) {};
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, options);
        window.show();
        // Refresh being enabled serves as the sign that no cycle is running, both here and after
        // the click at the end.
        QTRY_VERIFY(window.refreshButton()->isEnabled());
        QTableView* table = window.grid().table();
        // The model counts its rows without the header, so index (0, 0) is the first server's
        // Server cell, which the grid calls row 1.
        const QPoint cell = table->visualRect(table->model()->index(0, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
        // Told from the event loop: the launch waits for nothing.
        QTRY_COMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].style, 16);
        QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("no-putty")), qPrintable(boxes.shown[0].text));
        window.refreshButton()->click();  // the window keeps working
        QTRY_VERIFY(window.refreshButton()->isEnabled());
    }
};

// The tests show real windows, so they need the application object with widgets that QTEST_MAIN
// creates.
QTEST_MAIN(TestGridActions)
#include "tst_gridactions.moc"
