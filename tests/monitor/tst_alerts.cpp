// The monitor's alerts against real SSH servers: the desktop notifications on a session bus of
// the test's own, received by a notification service that this test registers there, and the
// alert command; neither ever stops the monitor.

#include "alerts/Alerts.h"
#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "store/ServerCursor.h"
#include "support/MonitorRig.h"
#include "support/SessionBus.h"
#include "support/StandInPrograms.h"

#include <QDBusArgument>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

using namespace quorrin;
using monitor::Column;
using testsupport::SshServerSetup;

namespace {

// Upper limit for one whole check cycle, not a delay: qWaitFor returns as soon as its condition is
// true, so only a failing run waits the full 60 seconds.
constexpr int kCycleMs = 60000;
constexpr int kCallMs = 15000;

using Rig = testsupport::MonitorRig;
using Call = testsupport::RecordingNotifications::Call;

// Reads the urgency hint as the byte it travels as. A missing or non-numeric hint comes out as 0,
// so the comparisons with 2 (bad news) and 1 (recovery) below also fail when no urgency was sent.
int urgencyOf(const Call& call)
{
    return int(call.hints.value(QStringLiteral("urgency")).value<uchar>());
}

// Changes a stored record as the maintenance window would.
void changeRecord(const QString& storeFile, const QString& domain, store::Field field, const QString& value)
{
    store::ServerCursor cursor(storeFile);
    cursor.open();
    // In a helper, QVERIFY marks the test as failed but returns only from the helper. An unknown
    // domain therefore leaves the store unchanged while the calling test runs on to its next
    // check.
    QVERIFY(cursor.FindFirst(domain));
    // Edit comes before the write and Update after it. The window is not told of the change here;
    // the caller makes it look at the store again with Activate().
    cursor.Edit();
    cursor.write(field, value);
    cursor.Update();
}

// Relies on click() running its handlers before it returns: qWaitFor tests idle() at once, and a
// cycle begun later would be taken for one already over. Clicking a disabled button does nothing,
// so call this only between cycles.
bool refreshAndWait(Rig& rig)
{
    rig.window->refreshButton()->click();
    return QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs);
}

// Waits until every notification sent has been answered.
bool allAnswered(Rig& rig)
{
    // An idle window does not mean that the notifications have arrived, since they are sent
    // without waiting for the reply. Wait here before counting the service's calls. Desktop
    // notifications must be switched on, as notifier() is null otherwise.
    return QTest::qWaitFor([&] { return rig.window->alerts().notifier()->pendingCalls() == 0; }, kCallMs);
}

// A session bus of the test's own with the recording notification service on it; problem says
// why they do not run, empty when they do.
struct NotificationBus {
    // Declared before the service so that it is destroyed after it: the bus outlives the service
    // registered on it.
    testsupport::PrivateSessionBus bus;
    testsupport::RecordingNotifications service;
    QString problem;

    // Only collects the reason for a failure, as a constructor cannot end the test that builds it.
    // Each user checks problem first. Registration is tried only once the bus runs.
    NotificationBus()
    {
        if (!bus.start())
            problem = bus.errorString();
        else if (!service.registerOn(bus.address()))
            problem = service.errorString();
    }
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for its namesake. The slots share no members: each builds the rig, bus or
// capture it needs, so one can be changed without upsetting the next.
class TestAlerts : public QObject {
    Q_OBJECT

private slots:

    // An alert gives the same reason for a server's status as its Status cell's description.
    void theAlertSaysWhatTheStatusCellSays_data()
    {
        // The kind travels as a plain int, which a test column takes without a metatype for the
        // enum; the test casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        // Ended by itself, but what it wrote could not be read back: no answer.
        QTest::newRow("answer not read") << int(remote::ProbeOutcome::Answered) << "no answer could be read";
        QTest::newRow("refused") << int(remote::ProbeOutcome::Refused)
                                 << "connection refused (no SSH server listens on that port)";
        QTest::newRow("access denied") << int(remote::ProbeOutcome::AccessDenied) << "access denied (wrong password?)";
    }

    void theAlertSaysWhatTheStatusCellSays()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        remote::ProbeOutcome outcome;
        outcome.kind = remote::ProbeOutcome::Kind(kind);
        // The second argument decides before the kind does: the row with kind Answered still
        // expects "no answer could be read" while it is false, and with true every row expects
        // "the server answered".
        QCOMPARE(monitor::probeReason(outcome, false), reason);
        QCOMPARE(monitor::statusDescription(false, outcome, QTime(14, 5, 9)),
                 QStringLiteral("!!!Offline!!! \u2014 ") + reason + QStringLiteral(" \u2014 14:05:09"));
        QCOMPARE(monitor::probeReason(outcome, true), QStringLiteral("the server answered"));
    }

    void notificationsFollowTheServersStates()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QUORRIN_SKIP_WITHOUT_SESSION_BUS();
        NotificationBus notifications;
        QVERIFY2(notifications.problem.isEmpty(), qPrintable(notifications.problem));
        testsupport::RecordingNotifications& service = notifications.service;

        Rig rig;
        SshServerSetup degraded;
        degraded.mdstat = QByteArray(testsupport::kDegradedMdstat);
        SshServerSetup backupFailed;
        backupFailed.backupReport = QByteArray("1\n");
        // A healthy mirror whose status differs from its baseline: a spare was added.
        SshServerSetup grown;
        // The (S) marks sdc1 as a spare, and [2/2] [UU] says both members are up. So nothing is
        // degraded and only the text differs from the baseline, which is the separate "RAID
        // differs" state.
        grown.mdstat = QByteArray("Personalities : [raid1]\n"
                                  "md0 : active raid1 sdc1[2](S) sdb1[1] sda1[0]\n"
                                  "      1046528 blocks super 1.2 [2/2] [UU]\n"
                                  "\n"
                                  "unused devices: <none>\n");
        // The place in this list is the index that rig.add() takes. Index 3 belongs to no record
        // at first: it is the running server that "healthy" moves to later. "offline" has no
        // server here, so "grown" uses index 4.
        QVERIFY2(
            rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), degraded, backupFailed, SshServerSetup(), grown}),
            qPrintable(rig.ssh.errorString()));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        rig.add(QStringLiteral("healthy"), 0, mdstat);
        rig.add(QStringLiteral("degraded"), 1, mdstat);
        rig.add(QStringLiteral("backup"), 2, mdstat);
        rig.addUnreachable(QStringLiteral("offline"), testsupport::SshServers::refusedPort());
        rig.add(QStringLiteral("grown"), 4, mdstat);
        rig.store.settings.alerts.desktopNotifications = true;
        // Message boxes get Yes without a user, so a question raised by the double-clicks below
        // cannot hold up the test.
        rig.boxes.answerer = [](const auto&) { return ui::MessageAnswer::Yes; };
        rig.open();

        // The first cycle: one summary of what is bad, in store order.
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QVERIFY(allAnswered(rig));
        QCOMPARE(service.calls.size(), 1);
        const Call first = service.calls[0];
        QCOMPARE(first.appName, QStringLiteral("Quorrin Remote Server Monitor"));
        QCOMPARE(first.appIcon, QStringLiteral("quorrin-monitor"));
        QCOMPARE(first.replacesId, 0u);
        // Of the four bad servers the title names three and counts the rest: "and 1 more" is
        // "grown". Each entry is the server's name followed by its state, hence "offline offline".
        // The body has a line for all four, and "healthy" appears in neither.
        QCOMPARE(first.summary,
                 QStringLiteral("At start: degraded RAID degraded, backup backup failed, offline offline and 1 more"));
        const QStringList lines = first.body.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        const QStringList starts{
            QStringLiteral("degraded RAID degraded (first check since start): md0 degraded, sdb1 failed, "),
            QStringLiteral("backup backup failed (first check since start): the backup report of 03:00 says it "
                           "failed, "),
            QStringLiteral("offline offline (first check since start): connection refused (no SSH server listens "
                           "on that port), "),
            QStringLiteral("grown RAID differs (first check since start): the RAID status differs from the accepted "
                           "baseline, ")};
        // Only the beginnings are compared, because each line goes on with the time of the check,
        // which differs from run to run.
        for (qsizetype line = 0; line < starts.size(); ++line)
            QVERIFY2(lines[line].startsWith(starts[line]), qPrintable(lines[line]));
        QVERIFY2(lines[2].contains(QDate::currentDate().toString(Qt::ISODate)), qPrintable(lines[2]));
        QCOMPARE(urgencyOf(first), 2);
        // The picture arrives as a D-Bus structure, so its signature is checked without unpacking
        // it: three integers, a boolean, two more integers and the bytes of the image.
        const auto image = first.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
        QCOMPARE(image.currentSignature(), QStringLiteral("(iiibiiay)"));

        // Nothing changed: nothing is sent.
        QVERIFY(refreshAndWait(rig));
        // Without this wait an unwanted notification still on its way would be missed and the
        // count of 1 would pass too early.
        QVERIFY(allAnswered(rig));
        QCOMPARE(service.calls.size(), 1);

        // Going offline.
        rig.ssh.stop(0);
        QVERIFY(refreshAndWait(rig));
        QVERIFY(allAnswered(rig));
        QCOMPARE(service.calls.size(), 2);
        QCOMPARE(service.calls[1].summary, QStringLiteral("healthy offline"));
        QCOMPARE(service.calls[1].replacesId, 0u);  // not the start's summary
        // The map is ordered by id, so the last key is the highest one, that of the notification
        // just shown. It is kept to check later that "back online" replaces this very
        // notification.
        const uint healthyId = service.shown.lastKey();
        QVERIFY2(service.calls[1].body.startsWith(QStringLiteral("healthy offline (was online): connection refused "
                                                                 "(no SSH server listens on that port), ")),
                 qPrintable(service.calls[1].body));
        QCOMPARE(urgencyOf(service.calls[1]), 2);

        // The RAID re-check accepts the degraded text as the new baseline: the array is still
        // degraded, so nothing has recovered and the cell stays red.
        rig.doubleClick(2, Column::Raid);
        // The cell reads DIRTY!!! before and after this re-check, so its text cannot show when the
        // check is over; the checking flag can. For "grown" below the text does change, and is
        // waited for instead.
        QVERIFY(QTest::qWaitFor([&] { return !rig.window->gridActions().RaidChecking(); }, kCycleMs));
        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("DIRTY!!!"));
        // Shows that the re-check did store the new baseline. The array counts as degraded by its
        // own text, whether or not that text equals the baseline.
        QCOMPARE(rig.store.record(QStringLiteral("degraded")).raidStatus,
                 QString::fromLatin1(testsupport::kDegradedMdstat));
        QVERIFY(allAnswered(rig));
        QCOMPARE(service.calls.size(), 2);

        // The re-check accepts the grown mirror's text: recovered, told at once.
        rig.doubleClick(5, Column::Raid);
        QVERIFY(QTest::qWaitFor([&] { return rig.grid().textMatrix(5, Column::Raid) == QLatin1String("Clean"); },
                                kCycleMs));
        QVERIFY(allAnswered(rig));
        QCOMPARE(service.calls.size(), 3);
        QCOMPARE(service.calls[2].summary, QStringLiteral("grown RAID matches again"));
        QCOMPARE(urgencyOf(service.calls[2]), 1);

        // In Server Maintenance "healthy" moves to a running server and "backup" is renamed. After
        // it "healthy" is back, in place of its "offline", and the renamed server is new to the
        // monitor (a notification of its own) while the old name is forgotten.
        changeRecord(rig.store.storeFile(), QStringLiteral("healthy"), store::Field::SSHPort,
                     rig.ssh.server(3).portText());
        changeRecord(rig.store.storeFile(), QStringLiteral("backup"), store::Field::Domain, QStringLiteral("backup2"));
        // Both records are changed before this call, so one cycle finds both changes: two more
        // calls, 3 + 2 = 5, "healthy" first as in the store.
        rig.window->Activate();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QVERIFY(allAnswered(rig));
        QCOMPARE(service.calls.size(), 5);
        QCOMPARE(service.calls[3].summary, QStringLiteral("healthy back online"));
        // A recovery takes the place of the same server's earlier notice, so the user is not left
        // with an outdated "offline" on the screen.
        QCOMPARE(service.calls[3].replacesId, healthyId);
        QCOMPARE(service.shown.value(healthyId).summary, QStringLiteral("healthy back online"));
        QCOMPARE(urgencyOf(service.calls[3]), 1);
        QCOMPARE(service.calls[4].summary, QStringLiteral("backup2 backup failed"));
        QCOMPARE(service.calls[4].replacesId, 0u);
        QVERIFY2(service.calls[4].body.contains(QStringLiteral("backup2 backup failed (first check since start)")),
                 qPrintable(service.calls[4].body));
        QCOMPARE(urgencyOf(service.calls[4]), 2);
        // The start's summary, "healthy", "grown" and "backup2": one notification each.
        QCOMPARE(service.shown.size(), 4);
        QCOMPARE(rig.window->alerts().tracker().lastState(QStringLiteral("backup"), alerts::Aspect::Backup),
                 std::nullopt);
        // Still five after the rename: "backup2" was added and "backup" dropped, so old names do
        // not pile up in the tracker.
        QCOMPARE(rig.window->alerts().tracker().serverCount(), 5);
    }

    void withoutANotificationServiceTheMonitorGoesOn_data()
    {
        QTest::addColumn<bool>("busRuns");
        QTest::newRow("a bus without the service") << true;
        QTest::newRow("no bus at the address") << false;
    }

    void withoutANotificationServiceTheMonitorGoesOn()
    {
        QFETCH(bool, busRuns);
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QUORRIN_SKIP_WITHOUT_SESSION_BUS();
        testsupport::PrivateSessionBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        // The bus is started in both cases, as it also supplies the dead address. The variable has
        // to be set before rig.open(), so that the monitor meets the dead address from its start.
        if (!busRuns)
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.deadAddress().toUtf8());

        // Capturing begins before the window opens, since the complaint may already come with the
        // first cycle's alerts.
        testsupport::StandardErrorCapture standardError;
        Rig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("goes-offline"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.addUnreachable(QStringLiteral("offline"), testsupport::SshServers::refusedPort());
        rig.store.settings.alerts.desktopNotifications = true;
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QVERIFY(allAnswered(rig));
        rig.ssh.stop(0);
        QVERIFY(refreshAndWait(rig));
        QVERIFY(allAnswered(rig));

        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("!!!Offline!!!"));
        QVERIFY(rig.window->refreshButton()->isEnabled());
        const QStringList said = standardError.linesWith(QStringLiteral("desktop notifications"));
        // There were two occasions to notify, "offline" at the start and "goes-offline"
        // afterwards, but the failure is reported once and not per alert.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(QStringLiteral("quorrin-monitor: desktop notifications cannot be shown (")),
                 qPrintable(said[0]));
    }

    void switchedOffNothingIsSent()
    {
        QUORRIN_SKIP_WITHOUT_SESSION_BUS();
        NotificationBus notifications;
        QVERIFY2(notifications.problem.isEmpty(), qPrintable(notifications.problem));
        testsupport::RecordingNotifications& service = notifications.service;
        Rig rig;
        rig.addUnreachable(QStringLiteral("offline"), testsupport::SshServers::refusedPort());
        rig.store.settings.alerts.desktopNotifications = false;
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        // With the setting off no notifier exists at all, so allAnswered() cannot be used here. A
        // fixed wait gives a stray call time to arrive before the count is taken.
        QVERIFY(rig.window->alerts().notifier() == nullptr);
        QTest::qWait(200);
        QCOMPARE(service.calls.size(), 0);
    }

    void theAlertCommandOfACycle()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QTemporaryDir calls;
        Rig rig;
        SshServerSetup backupFailed;
        backupFailed.backupReport = QByteArray("1\n");
        QVERIFY2(rig.ssh.start(backupFailed) >= 0, qPrintable(rig.ssh.errorString()));
        // The name holds a command substitution in both notations, and both kinds of quotes. Were
        // it ever expanded by a shell, touch would leave a file named MADE; the checks below look
        // for it in the store's folder and the recorder's.
        const QString odd = QStringLiteral("$(touch MADE) \"quoted\" it's `touch MADE`");
        rig.addUnreachable(odd, testsupport::SshServers::refusedPort());
        rig.add(QStringLiteral("backup"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.store.settings.alerts.alertCommand = testsupport::alertCommandRecorder(calls.path());
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QVERIFY(QTest::qWaitFor([&] { return rig.window->alerts().command()->running() == 0; }, kCallMs));

        QList<QStringList> got = testsupport::recordedAlertCalls(calls.path());
        // The recorded order is not relied on. After sorting, "$" comes before "b", so the odd
        // name is got[0] and "backup" is got[1].
        std::sort(got.begin(), got.end());
        QCOMPARE(got.size(), 2);
        // The whole list is compared, so the name must arrive as one argument, unchanged, followed
        // by aspect, new state, previous state and reason. The previous state is "unknown" at a
        // first check.
        QCOMPARE(got[0],
                 (QStringList{odd, "status", "offline", "unknown",
                              "connection refused (no SSH server listens on that port)"}));
        QCOMPARE(got[1].mid(0, 4), (QStringList{"backup", "backup", "failed", "unknown"}));
        QVERIFY2(got[1][4].contains(QStringLiteral("03:00")), qPrintable(got[1][4]));
        QVERIFY(!QFile::exists(QDir(rig.store.path()).filePath(QStringLiteral("MADE"))));
        QVERIFY(!QFile::exists(QDir(calls.path()).filePath(QStringLiteral("MADE"))));

        // A cycle without a change starts nothing.
        QVERIFY(refreshAndWait(rig));
        // running() would also be 0 if a command were yet to start, so some time passes before the
        // calls are counted again.
        QTest::qWait(200);
        QCOMPARE(rig.window->alerts().command()->running(), 0);
        QCOMPARE(testsupport::recordedAlertCalls(calls.path()).size(), 2);
    }

    void aMissingAlertCommandIsReportedAndTheCycleGoesOn()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        testsupport::StandardErrorCapture standardError;
        Rig rig;
        QVERIFY2(rig.ssh.start(SshServerSetup()) >= 0, qPrintable(rig.ssh.errorString()));
        rig.addUnreachable(QStringLiteral("first"), testsupport::SshServers::refusedPort());
        rig.addUnreachable(QStringLiteral("second"), testsupport::SshServers::refusedPort());
        rig.add(QStringLiteral("answers"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        // A full path inside the rig's own folder, so no search of PATH can turn up a program of
        // that name.
        rig.store.settings.alerts.alertCommand = QDir(rig.store.path()).filePath(QStringLiteral("no-such-command"));
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QVERIFY(QTest::qWaitFor([&] { return rig.window->alerts().command()->running() == 0; }, kCallMs));
        // Row 3 is the server added after the two unreachable ones: its results show that the
        // failed command did not stop the cycle.
        QCOMPARE(rig.grid().textMatrix(3, Column::Status), QStringLiteral("Online"));
        QCOMPARE(rig.grid().textMatrix(3, Column::Raid), QStringLiteral("Clean"));
        const QStringList said = standardError.linesWith(QStringLiteral("no-such-command"));
        // Two servers raise an alert in this cycle, yet one line is expected: the missing command
        // is not reported again for each.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(QStringLiteral("quorrin-monitor: the alert command"))
                     && said[0].contains(QStringLiteral("cannot be started")),
                 qPrintable(said[0]));
    }
};

// The window and grid are widgets and need the QApplication that this macro creates; a main
// without a GUI would not do.
QTEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
