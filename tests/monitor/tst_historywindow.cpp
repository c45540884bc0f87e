// The History window on Qt's offscreen platform, opened on a prepared history file: the strips and
// percentages of each server, their descriptions for screen readers, the list filtered by server
// and aspect, the CSV written; and the window opened from the grid's context menu. The window's
// picture is written to the build folder for the README.

#include "history/History.h"
#include "monitor/HistoryWindow.h"
#include "monitor/MainWindow.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

using namespace quorrin;
using monitor::AvailabilityModel;
using monitor::ChangeListModel;

namespace {

// Builds a history file with known times of outages and checks, then compares what the History
// window derives from it with strips, shares, texts and CSV lines worked out by hand. prepare()
// writes the file, and initTestCase() opens one window on it that the tests share, together with
// the moment m_now from which every age is counted. The filters are left as the last test set
// them, so each test that reads the list first sets its own. The context menu test uses a monitor
// window of its own on a copy of the file.
constexpr qint64 kHour = 3600;

// "W", "B" and "-" for the slots of a strip.
QString cells(const history::Strip& strip)
{
    QString text;
    // One letter per slot, oldest first, so a failed comparison shows where a strip differs. Any
    // health other than Well and Bad comes out as "-".
    for (const history::Health health : strip.cells)
        text += health == history::Health::Well ? QLatin1Char('W')
            : health == history::Health::Bad    ? QLatin1Char('B')
                                                : QLatin1Char('-');
    return text;
}

// The defaults describe a good state without a reason, so only the faults and the status lines
// below spell out more.
history::Seen seen(const char* state, bool bad = false, const char* reason = "")
{
    return {QLatin1String(state), bad, QLatin1String(reason)};
}

// The history of three servers up to now: checked for the last 18 hours and for two hours three
// days ago; web1 offline from 6 to 3 hours ago, db2's RAID differing for the last hour, new3
// seen first 2 hours ago.
void prepare(const QString& file, const QDateTime& now)
{
    // This History is local: it is gone when prepare() returns, before initTestCase() opens the
    // same file again.
    history::History history({file, 90, {}});
    // Hours before now as a moment: ago(6) is now minus 21600 seconds.
    const auto ago = [&](double hours) { return now.addSecs(qint64(-hours * double(kHour))); };
    // The order of these six calls shows in the tests. They all carry the same time, and the
    // newest-first list gives such ties in reverse, from "db2 backup" down to "web1 status".
    for (const char* domain : {"web1", "db2"}) {
        history.observe(domain, "status", seen("online", false, "the server answered"), ago(72));
        history.observe(domain, "raid", seen("matches"), ago(72));
        history.observe(domain, "backup", seen("succeeded"), ago(72));
    }
    // The comma and the quotes in this reason are there for the CSV test, where the field must be
    // quoted and its quotes doubled.
    history.observe("web1", "status", seen("offline", true, "connection refused, said \"no\""), ago(6));
    history.observe("web1", "status", seen("online", false, "the server answered"), ago(3));
    history.observe("db2", "raid", seen("differs", true, "the RAID status differs from the accepted baseline"), ago(1));
    // new3 gets no other aspect and is not among the servers handed to reload(), so it can reach
    // the window only through the history.
    history.observe("new3", "status", seen("online", false, "the server answered"), ago(2));
    // 24 cycles of one minute, one every 300 seconds, cover 7200 seconds: the two hours from 72 to
    // 70 hours ago.
    for (int k = 0; k < 24; ++k)
        history.recordCycle(ago(72).addSecs(qint64(300) * k), ago(72).addSecs(qint64(300) * k + 60));
    // 216 cycles at 300 seconds make 64800 seconds, which is 18 hours; the last begins five
    // minutes before now. The four minutes between two cycles must not show as unchecked time.
    for (int k = 0; k < 216; ++k)
        history.recordCycle(ago(18).addSecs(qint64(300) * k), ago(18).addSecs(qint64(300) * k + 60));
}

// Each listed change as "domain aspect", in the model's order, so that one comparison covers both
// the content and the sorting.
QStringList shownServers(const ChangeListModel& model)
{
    QStringList servers;
    for (int row = 0; row < model.rowCount(); ++row)
        servers << model.change(row).domain + QLatin1Char(' ') + model.change(row).aspect;
    return servers;
}

}  // namespace

// Members are destroyed in reverse order of declaration: the window goes before the history it was
// built on, and the temporary folder is removed last, after the file in it is closed.
class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots, which then run in the order declared here;
    // each slot ending in _data supplies the rows for the one named like it.
    void initTestCase();
    void stripsAndPercentages_data();
    void stripsAndPercentages();
    void stripsAreDescribedForScreenReaders();
    void theListIsFiltered_data();
    void theListIsFiltered();
    void theCsvHoldsTheListedChanges();
    void theGridsContextMenuOpensItForOneServer();

private:
    QTemporaryDir m_dir;
    QString m_file;
    QDateTime m_now;
    std::unique_ptr<history::History> m_history;
    std::unique_ptr<monitor::HistoryWindow> m_window;
};

void TestHistoryWindow::initTestCase()
{
    m_file = m_dir.filePath(QStringLiteral("history.sqlite"));
    // Taken once and kept: the file, the window and the expected texts must count from the same
    // moment, or slots and clock times would shift against each other.
    m_now = QDateTime::currentDateTime();
    prepare(m_file, m_now);
    m_history = std::make_unique<history::History>(history::History::Options{m_file, 90, {}});
    m_window = std::make_unique<monitor::HistoryWindow>(*m_history);
    // db2 comes before web1 on purpose, the reverse of the order in which prepare() records them,
    // so the test can tell that the given order is kept.
    m_window->reload({QStringLiteral("db2"), QStringLiteral("web1")}, m_now);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The picture of the README.
    m_window->grab().save(QStringLiteral(QUORRIN_BINARY_DIR "/tests/history-window.png"));
}

void TestHistoryWindow::stripsAndPercentages_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("domain");
    // A day has 96 slots of 15 minutes. For web1, 24 are unchecked (6 hours), 48 well (12 hours),
    // 12 bad (3 hours) and 12 well again.
    QTest::addColumn<QString>("day");
    // The share counts checked time only: web1 was well for 15 of 18 hours, 83.3 %, and db2 for 17
    // of 18, 94.4 %.
    QTest::addColumn<QString>("dayShare");
    // The two hours three days ago join in here: web1 has 17 of 20 hours, 85.0 %, and db2 19 of
    // 20, 95.0 %. new3 counts from its first sighting, so it keeps 100 %.
    QTest::addColumn<QString>("weekShare");
    // The grid's servers in its order, then those only the history knows.
    QTest::newRow("web1: offline for 3 of the 18 hours checked")
        << 1 << "web1" << QString(24, '-') + QString(48, 'W') + QString(12, 'B') + QString(12, 'W') << "83.3 %"
        << "85.0 %";
    QTest::newRow("db2: RAID differs for the last hour")
        << 0 << "db2" << QString(24, '-') + QString(68, 'W') + QString(4, 'B') << "94.4 %"
        << "95.0 %";
    QTest::newRow("new3: seen 2 hours ago, well since") << 2 << "new3" << QString(88, '-') + QString(8, 'W') << "100 %"
                                                        << "100 %";
}

void TestHistoryWindow::stripsAndPercentages()
{
    QFETCH(int, row);
    QFETCH(QString, domain);
    QFETCH(QString, day);
    QFETCH(QString, dayShare);
    QFETCH(QString, weekShare);
    const AvailabilityModel& model = m_window->availability();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.row(row).domain, domain);
    QCOMPARE(cells(model.row(row).day), day);
    QCOMPARE(model.index(row, AvailabilityModel::DayShare).data().toString(), dayShare);
    QCOMPARE(model.index(row, AvailabilityModel::WeekShare).data().toString(), weekShare);
    // The week: grey but for the two checked hours three days ago and the last 18.
    const QString week = cells(model.row(row).week);
    // One cell per hour, 7 times 24.
    QCOMPARE(week.size(), 168);
    // The two early hours colour three cells, not two, which leaves 147 grey for web1 and db2.
    // new3 was unknown then and has only its last two hours coloured.
    QCOMPARE(week.count(QLatin1Char('-')), domain == QLatin1String("new3") ? 166 : 168 - 18 - 3);
}

void TestHistoryWindow::stripsAreDescribedForScreenReaders()
{
    const AvailabilityModel& model = m_window->availability();
    // Clock times are derived from m_now in the format the descriptions use, so the test holds at
    // whatever hour it runs.
    const auto hhmm = [&](qint64 hours) { return m_now.addSecs(-hours * kHour).toString(QStringLiteral("HH:mm")); };
    // The text names the bad span before the unchecked one, although the unchecked one is earlier.
    // Neighbouring slots are merged: web1's 12 bad slots read as one span.
    QCOMPARE(model.index(1, AvailabilityModel::DayStrip).data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("last 24 hours: 83.3 % available; bad %1 to %2; not checked %3 to %4")
                 .arg(hhmm(6), hhmm(3), hhmm(24), hhmm(18)));
    QCOMPARE(model.index(1, AvailabilityModel::DayStrip).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("web1, last 24 hours"));
    // Only the beginning is compared; the spans that follow are left open.
    QVERIFY(model.index(1, AvailabilityModel::WeekStrip)
                .data(Qt::AccessibleDescriptionRole)
                .toString()
                .startsWith(QStringLiteral("last 7 days: 85.0 % available; bad ")));
    QCOMPARE(m_window->strips()->model(), &model);
}

void TestHistoryWindow::theListIsFiltered_data()
{
    // An empty domain or aspect stands for no restriction and is looked up in the boxes as the
    // data of an entry.
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QStringList>("shown");  // newest first
    QTest::newRow("everything") << ""
                                << ""
                                << QStringList{"db2 raid", "new3 status", "web1 status", "web1 status", "db2 backup",
                                               "db2 raid", "db2 status",  "web1 backup", "web1 raid",   "web1 status"};
    QTest::newRow("one server") << "web1"
                                << ""
                                << QStringList{"web1 status", "web1 status", "web1 backup", "web1 raid", "web1 status"};
    QTest::newRow("one aspect") << ""
                                << "raid" << QStringList{"db2 raid", "db2 raid", "web1 raid"};
    QTest::newRow("both") << "db2"
                          << "raid" << QStringList{"db2 raid", "db2 raid"};
    // The aspect must be offered in the box even though the prepared history has no change of it;
    // the list is then empty.
    QTest::newRow("an aspect without changes") << ""
                                               << "uptime" << QStringList{};
    QTest::newRow("the servers' health") << ""
                                         << "health" << QStringList{};
}

void TestHistoryWindow::theListIsFiltered()
{
    QFETCH(QString, domain);
    QFETCH(QString, aspect);
    QFETCH(QStringList, shown);
    // Chosen in the window's boxes, as the user would.
    m_window->serverFilter()->setCurrentIndex(m_window->serverFilter()->findData(domain));
    // findData() gives -1 for an unknown value, and setting that index would merely clear the box,
    // so a missing entry is caught here first.
    QVERIFY(m_window->aspectFilter()->findData(aspect) >= 0);
    m_window->aspectFilter()->setCurrentIndex(m_window->aspectFilter()->findData(aspect));
    QCOMPARE(shownServers(m_window->changes()), shown);
    // The view must show as many rows as the model behind changes(), not just the model be right.
    QCOMPARE(m_window->changeList()->model()->rowCount(), shown.size());
    if (domain == QLatin1String("web1")) {
        const QModelIndex newest = m_window->changes().index(0, ChangeListModel::WhatColumn);
        QCOMPARE(newest.data().toString(), QStringLiteral("status: offline \u2192 online"));
        // Row 4 is the oldest of web1's five changes. It has no old state, so the text says "first
        // checked" in place of an arrow.
        QCOMPARE(m_window->changes().index(4, ChangeListModel::WhatColumn).data().toString(),
                 QStringLiteral("status: first checked, online"));
    }
}

void TestHistoryWindow::theCsvHoldsTheListedChanges()
{
    m_window->filter(QStringLiteral("web1"), QStringLiteral("status"));
    const QString path = m_dir.filePath(QStringLiteral("web1.csv"));
    // exportCsv() returns the problem as text; an empty string means the file was written.
    QCOMPARE(m_window->exportCsv(path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto time = [&](qint64 hours) {
        return m_now.addSecs(-hours * kHour).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // The file runs oldest first, unlike the list in the window. The first sighting leaves the old
    // state empty, and the final empty string in the join gives the last line its line break too.
    QCOMPARE(file.readAll(),
             (QStringList{"time,server,aspect,old state,new state,reason",
                          time(72) + ",web1,status,,online,the server answered",
                          time(6) + ",web1,status,online,offline,\"connection refused, said \"\"no\"\"\"",
                          time(3) + ",web1,status,offline,online,the server answered", ""}
                  .join(QStringLiteral("\r\n"))
                  .toUtf8()));
    // Closed before the next export writes to the same path, then opened again to read the new
    // content from its start.
    file.close();
    m_window->filter(QStringLiteral("db2"), QStringLiteral("raid"));
    QCOMPARE(m_window->exportCsv(path), QString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(
        file.readAll().endsWith(",db2,raid,matches,differs,the RAID status differs from the accepted baseline\r\n"));
    // The folders do not exist, so writing must fail and the returned text must say so.
    const QString problem = m_window->exportCsv(m_dir.filePath(QStringLiteral("no/such/folder/x.csv")));
    QVERIFY2(problem.startsWith(QStringLiteral("The changes could not be written to ")), qPrintable(problem));
}

void TestHistoryWindow::theGridsContextMenuOpensItForOneServer()
{
    testsupport::TestStore store;
    testsupport::RecordingMessageBoxes boxes;
    store.addServer(QStringLiteral("web1"), QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("pw"));
    store.addServer(QStringLiteral("db2"), QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("pw"));
    store.settings.programs.plinkProgram = testsupport::silentClient();  // every probe gives no answer at once
    monitor::Main::Options options;
    options.endProgram = [](int) {};
    options.historyFile = m_dir.filePath(QStringLiteral("main-history.sqlite"));
    // The monitor window records its own checks, so it gets a copy; the prepared file stays as the
    // shared window knows it.
    QVERIFY(QFile::copy(m_file, options.historyFile));
    // Declared before the window that uses it, so it is destroyed after it.
    testsupport::RealProbeStarter starter(store.settings.programs);
    monitor::Main window(store.settings, starter, options);
    window.show();
    // Three grid rows are the heading and the two servers; the table's model leaves the heading
    // out, so web1 is its row 0.
    QTRY_VERIFY_WITH_TIMEOUT(!window.control().Checking() && window.grid().rows() == 3, 30000);
    QVERIFY(!window.historyWindow());

    QTableView* grid = window.grid().table();
    const QPoint web1 = grid->visualRect(grid->model()->index(0, 0)).center();
    bool chosen = false;
    // The menu runs its own event loop, and the emit below returns only once it has closed. The
    // answer is therefore queued beforehand and runs inside that loop.
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failure here leaves only the lambda; chosen then stays false and the check after the
        // emit fails as well.
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        const auto entry = std::find_if(actions.cbegin(), actions.cend(), [](const QAction* action) {
            return action->text() == QLatin1String("&History of web1...");
        });
        chosen = entry != actions.cend();
        if (!chosen) {
            // Without closing the menu its loop would go on and the test would hang instead of
            // failing.
            menu->close();
            return;
        }
        menu->setActiveAction(*entry);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    emit grid->customContextMenuRequested(web1);
    QVERIFY(chosen);
    monitor::HistoryWindow* history = window.historyWindow();
    QVERIFY(history);
    QVERIFY(history->isVisible());
    QCOMPARE(history->serverFilter()->currentData().toString(), QStringLiteral("web1"));
    QCOMPARE(history->changes().change(0).domain, QStringLiteral("web1"));
    // The grid's servers first, in its order, then the one only the history knows.
    QCOMPARE(history->availability().row(0).domain, QStringLiteral("web1"));
    QCOMPARE(history->availability().row(1).domain, QStringLiteral("db2"));
    QCOMPARE(history->availability().row(2).domain, QStringLiteral("new3"));

    // From elsewhere (the tray's menu): every server, the same window.
    QMetaObject::invokeMethod(&window, "showHistory");
    // The window is reused, not opened a second time, and the earlier restriction to web1 must be
    // lifted: db2's change is listed again.
    QCOMPARE(window.historyWindow(), history);
    QCOMPARE(history->serverFilter()->currentData().toString(), QString());
    QVERIFY(shownServers(history->changes()).contains(QStringLiteral("db2 raid")));
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
