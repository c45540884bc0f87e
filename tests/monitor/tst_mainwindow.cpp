// The monitor window: its controls, the grid rebuilt from the store on activation, and resizing.

#include "monitor/MainWindow.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"
#include "ui/Twips.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace quorrin;
using monitor::Column;

namespace {

// Options for a window whose maintenance window and program end are the test's own.
monitor::Main::Options testOptions(int* ended = nullptr)
{
    monitor::Main::Options options;
    // An empty function keeps these tests clear of the real maintenance window; the one test that
    // wants it builds its own options and leaves this one unset.
    options.openMaintenance = [](QWidget*) {};
    // The lambda keeps a copy of the pointer, so the test's counter must outlive the window. With
    // null the call is swallowed uncounted.
    options.endProgram = [ended](int) {
        if (ended != nullptr)
            ++*ended;
    };
    return options;
}

// Every warning, critical and fatal message printed while it lives.
class WarningRecorder {
public:
    // The handler that was active is saved for the destructor to put back. The list is static and
    // outlives each recorder, so it is emptied here; otherwise messages from an earlier recorder
    // would count again.
    WarningRecorder() : m_previous(qInstallMessageHandler(&WarningRecorder::record)) { recordedMessages.clear(); }
    ~WarningRecorder() { qInstallMessageHandler(m_previous); }
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    QStringList recorded() const { return recordedMessages; }

private:
    // Qt takes a plain function pointer as message handler, with no room for an object, so this is
    // static and writes to a static list. Two recorders alive at once would share that list.
    // Nothing is passed on to the previous handler.
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            recordedMessages << message;
    }

    static inline QStringList recordedMessages;
    QtMessageHandler m_previous;
};

// The texts of the Server column from top to bottom. Row 0 holds the headers, so reading starts at
// row 1, and a grid with the header alone gives an empty list.
QStringList serverColumn(monitor::StatusGrid& grid)
{
    QStringList domains;
    for (int row = 1; row < grid.rows(); ++row)
        domains << grid.textMatrix(row, Column::Server);
    return domains;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:

    void controlsAfterLoad()
    {
        testsupport::TestStore store;
        QVERIFY(store.isValid());
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        QCOMPARE(window.windowTitle(), QStringLiteral("Quorrin Remote Server Monitor v0.3"));
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(window.refreshButton()->text(), QStringLiteral("&Refresh"));
        QCOMPARE(window.skipButton()->text(), QStringLiteral("&Skip"));
        QCOMPARE(window.menuButton()->text(), QStringLiteral("Server &Maintenance"));
        QVERIFY(!window.refreshButton()->isEnabled());
        QVERIFY(!window.skipButton()->isEnabled());
        QVERIFY(window.menuButton()->isEnabled());
        const ui::TwipsScale& scale = window.scale();
        QCOMPARE(scale.factor(), ui::TwipsScale::application().factor());
        QCOMPARE(window.refreshButton()->geometry(), scale.rect(120, 120, 1095, 375));
        QCOMPARE(window.menuButton()->geometry(), scale.rect(5040, 120, 1695, 375));
        auto* check = window.findChild<QCheckBox*>();
        QVERIFY(check != nullptr);
        QCOMPARE(check->text(), QStringLiteral("SMS Notifications"));
        QVERIFY(!check->isEnabled());
        QVERIFY(!check->isChecked());
        QCOMPARE(window.timer()->interval(), 60000);
        QVERIFY(window.timer()->isActive());
        monitor::StatusGrid& grid = window.grid();
        // The window as drawn, grown by the Health column right of Backup and the status line.
        QCOMPARE(window.size(),
                 scale.size(7470, 8265)
                     + QSize(grid.table()->columnWidth(Column::Health), window.statusLine()->height()));
        QCOMPARE(grid.rows(), 2);  // the header and one empty row until the first activation
        const QStringList headers{QStringLiteral("Server"), QStringLiteral("Status"), QStringLiteral("Uptime"),
                                  QStringLiteral("RAID"),   QStringLiteral("Backup"), QStringLiteral("Health")};
        for (int column = 0; column < Column::Count; ++column)
            QCOMPARE(grid.textMatrix(0, column), headers[column]);
        QTableView* table = grid.table();
        QCOMPARE(table->columnWidth(Column::Server), scale.fromTwips(2500));
        QCOMPARE(table->columnWidth(Column::Uptime), scale.fromTwips(1200));
        QCOMPARE(table->columnWidth(Column::Backup), scale.fromTwips(1500));
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    }

    void emptyTableShowsTheHeaderAlone()
    {
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        window.show();
        QTRY_COMPARE(window.grid().rows(), 1);
        QVERIFY(!window.control().Checking());
        QVERIFY(!window.refreshButton()->isEnabled());  // no cycle ran, so the buttons kept their state
        QVERIFY(!window.skipButton()->isEnabled());
        QVERIFY(boxes.shown.isEmpty());
    }

    void rowsFollowTheStoreOrderAndAreRebuilt()
    {
        testsupport::TestStore store;
        // A client that says nothing: every server gives no answer at once.
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.addServer(QStringLiteral("zulu"), {}, {}, QStringLiteral("pw"));
        store.addServer(QStringLiteral("alpha"), {}, {}, QStringLiteral("pw"));
        store.addServer(QStringLiteral("mike"), {}, {}, QStringLiteral("pw"));
        testsupport::RecordingMessageBoxes boxes;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        window.show();
        QTRY_COMPARE(window.grid().rows(), 4);
        QTRY_VERIFY(window.refreshButton()->isEnabled());
        monitor::StatusGrid& grid = window.grid();
        QCOMPARE(serverColumn(grid),
                 (QStringList{QStringLiteral("zulu"), QStringLiteral("alpha"), QStringLiteral("mike")}));
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(grid.textMatrix(row, Column::Status), QStringLiteral("!!!Offline!!!"));
            QCOMPARE(grid.backColor(row, Column::Status), QColor(255, 0, 0));
            QCOMPARE(grid.textMatrix(row, Column::Uptime), QString());
            QVERIFY(!grid.backColor(row, Column::Raid).isValid());
        }

        // Another program changes the table; the next activation shows exactly what is stored.
        QVERIFY(store.removeServer(QStringLiteral("alpha")));
        store.addServer(QStringLiteral("bravo"), {}, {}, QStringLiteral("pw"));
        window.Activate();
        QCOMPARE(serverColumn(grid),
                 (QStringList{QStringLiteral("zulu"), QStringLiteral("mike"), QStringLiteral("bravo")}));
        QVERIFY(boxes.shown.isEmpty());
    }

    void gridCellsAreAccessible()
    {
        testsupport::TestStore store;
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.addServer(QStringLiteral("alpha"), {}, {}, QStringLiteral("pw"));
        testsupport::RecordingMessageBoxes boxes;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        window.show();
        QTRY_VERIFY(window.refreshButton()->isEnabled());
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.grid().table());
        QVERIFY(table != nullptr);
        QAccessibleTableInterface* cells = table->tableInterface();
        QVERIFY(cells != nullptr);
        QAccessibleInterface* cell = cells->cellAt(0, Column::Status);
        QVERIFY(cell != nullptr);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("!!!Offline!!!"));
    }

    // The grid of an empty store read as a screen reader reads a table through Qt's AT-SPI
    // bridge: its children, its size, and each column's header, which the bridge finds through
    // the cell of row 0 and that cell's header cells. Nothing warns, and every header is found.
    void emptyGridIsReadWithoutWarnings()
    {
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        window.show();
        QTRY_COMPARE(window.grid().rows(), 1);
        const QStringList headers{QStringLiteral("Server"), QStringLiteral("Status"), QStringLiteral("Uptime"),
                                  QStringLiteral("RAID"),   QStringLiteral("Backup"), QStringLiteral("Health")};

        const WarningRecorder warnings;
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.grid().table());
        QVERIFY(table != nullptr);
        QStringList children;
        for (int i = 0; i < table->childCount(); ++i) {
            QAccessibleInterface* child = table->child(i);
            QVERIFY(child != nullptr);
            if (child->role() == QAccessible::ColumnHeader)
                children << child->text(QAccessible::Name);
        }
        QCOMPARE(children, headers);
        QAccessibleTableInterface* cells = table->tableInterface();
        QVERIFY(cells != nullptr);
        QCOMPARE(cells->rowCount(), 0);
        QCOMPARE(cells->columnCount(), Column::Count);
        QStringList found;
        QStringList firstRow;
        for (int column = 0; column < cells->columnCount(); ++column) {
            QAccessibleInterface* first = cells->cellAt(0, column);
            if (first == nullptr || first->tableCellInterface() == nullptr)
                continue;
            firstRow << first->text(QAccessible::Name);
            // Qt hands out new header cells that nobody owns; the bridge gives each an id, which
            // puts it into the cache of interfaces, and so does this reader.
            for (QAccessibleInterface* header : first->tableCellInterface()->columnHeaderCells()) {
                QAccessible::uniqueId(header);
                found << header->text(QAccessible::Name);
            }
        }
        QCOMPARE(warnings.recorded(), QStringList());
        QCOMPARE(found, headers);
        QCOMPARE(firstRow, QStringList(Column::Count, QString()));
        // The cells that make the headers reachable are no row of the grid.
        QCOMPARE(window.grid().table()->model()->rowCount(), 0);
        QVERIFY(!window.grid().table()->currentIndex().isValid());
    }

    void aStoreThatCannotBeOpenedIsReportedOnce()
    {
        testsupport::TestStore store;
        QVERIFY(QFile::remove(store.storeFile()));
        testsupport::RecordingMessageBoxes boxes;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        window.show();
        QTRY_COMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].style, 16);
        QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("Servers.mdb")), qPrintable(boxes.shown[0].text));
        QCOMPARE(window.grid().rows(), 1);
        QVERIFY(!window.control().Checking());
        QVERIFY(window.refreshButton()->isEnabled());
        QVERIFY(!QFile::exists(store.storeFile()));  // the monitor never creates the store
    }

    void gridFillsTheClientAreaAndScrollsWhenTooSmall()
    {
        testsupport::TestStore store;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView* table = window.grid().table();
        // The grid at 120, 600 twips, as wide as the content less 240 twips and as high as the
        // content less the status line, less 720; the content fills the client area below the
        // menu bar.
        const ui::TwipsScale& scale = window.scale();
        const int bar = window.menuBar()->height();
        const int line = window.statusLine()->height();
        QVERIFY(line > 0);
        const auto gridIn = [&](QSize content) {
            return QRect(scale.fromTwips(120), scale.fromTwips(600),
                         scale.fromTwips(scale.toTwips(content.width()) - 240),
                         scale.fromTwips(scale.toTwips(content.height() - line) - 720));
        };

        window.resize(600, 500);
        QTRY_COMPARE(table->geometry(), gridIn(QSize(600, 500 - bar)));
        QCOMPARE(window.content()->size(), QSize(600, 500 - bar));
        QVERIFY(qAbs(table->geometry().right() + 1 + table->geometry().left() - 600) <= 1);
        QVERIFY(!window.contentScroller()->horizontalScrollBar()->isVisible());
        QVERIFY(!window.contentScroller()->verticalScrollBar()->isVisible());
        // The status line under the grid, as wide, inside the client area.
        const QRect status = window.statusLine()->geometry();
        QCOMPARE(status.left(), table->geometry().left());
        QCOMPARE(status.width(), table->geometry().width());
        QVERIFY(status.top() > table->geometry().bottom());
        QVERIFY(status.bottom() < window.content()->height());

        // Smaller than the content's least size (every button and a grid of two rows): the
        // content keeps that size, laid out for it, and scrolls; the window is as small as asked.
        const QSize least = window.content()->minimumSize();
        QVERIFY(least.width() >= window.menuButton()->geometry().right());
        QVERIFY(least.height() > table->geometry().top() + line);
        window.setMinimumSize(1, 1);
        for (const QSize size : {QSize(600, bar + least.height() / 2), QSize(least.width() / 2, 500), QSize(60, 80)}) {
            window.resize(size);
            QTRY_COMPARE(window.size(), size);
            QTRY_VERIFY(window.content()->width() >= least.width() && window.content()->height() >= least.height());
            // (The scroll area shows its bars once its layout has settled.)
            QTRY_VERIFY(window.contentScroller()->horizontalScrollBar()->isVisible()
                        || window.contentScroller()->verticalScrollBar()->isVisible());
            QTRY_COMPARE(window.contentScroller()->horizontalScrollBar()->isVisible(),
                         window.content()->width() > window.contentScroller()->viewport()->width());
            QTRY_COMPARE(window.contentScroller()->verticalScrollBar()->isVisible(),
                         window.content()->height() > window.contentScroller()->viewport()->height());
            QCOMPARE(table->geometry(), gridIn(window.content()->size()));
        }
    }

    void serverMaintenanceOpensTheMaintenanceWindowAndRebuildsAfterIt()
    {
        testsupport::TestStore store;
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.addServer(QStringLiteral("alpha"), {}, {}, QStringLiteral("pw"));
        testsupport::RecordingMessageBoxes boxes;
        monitor::Main::Options options;
        options.endProgram = [](int) {};
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, options);
        window.show();
        QTRY_VERIFY(window.refreshButton()->isEnabled());

        QString title;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            title = modal->windowTitle();
            store.addServer(QStringLiteral("bravo"), {}, {}, QStringLiteral("pw"));  // added meanwhile
            modal->close();
        });
        window.menuButton()->click();
        QCOMPARE(title, QStringLiteral("Server Maintenance"));
        QVERIFY(!window.control().Checking());
        // Back in the monitor window: the rows are rebuilt and checked again.
        QTRY_COMPARE(serverColumn(window.grid()), (QStringList{QStringLiteral("alpha"), QStringLiteral("bravo")}));
        QTRY_COMPARE(window.grid().textMatrix(2, Column::Status), QStringLiteral("!!!Offline!!!"));
    }

    void closeWithoutACycleClosesTheWindow()
    {
        testsupport::TestStore store;
        int ended = 0;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions(&ended));
        window.show();
        QTRY_COMPARE(window.grid().rows(), 1);
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(ended, 0);
        QVERIFY(!window.control().QuitRequested());
    }

    // Qt's offscreen platform has no tray at all: CloseToTray must not hide the window where
    // nothing could bring it back, so the close ends the program as without it.
    void closeToTrayWithoutATrayClosesTheWindow()
    {
        testsupport::TestStore store;
        store.settings.trayIcon = true;
        store.settings.closeToTray = true;
        int ended = 0;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions(&ended));
        window.show();
        QTRY_COMPARE(window.grid().rows(), 1);
        QVERIFY(window.tray() == nullptr);
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(ended, 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
