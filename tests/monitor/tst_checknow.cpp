// The row menu's Check now: one server checked at once by keyboard, through the window's probe
// starter, its cells, its history and its alerts written as a cycle writes them and no other
// server probed; greyed out while a cycle or that check runs; a cycle that falls due meanwhile
// runs after it. Over the scripted probe starter (FakeMonitorRig).

#include "check/ProbeParser.h"
#include "monitor/GridActions.h"
#include "monitor/MainWindow.h"
#include "monitor/RowMenu.h"
#include "support/MonitorRig.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace quorrin;
using monitor::Column;
using testsupport::SshServerSetup;

namespace {

using FakeRig = testsupport::FakeMonitorRig;
constexpr int kCycleTimeoutMs = 60000;
const QString kMdstat = QString::fromLatin1(testsupport::kDefaultMdstat);

// Two servers with their baselines, the first cycle over.
bool openWithTwoServers(FakeRig& rig, const QList<SshServerSetup>& setups)
{
    if (!rig.ssh.start(setups))
        return false;
    rig.add(QStringLiteral("web1"), 0, kMdstat);
    rig.add(QStringLiteral("db2"), 1, kMdstat);
    rig.open();
    QApplication::setActiveWindow(rig.window.get());
    // The first cycle ends, or hangs at the second server.
    return QTest::qWaitForWindowActive(rig.window.get())
        && QTest::qWaitFor([&] { return rig.idle() || rig.probing(2)(); }, 20000);
}

// As a user does after a menu: back to the monitor window, the grid focused.
void focusGrid(FakeRig& rig)
{
    rig.window->activateWindow();
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    rig.grid().table()->setFocus(Qt::OtherFocusReason);
}

// The grid has the focus, on the cell, as a user leaves it.
void focusCell(FakeRig& rig, int row, int column)
{
    focusGrid(rig);
    QTableView* table = rig.grid().table();
    table->setCurrentIndex(table->model()->index(row - 1, column));
}

void press(const QKeySequence& key)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key[0].key(), key[0].keyboardModifiers());
}

// Runs the answer on the row menu once it is shown, while the menu's own loop runs.
void answerMenu(monitor::RowMenu* rowMenu, const std::function<void(QMenu*)>& answer)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(rowMenu, &monitor::RowMenu::aboutToShow, rowMenu, [connection, answer](QMenu* menu) {
        QObject::disconnect(*connection);
        QTimer::singleShot(0, menu, [menu, answer] { answer(menu); });
    });
}

// The menu of the current row opened by Shift+F10: whether Check now is enabled in it; it is
// chosen by its access key, and the menu closed if that left it open.
bool chooseCheckNow(FakeRig& rig, const QKeySequence& opener = QKeySequence(Qt::SHIFT | Qt::Key_F10))
{
    bool enabled = false;
    bool shown = false;
    answerMenu(rig.window->rowMenu(), [&](QMenu* menu) {
        shown = true;
        const QAction* first = menu->actions().value(0);
        enabled = first && first->text() == QLatin1String("&Check now") && first->isEnabled();
        QTest::keyClick(menu, 'c');
        if (menu->isVisible())
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    focusGrid(rig);
    press(opener);
    return shown && enabled;
}

}  // namespace

class TestCheckNow : public QObject {
    Q_OBJECT

private slots:
    void checksTheRowsServerAlone_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Enter, then Check now") << QStringLiteral("Return");
        QTest::newRow("Shift+F10, then Check now") << QStringLiteral("Shift+F10");
        QTest::newRow("its shortcut") << QStringLiteral("Ctrl+N");
    }

    // The second server's array has lost a disk since the cycle: Check now on its row shows it
    // at once, in its cells, its history and its alert; the first server is not probed, no cycle
    // is recorded, and the current cell and the focus stay where the user put them.
    void checksTheRowsServerAlone()
    {
        QFETCH(QString, key);
        FakeRig rig;
        QVERIFY(openWithTwoServers(rig, {SshServerSetup(), SshServerSetup()}));
        QTRY_VERIFY(rig.idle());
        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("Clean"));
        QCOMPARE(rig.window->history().state(QStringLiteral("db2"), QStringLiteral("raid"))->state,
                 QStringLiteral("matches"));
        const QDateTime lastCycle = rig.window->cycle().lastEnded();
        const qsizetype cyclesBefore = rig.window->history().read(QDateTime()).cycles.size();
        const int firstLogins = rig.ssh.logins(0);
        const int secondLogins = rig.ssh.logins(1);
        rig.ssh.setup(1).mdstat = QByteArray(testsupport::kDegradedMdstat);
        QVERIFY(rig.ssh.setUptime(1, "190000.5"));
        rig.recorder->writes.clear();

        focusCell(rig, 2, Column::Backup);
        if (key == QLatin1String("Ctrl+N")) {
            press(QKeySequence(key));
        } else {
            QVERIFY(chooseCheckNow(rig, QKeySequence(key)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);

        QCOMPARE(rig.ssh.logins(1), secondLogins + 1);
        QCOMPARE(rig.ssh.logins(0), firstLogins);
        QCOMPARE(rig.grid().textMatrix(2, Column::Raid), QStringLiteral("DIRTY!!!"));
        QCOMPARE(rig.grid().textMatrix(2, Column::Uptime), check::FormatUptime(QStringLiteral("190000")));
        QVERIFY(rig.grid().textMatrix(1, Column::Uptime) != rig.grid().textMatrix(2, Column::Uptime));
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("Online"));
        // It showed ">Pending..." while its probe ran; the other row got no write.
        QVERIFY(rig.recorder->cell(2, Column::Status).contains(QStringLiteral(">Pending...")));
        QVERIFY(rig.recorder->cell(1, Column::Status).isEmpty());
        QVERIFY(rig.recorder->cell(1, Column::Raid).isEmpty());
        QCOMPARE(rig.window->history().state(QStringLiteral("db2"), QStringLiteral("raid"))->state,
                 QStringLiteral("degraded"));
        QCOMPARE(rig.window->history().read(QDateTime()).cycles.size(), cyclesBefore);
        QCOMPARE(rig.window->cycle().lastEnded(), lastCycle);
        QCOMPARE(rig.window->grid().currentRow(), 2);
        QCOMPARE(rig.window->grid().currentColumn(), int(Column::Backup));
        // (The window itself is active again once the menu has gone, which the offscreen
        // platform leaves to the window manager.)
        QCOMPARE(rig.window->focusWidget(), rig.grid().table());
    }

    // During a cycle Check now is greyed out in every row's menu and its shortcut starts nothing;
    // during one row's check as well, which Skip ends as it ends a cycle's probe.
    void greyedOutWhileACycleOrTheCheckRuns()
    {
        FakeRig rig;
        QVERIFY(openWithTwoServers(rig, {SshServerSetup(), SshServerSetup()}));
        QTRY_VERIFY(rig.idle());
        focusCell(rig, 1, Column::Server);
        QVERIFY(chooseCheckNow(rig));  // enabled between cycles
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);

        // A cycle that hangs at the second server.
        rig.ssh.setup(1) = testsupport::hangsBeforePrinting();
        rig.window->refreshButton()->click();
        QTRY_VERIFY(rig.probing(2)());
        const qsizetype started = rig.ssh.starter().requests().size();
        focusCell(rig, 1, Column::Server);
        QVERIFY(!chooseCheckNow(rig));
        focusGrid(rig);
        press(QKeySequence(Qt::CTRL | Qt::Key_N));
        QTest::qWait(50);
        QCOMPARE(rig.ssh.starter().requests().size(), started);
        rig.window->skipButton()->click();
        QTRY_VERIFY(rig.idle());

        // One row's check of the hanging server: a check like a cycle's, with its own progress.
        focusCell(rig, 2, Column::Status);
        QVERIFY(chooseCheckNow(rig));
        QTRY_VERIFY(rig.probing(2)());
        QVERIFY(rig.window->control().Checking());
        QVERIFY(!rig.window->refreshButton()->isEnabled());
        QVERIFY(rig.window->skipButton()->isEnabled());
        QCOMPARE(rig.window->cycle().checkedRow(), 2);
        QVERIFY2(rig.window->progress().text().startsWith(QLatin1String("checking 2 of 2: db2")),
                 qPrintable(rig.window->progress().text()));
        QVERIFY(!chooseCheckNow(rig));
        focusCell(rig, 1, Column::Status);
        QVERIFY(!chooseCheckNow(rig));
        QCOMPARE(rig.ssh.starter().requests().size(), started + 1);
        rig.window->skipButton()->click();
        QTRY_VERIFY(rig.idle());
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("!!!Offline!!!"));
        QCOMPARE(rig.ssh.starter().skipped(), 2);
    }

    // The five-minute cycle that falls due during one row's check is not lost: it runs when the
    // check has ended.
    void aCycleDueDuringTheCheckRunsAfterIt()
    {
        FakeRig rig;
        QVERIFY(openWithTwoServers(rig, {SshServerSetup(), testsupport::hangsBeforePrinting()}));
        QTRY_VERIFY(rig.probing(2)());
        rig.window->skipButton()->click();  // the first cycle hangs at the second server
        QTRY_VERIFY(rig.idle());
        rig.window->timer()->stop();  // the ticks come from the test
        const QDateTime firstCycle = rig.window->cycle().lastEnded();
        focusCell(rig, 2, Column::Server);
        QVERIFY(chooseCheckNow(rig));
        QTRY_VERIFY(rig.probing(2)());
        while (rig.window->TimerTicks() < 4)
            rig.window->Timer1_Timer();
        const qsizetype started = rig.ssh.starter().requests().size();
        rig.window->Timer1_Timer();  // due now, while the check runs
        QCOMPARE(rig.ssh.starter().requests().size(), started);
        rig.ssh.setup(1) = SshServerSetup();
        rig.window->skipButton()->click();
        // The cycle over both servers follows.
        QTRY_COMPARE(rig.ssh.starter().requests().size(), started + 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(2, Column::Status), QStringLiteral("Online"));
        QVERIFY(rig.window->cycle().lastEnded() > firstCycle);
    }
};

QTEST_MAIN(TestCheckNow)
#include "tst_checknow.moc"
