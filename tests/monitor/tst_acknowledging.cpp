// Acknowledging a known fault in the monitor window, over the scripted probe starter: the row
// menu's shortcut and its dialog, the cell and the tray while the acknowledgement holds and after
// it, the alert command told nothing new while it holds and told again when the state changes (a
// rebuild's progress is no change, another degraded array is), the History window's entries, a
// restart over the same history file (whose first alerts hold the acknowledged fault back), and
// without a usable file the notice said once.

#include "monitor/AcknowledgeDialog.h"
#include "monitor/HistoryWindow.h"
#include "monitor/MainWindow.h"
#include "monitor/RowMenu.h"
#include "monitor/TraySummary.h"
#include "support/MonitorRig.h"
#include "support/StandInPrograms.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace quorrin;
using monitor::Column;
using testsupport::SshServerSetup;

namespace {

constexpr int kCycleMs = 30000;

using Rig = testsupport::FakeMonitorRig;

// Two healthy mirrors: the accepted baseline.
const QByteArray kMirrors = "Personalities : [raid1]\n"
                            "md0 : active raid1 sdb1[1] sda1[0]\n"
                            "      1046528 blocks super 1.2 [2/2] [UU]\n"
                            "md1 : active raid1 sdb2[1] sda2[0]\n"
                            "      7808000 blocks super 1.2 [2/2] [UU]\n"
                            "\n"
                            "unused devices: <none>\n";

// md0 rebuilt onto a new disk, so far as the progress says; md1 healthy or with a failed disk.
QByteArray rebuilding(const char* progress, bool md1Failed = false)
{
    return QByteArray("Personalities : [raid1]\n"
                      "md0 : active raid1 sdc1[2] sda1[0]\n"
                      "      1046528 blocks super 1.2 [2/1] [U_]\n"
                      "      [=>...................]  recovery = ")
        + progress + "% (82935/1046528) finish=17.1min speed=86738K/sec\n"
        + (md1Failed ? "md1 : active raid1 sdb2[1](F) sda2[0]\n      7808000 blocks super 1.2 [2/1] [U_]\n"
                     : "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n")
        + "\nunused devices: <none>\n";
}

bool refreshAndWait(Rig& rig)
{
    rig.window->refreshButton()->click();
    return QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs);
}

// The alert command's calls so far, each as its arguments without the reason.
QStringList alertCalls(Rig& rig, const QString& dir)
{
    if (!QTest::qWaitFor([&] { return rig.window->alerts().command()->running() == 0; }, kCycleMs))
        return {QStringLiteral("an alert command still runs")};
    QStringList calls;
    for (const QStringList& call : testsupport::recordedAlertCalls(dir))
        calls << call.mid(0, 4).join(QLatin1Char(' '));
    calls.sort();
    return calls;
}

// Answers the acknowledgement dialog once it is shown, while its own loop runs.
void answerDialog(const std::function<void(monitor::AcknowledgeDialog*)>& answer)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* dialog = qobject_cast<monitor::AcknowledgeDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start();
}

// Acknowledges the row's fault (the first, or the one at an index of the list) with a comment.
void acknowledge(Rig& rig, int row, const QString& comment, int choice = 0)
{
    answerDialog([comment, choice](monitor::AcknowledgeDialog* dialog) {
        dialog->faultBox()->setCurrentIndex(choice);
        dialog->commentBox()->setText(comment);
        dialog->acknowledgeButton()->click();
    });
    rig.window->acknowledgeFault(row);
}

QString tooltip(Rig& rig, int row, int column)
{
    return rig.grid().cellToolTip(row, column);
}

}  // namespace

class TestAcknowledging : public QObject {
    Q_OBJECT

private slots:
    // Acknowledged by keyboard, db2's rebuilding mirror keeps its text on a darker red and says
    // so; the tray counts it as no new fault and the alert command is not run for it, while the
    // rebuild goes on. Another degraded array ends it: red again, a fault in the tray, alerted.
    void anAcknowledgedFaultIsKnownUntilItChanges()
    {
        QTemporaryDir calls;
        Rig rig;
        SshServerSetup db2;
        db2.mdstat = rebuilding(" 8.5");
        QVERIFY(rig.ssh.start(QList<SshServerSetup>{db2, SshServerSetup()}));
        rig.add(QStringLiteral("db2"), 0, QString::fromLatin1(kMirrors));
        rig.add(QStringLiteral("web1"), 1, QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.store.settings.alerts.alertCommand = testsupport::alertCommandRecorder(calls.path());
        rig.historyFile = QDir(rig.store.path()).filePath(QStringLiteral("history.sqlite"));
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QCOMPARE(alertCalls(rig, calls.path()), QStringList{QStringLiteral("db2 raid degraded unknown")});
        QCOMPARE(rig.grid().backColor(1, Column::Raid), monitor::cell::kRed);
        const monitor::GridModel& model = *rig.grid().model();
        QCOMPARE(monitor::summarizeGrid(model).state, monitor::TrayState::Bad);

        // The shortcut on the row's cell opens the dialog.
        QApplication::setActiveWindow(rig.window.get());
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        QTableView* table = rig.grid().table();
        table->setFocus(Qt::OtherFocusReason);
        table->setCurrentIndex(table->model()->index(0, Column::Raid));
        QString heading;
        bool listShown = true;
        bool commentFocused = false;
        answerDialog([&](monitor::AcknowledgeDialog* dialog) {
            heading = dialog->heading()->text();
            listShown = dialog->faultBox()->isVisible();
            commentFocused = QApplication::focusWidget() == dialog->commentBox();
            QTest::keyClicks(dialog->commentBox(), QStringLiteral("new disk ordered <b>ticket</b>"));
            QTest::keyClick(dialog->commentBox(), Qt::Key_Return);
        });
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(rig.window->acknowledgements().comment(QStringLiteral("db2"), alerts::Aspect::Raid));
        QVERIFY2(heading.contains(QStringLiteral("db2: RAID degraded: md0 rebuilding, recovery 8.5 %")),
                 qPrintable(heading));
        QVERIFY(!listShown);  // one fault: nothing to choose
        QVERIFY(commentFocused);

        const QString acknowledged = QStringLiteral("acknowledged: new disk ordered <b>ticket</b>\n");
        const auto holds = [&] {
            QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("DIRTY!!!"));
            QCOMPARE(rig.grid().backColor(1, Column::Raid), QColor(160, 0, 0));
            QVERIFY2(tooltip(rig, 1, Column::Raid).startsWith(acknowledged), qPrintable(tooltip(rig, 1, Column::Raid)));
            QCOMPARE(rig.grid().cellAccessibleDescription(1, Column::Raid), tooltip(rig, 1, Column::Raid));
            // Plain text as a tooltip: the comment's markup shows as typed.
            QVERIFY(model.data(model.index(0, Column::Raid), Qt::ToolTipRole)
                        .toString()
                        .contains(QStringLiteral("&lt;b&gt;ticket&lt;/b&gt;")));
            const monitor::TraySummary tray = monitor::summarizeGrid(model);
            QCOMPARE(tray.state, monitor::TrayState::Well);
            QCOMPARE(tray.toolTip, QStringLiteral("2 servers: no new fault, db2 RAID rebuilding (acknowledged)"));
            QVERIFY(rig.window->acknowledgements().faults(QStringLiteral("db2")).isEmpty());
        };
        holds();
        if (QTest::currentTestFailed())
            return;
        // The other cells are as they were.
        QCOMPARE(rig.grid().backColor(1, Column::Status), monitor::cell::kWhite);
        QVERIFY(!tooltip(rig, 1, Column::Status).contains(QStringLiteral("acknowledged")));

        // The rebuild goes on: nothing new, the acknowledgement holds.
        rig.ssh.setup(0).mdstat = rebuilding("61.2");
        QVERIFY(refreshAndWait(rig));
        QVERIFY2(tooltip(rig, 1, Column::Raid).contains(QStringLiteral("recovery 61.2 %")),
                 qPrintable(tooltip(rig, 1, Column::Raid)));
        holds();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(alertCalls(rig, calls.path()).size(), 1);

        // Another array degraded: it ends, and the change is alerted as usual.
        rig.ssh.setup(0).mdstat = rebuilding("70.4", true);
        QVERIFY(refreshAndWait(rig));
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(rig.grid().backColor(1, Column::Raid), monitor::cell::kRed);
        QVERIFY(!tooltip(rig, 1, Column::Raid).contains(QStringLiteral("acknowledged")));
        QCOMPARE(monitor::summarizeGrid(model).state, monitor::TrayState::Bad);
        QCOMPARE(alertCalls(rig, calls.path()),
                 (QStringList{"db2 raid degraded degraded", "db2 raid degraded unknown"}));
        QCOMPARE(rig.window->acknowledgements().faults(QStringLiteral("db2")).size(), 1);

        // The History window lists the acknowledgement and its end as entries of their own.
        rig.window->showHistoryOf(QStringLiteral("db2"));
        monitor::ChangeListModel& listed = rig.window->historyWindow()->changes();
        QStringList entries;
        for (int row = 0; row < listed.rowCount(); ++row)
            entries << listed.data(listed.index(row, monitor::ChangeListModel::WhatColumn)).toString() + " | "
                    + listed.data(listed.index(row, monitor::ChangeListModel::ReasonColumn)).toString();
        // Newest first: the end, the change that ended it, the acknowledgement, the first checks.
        const qsizetype made = entries.indexOf(
            QStringLiteral("raid: degraded \u2192 acknowledged | acknowledged: new disk ordered <b>ticket</b>"));
        QVERIFY2(made == 2, qPrintable(entries.join('\n')));
        QVERIFY2(entries[0].startsWith(QStringLiteral("raid: acknowledged \u2192 ended | the state changed to "
                                                      "degraded: md0 rebuilding")),
                 qPrintable(entries.join('\n')));
        QVERIFY2(entries[1].startsWith(QStringLiteral("raid: degraded \u2192 degraded")), qPrintable(entries[1]));
        rig.window->historyWindow()->close();
    }

    // The acknowledgement in the history file holds after a restart: the start's alerts leave
    // the acknowledged fault out and tell the others, and its cell shows it at once.
    void anAcknowledgementSurvivesARestart()
    {
        QTemporaryDir calls;
        Rig rig;
        SshServerSetup degraded;
        degraded.mdstat = QByteArray(testsupport::kDegradedMdstat);
        SshServerSetup backupFailed;
        backupFailed.backupReport = QByteArray("1\n");
        QVERIFY(rig.ssh.start(QList<SshServerSetup>{degraded, backupFailed}));
        const QString mdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
        rig.add(QStringLiteral("db2"), 0, mdstat);
        rig.add(QStringLiteral("web1"), 1, mdstat);
        rig.store.settings.alerts.alertCommand = testsupport::alertCommandRecorder(calls.path());
        rig.historyFile = QDir(rig.store.path()).filePath(QStringLiteral("data/history.sqlite"));
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        acknowledge(rig, 1, QStringLiteral("waiting for a disk"));
        QCOMPARE(rig.grid().backColor(1, Column::Raid), monitor::cell::kAcknowledged);
        QCOMPARE(alertCalls(rig, calls.path()),
                 (QStringList{"db2 raid degraded unknown", "web1 backup failed unknown"}));

        rig.recorder.reset();
        rig.window.reset();
        for (const QString& name : QDir(calls.path()).entryList({QStringLiteral("call.*")}, QDir::Files))
            QVERIFY(QFile::remove(QDir(calls.path()).filePath(name)));
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));
        QCOMPARE(alertCalls(rig, calls.path()), QStringList{QStringLiteral("web1 backup failed unknown")});
        QCOMPARE(rig.grid().backColor(1, Column::Raid), monitor::cell::kAcknowledged);
        QVERIFY2(tooltip(rig, 1, Column::Raid).startsWith(QStringLiteral("acknowledged: waiting for a disk\n")),
                 qPrintable(tooltip(rig, 1, Column::Raid)));
        QCOMPARE(monitor::summarizeGrid(*rig.grid().model()).toolTip,
                 QStringLiteral("2 servers: web1 backup failed, db2 RAID degraded (acknowledged)"));

        // The mirror rebuilt: the acknowledgement ends, and the recovery is told.
        rig.ssh.setup(0).mdstat = QByteArray(testsupport::kDefaultMdstat);
        QVERIFY(refreshAndWait(rig));
        QCOMPARE(rig.grid().backColor(1, Column::Raid), monitor::cell::kWhite);
        QCOMPARE(alertCalls(rig, calls.path()),
                 (QStringList{"db2 raid matches degraded", "web1 backup failed unknown"}));
        QVERIFY(!rig.window->acknowledgements().comment(QStringLiteral("db2"), alerts::Aspect::Raid));
    }

    // Without a usable history file an acknowledgement holds for the run, and the first dialog
    // says so, with why; the next does not repeat it. A server with several faults lets the
    // user choose which one.
    void withoutAUsableHistoryFileTheDialogSaysSoOnce_data()
    {
        QTest::addColumn<bool>("unusable");
        QTest::addColumn<QString>("why");
        QTest::newRow("no history file") << false << "No history file is kept.";
        QTest::newRow("a folder that others can write") << true << "is one that others can write";
    }
    void withoutAUsableHistoryFileTheDialogSaysSoOnce()
    {
        QFETCH(bool, unusable);
        QFETCH(QString, why);
        Rig rig;
        SshServerSetup twoFaults;
        twoFaults.mdstat = QByteArray(testsupport::kDegradedMdstat);
        twoFaults.backupReport = QByteArray("1\n");
        QVERIFY(rig.ssh.start(twoFaults) >= 0);
        rig.addUnreachable(QStringLiteral("gone"), 1);
        rig.add(QStringLiteral("db2"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        QStringList reported;
        rig.report = [&](const QString& line) { reported << line; };
        if (unusable) {
            const QString open = QDir(rig.store.path()).filePath(QStringLiteral("open"));
            QVERIFY(QDir().mkpath(open));
            QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
            rig.historyFile = QDir(open).filePath(QStringLiteral("history.sqlite"));
        }
        rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kCycleMs));

        QStringList notices;
        QStringList choices;
        QStringList keys;
        bool listShown = false;
        answerDialog([&](monitor::AcknowledgeDialog* dialog) {
            notices << (dialog->noticeLabel()->isVisible() ? dialog->noticeLabel()->text() : QString());
            dialog->acknowledgeButton()->click();
        });
        rig.window->acknowledgeFault(1);
        QVERIFY(rig.window->acknowledgements().comment(QStringLiteral("gone"), alerts::Aspect::Status));
        QCOMPARE(rig.grid().backColor(1, Column::Status), monitor::cell::kAcknowledged);
        QCOMPARE(tooltip(rig, 1, Column::Status).section(QLatin1Char('\n'), 0, 0), QStringLiteral("acknowledged"));

        answerDialog([&](monitor::AcknowledgeDialog* dialog) {
            notices << (dialog->noticeLabel()->isVisible() ? dialog->noticeLabel()->text() : QString());
            listShown = dialog->faultBox()->isVisible();
            for (int i = 0; i < dialog->faultBox()->count(); ++i)
                choices << dialog->faultBox()->itemText(i).section(QLatin1Char(':'), 0, 0);
            for (const QString& caption : {dialog->acknowledgeButton()->text(), dialog->cancelButton()->text()})
                keys << caption.section(QLatin1Char('&'), 1).left(1).toLower();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->isVisible() && label->text().contains(QLatin1Char('&')) && label->buddy())
                    keys << label->text().section(QLatin1Char('&'), 1).left(1).toLower();
            dialog->faultBox()->setCurrentIndex(1);
            dialog->commentBox()->setText(QStringLiteral("  restore tested by hand  "));
            dialog->acknowledgeButton()->click();
        });
        rig.window->acknowledgeFault(2);
        QVERIFY(listShown);
        // Every access key once in the dialog.
        QCOMPARE(keys.size(), 4);
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), 4);
        QCOMPARE(choices, (QStringList{"RAID degraded", "backup failed"}));
        QCOMPARE(notices.size(), 2);
        QVERIFY2(notices[0].contains(why) && notices[0].endsWith(" Acknowledgements hold only until the monitor ends."),
                 qPrintable(notices[0]));
        QCOMPARE(notices[1], QString());
        QCOMPARE(rig.window->acknowledgements().comment(QStringLiteral("db2"), alerts::Aspect::Backup),
                 std::optional<QString>(QStringLiteral("restore tested by hand")));
        QVERIFY(!rig.window->acknowledgements().comment(QStringLiteral("db2"), alerts::Aspect::Raid));
        QCOMPARE(rig.grid().backColor(2, Column::Backup), monitor::cell::kAcknowledged);
        QCOMPARE(rig.grid().backColor(2, Column::Raid), monitor::cell::kRed);

        // Still held back at the next cycle, by the memory alone.
        QVERIFY(refreshAndWait(rig));
        QCOMPARE(rig.grid().backColor(2, Column::Backup), monitor::cell::kAcknowledged);
        QCOMPARE(monitor::summarizeGrid(*rig.grid().model()).toolTip,
                 QStringLiteral("2 servers: db2 RAID degraded, backup failed (acknowledged), gone offline "
                                "(acknowledged)"));
    }
};

QTEST_MAIN(TestAcknowledging)
#include "tst_acknowledging.moc"
