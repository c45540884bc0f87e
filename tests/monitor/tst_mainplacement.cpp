// The monitor window's place: the size and position the user gave it come back with the next
// window (a restart), a malformed state file is ignored, and a maximized window's columns share
// its extra width instead of leaving it empty.

#include "monitor/HistoryWindow.h"
#include "monitor/MainWindow.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TestStore.h"
#include "ui/WindowPlacement.h"

#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quorrin;
using monitor::Column;

namespace {

// The window and the probe starter it is given; the window goes first.
struct OpenWindow {
    // Members are destroyed in reverse order of declaration, so the starter must stay above the
    // window, which is built with a reference to it.
    std::unique_ptr<testsupport::RealProbeStarter> starter;
    std::unique_ptr<monitor::Main> window;
    monitor::Main* operator->() const { return window.get(); }
    monitor::Main& operator*() const { return *window; }
    explicit operator bool() const { return window != nullptr; }
    monitor::Main* get() const { return window.get(); }
    // Destroys the window alone; the starter lives on until the whole struct goes. Afterwards the
    // bool conversion gives false.
    void reset() { window.reset(); }
};

// Builds a monitor window on the store and shows it. The result is empty if the window never
// became exposed, so callers check it before using the arrow operator, which would otherwise yield
// null.
OpenWindow openWindow(testsupport::TestStore& store, const QString& stateFile)
{
    monitor::Main::Options options;
    // Both callbacks do nothing, so whatever the window asks for, no maintenance window opens and
    // the test process keeps running.
    options.openMaintenance = [](QWidget*) {};
    options.endProgram = [](int) {};
    options.windowStateFile = stateFile;
    OpenWindow opened;
    opened.starter = std::make_unique<testsupport::RealProbeStarter>(store.settings.programs);
    opened.window = std::make_unique<monitor::Main>(store.settings, *opened.starter, options);
    opened->show();
    // QVERIFY returns without a value and can't stand in a function that returns one, so failure
    // travels back as an empty window for the caller's own QVERIFY.
    if (!QTest::qWaitForWindowExposed(opened.get()))
        opened.reset();
    return opened;
}

QList<int> columnWidths(const QTableView* table)
{
    QList<int> widths;
    for (int column = 0; column < Column::Count; ++column)
        widths << table->columnWidth(column);
    return widths;
}

}  // namespace

// The tests share no state: each builds its own store and windows, and those that need a state
// file put it in a temporary directory of their own.
class TestMainPlacement : public QObject {
    Q_OBJECT

private slots:
    void sizeAndPositionComeBackAfterARestart()
    {
        testsupport::TestStore store;
        // Declared ahead of the windows, so it outlives every one of them.
        testsupport::RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("windows.json"));
        const QPoint position(40, 30);
        const QSize size(520, 400);
        {
            OpenWindow window = openWindow(store, stateFile);
            QVERIFY(window);
            // If the window already opened at the target size, the comparison after the restart
            // would pass without anything having been restored.
            QVERIFY(window->size() != size);
            window->move(position);
            window->resize(size);
            // The window system may apply a move or resize later than the call, so both are polled
            // before closing; otherwise an older geometry could be the one saved.
            QTRY_COMPARE(window->size(), size);
            QTRY_COMPARE(window->pos(), position);
            window->close();
        }
        QVERIFY(QFile::exists(stateFile));
        OpenWindow again = openWindow(store, stateFile);
        QVERIFY(again);
        QCOMPARE(again->size(), size);
        QCOMPARE(again->pos(), position);
        QVERIFY(!again->isMaximized());

        // Maximized when it was closed: maximized again, its normal size kept for later.
        again->showMaximized();
        QTRY_VERIFY(again->isMaximized());
        // No close() this time: the state must have reached the file by the time the window is
        // destroyed, as it is read back next.
        again.reset();
        const std::optional<ui::WindowState> kept = ui::readWindowState(stateFile, QStringLiteral("monitor"));
        QVERIFY(kept);
        QVERIFY(kept->maximized);
        // Still 520 x 400, the size set before the first close, and not the maximized one.
        QCOMPARE(kept->size, size);
        OpenWindow third = openWindow(store, stateFile);
        QVERIFY(third);
        QTRY_VERIFY(third->isMaximized());
    }

    void aMalformedStateFileIsIgnored()
    {
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("windows.json"));
        QFile file(stateFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Well-formed JSON in which only the width of -5 is unusable, so the whole entry has to be
        // rejected on a value and not on a parse error.
        file.write(R"({"monitor": {"x": 40, "y": 30, "width": -5, "height": 400, "maximized": false}})");
        file.close();
        OpenWindow window = openWindow(store, stateFile);
        QVERIFY(window);
        // The drawn size, centred on the screen and inside its available area.
        const QRect available = window->screen()->availableGeometry();
        QVERIFY(available.contains(window->frameGeometry()));
        QVERIFY(window->width() > 100 && window->height() > 100);
        QVERIFY(qAbs(window->frameGeometry().center().x() - available.center().x()) <= 8);
    }

    // The History window stands over the monitor window wherever that is, inside the screen.
    void historyOpensCentredOnTheMonitorWindow()
    {
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        OpenWindow window = openWindow(store, QString());
        QVERIFY(window);
        window->resize(600, 450);
        window->move(150, 100);
        // The offset below is measured from this window, so it must have arrived before the
        // History window is placed over it.
        QTRY_COMPARE(window->pos(), QPoint(150, 100));
        window->showHistory();
        monitor::HistoryWindow* history = window->historyWindow();
        QVERIFY(history);
        QVERIFY(QTest::qWaitForWindowExposed(history));
        const QPoint offset = history->frameGeometry().center() - window->frameGeometry().center();
        const QRect available = window->screen()->availableGeometry();
        QVERIFY(available.contains(history->frameGeometry()));
        // Centred, unless the screen's edge pushed it aside.
        if (history->frameGeometry().width() + 8 < available.width())
            QVERIFY2(qAbs(offset.x()) <= 8, qPrintable(QString::number(offset.x())));
        // Checked only where there is room to centre: a frame 700 high is tested on 768 available
        // pixels (740 < 768), one 740 high is not.
        if (history->frameGeometry().height() + 40 < available.height())
            QVERIFY2(qAbs(offset.y()) <= 20, qPrintable(QString::number(offset.y())));
        QVERIFY(history->frameGeometry().intersects(window->frameGeometry()));
        QVERIFY(history->pos() != QPoint(0, 0));
    }

    void columnsShareTheWidthOfAMaximizedWindow()
    {
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        OpenWindow window = openWindow(store, QString());
        QVERIFY(window);
        QTableView* table = window->grid().table();
        const QList<int> drawn = columnWidths(table);
        int drawnTotal = 0;
        for (int width : drawn)
            drawnTotal += width;
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY(table->viewport()->width() > drawnTotal + 100);
        // The columns together fill the viewport exactly, leaving neither an empty strip nor
        // anything to scroll to.
        QTRY_COMPARE(table->horizontalHeader()->length(), table->viewport()->width());
        const QList<int> shared = columnWidths(table);
        const int extra = table->viewport()->width() - drawnTotal;
        for (int column = 0; column < Column::Count; ++column) {
            // Each column grew by its share of the extra width, within rounding.
            const int expected = drawn[column] + extra * drawn[column] / drawnTotal;
            // With drawn widths totalling 500 and 250 extra pixels, a column drawn at 100 should
            // reach 100 + 250 * 100 / 500 = 150. Multiplying first keeps the integer division from
            // losing more than a fraction of a pixel; the tolerance of one pixel per column leaves
            // room for where the rounding remainder goes.
            QVERIFY2(
                qAbs(shared[column] - expected) <= Column::Count,
                qPrintable(QStringLiteral("column %1: %2, expected %3").arg(column).arg(shared[column]).arg(expected)));
        }
        // Back to its normal size: the columns narrow again, never below their drawn widths.
        window->showNormal();
        QTRY_VERIFY(!window->isMaximized());
        // The columns may be laid out again only after the window state has changed, so wait for
        // their widths to move before reading them.
        QTRY_VERIFY(columnWidths(table) != shared);
        const QList<int> normal = columnWidths(table);
        for (int column = 0; column < Column::Count; ++column)
            QVERIFY(normal[column] >= drawn[column] && normal[column] < shared[column]);
    }
};

QTEST_MAIN(TestMainPlacement)
#include "tst_mainplacement.moc"
