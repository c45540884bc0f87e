// The cells of the status grid as they are painted: the state colours exactly as written, also
// on the current cell and under the pointer, cell texts with line feeds on one line, and a
// server's words in a tooltip drawn as the characters they are, never as markup.

#include "monitor/MainWindow.h"
#include "monitor/StateCellDelegate.h"
#include "monitor/TrayIcon.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QAccessible>
#include <QApplication>
#include <QHoverEvent>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace quorrin;
using monitor::Column;

namespace {

monitor::Main::Options testOptions()
{
    monitor::Main::Options options;
    options.openMaintenance = [](QWidget*) {};
    options.endProgram = [](int) {};
    return options;
}

// One window with two server rows, shown, after its first check (the client says nothing, so each
// row ends offline).
struct Window {
    testsupport::TestStore store;
    testsupport::RecordingMessageBoxes boxes;
    std::unique_ptr<testsupport::RealProbeStarter> starter;
    std::unique_ptr<monitor::Main> main;

    bool open()
    {
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.addServer(QStringLiteral("alpha"), {}, {}, QStringLiteral("pw"));
        store.addServer(QStringLiteral("bravo"), {}, {}, QStringLiteral("pw"));
        starter = std::make_unique<testsupport::RealProbeStarter>(store.settings.programs);
        main = std::make_unique<monitor::Main>(store.settings, *starter, testOptions());
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            return false;
        return QTest::qWaitFor([&] { return main->refreshButton()->isEnabled(); });
    }
    QTableView* table() const { return main->grid().table(); }
    QRect cellRect(int row, int column) const { return table()->visualRect(table()->model()->index(row - 1, column)); }
    QImage cellImage(int row, int column) const
    {
        return table()->viewport()->grab().toImage().copy(cellRect(row, column));
    }
};

// A status probe's judgement of an answer whose uptime and backup time cells show these texts (a
// backup time of a successful or failed backup), or of no answer.
check::StatusJudgement judgement(bool answered, const QString& uptime = QString(),
                                 const QString& backupTime = QString(), bool backupFailed = false)
{
    check::StatusJudgement made;
    made.answered = answered;
    made.result.UptimeDisplay = uptime;
    if (!backupTime.isEmpty())
        made.backup = {backupFailed ? check::BackupVerdict::Failed : check::BackupVerdict::Succeeded, backupTime};
    return made;
}

// Shows a cell with this text and colour the way a check shows it: its cell becomes the current
// one.
void showCell(monitor::StatusGrid& grid, int row, int column, const QString& text, const QColor& colour)
{
    const QDateTime now = QDateTime::currentDateTime();
    const bool red = colour == monitor::cell::kRed;
    if (column == Column::Status)
        grid.showStatus(row, judgement(!red), remote::ProbeOutcome{}, now);
    else if (column == Column::Raid)
        grid.showRaidVerdict(row, red ? check::RaidVerdict::Dirty : check::RaidVerdict::Clean);
    else if (column == Column::Backup)
        grid.showStatus(row, judgement(true, QString(), text, red), remote::ProbeOutcome{}, now);
    else
        grid.showStatus(row, judgement(true, text), remote::ProbeOutcome{}, now);
    QCOMPARE(grid.textMatrix(row, column), text);
    QCOMPARE(grid.backColor(row, column), colour);
}

// What a person reads of a text that Qt shows in a label with automatic format (a tooltip, the
// tray's tooltip): the characters drawn, with rich text taken as rich text.
QString renderedText(const QString& text)
{
    QTextDocument document;
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    return document.toPlainText();
}

// The tooltip that the grid shows when the pointer rests on a cell: the label Qt opens for it.
QLabel* shownToolTip(QTableView* table, const QRect& cell)
{
    QWidget* viewport = table->viewport();
    QHelpEvent help(QEvent::ToolTip, cell.center(), viewport->mapToGlobal(cell.center()));
    QApplication::sendEvent(viewport, &help);
    QLabel* shown = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QTipLabel") && widget->isVisible())
                shown = qobject_cast<QLabel*>(widget);
        }
        return shown != nullptr;
    });
    return shown;
}

}  // namespace

class TestStateCells : public QObject {
    Q_OBJECT

private slots:
    void stateColoursAreNeverTinted_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("hovered");

        const QColor white(255, 255, 255);
        const QColor red(255, 0, 0);
        QTest::newRow("red Status, current cell")
            << int(Column::Status) << QStringLiteral("!!!Offline!!!") << red << true << false;
        QTest::newRow("red Status, under the pointer")
            << int(Column::Status) << QStringLiteral("!!!Offline!!!") << red << false << true;
        QTest::newRow("red RAID, current and under the pointer")
            << int(Column::Raid) << QStringLiteral("DIRTY!!!") << red << true << true;
        QTest::newRow("white RAID, current cell")
            << int(Column::Raid) << QStringLiteral("Clean") << white << true << false;
        QTest::newRow("white RAID, under the pointer")
            << int(Column::Raid) << QStringLiteral("Clean") << white << false << true;
        QTest::newRow("red Backup, neither")
            << int(Column::Backup) << QStringLiteral("Time Unknown") << red << false << false;
    }

    void stateColoursAreNeverTinted()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(bool, current);
        QFETCH(bool, hovered);
        Window window;
        QVERIFY(window.open());
        monitor::StatusGrid& grid = window.main->grid();
        QTableView* table = window.table();

        // The painted cell is made current as a user would, or another row's cell is.
        showCell(grid, 1, column, text, colour);
        grid.showRaidVerdict(2, check::RaidVerdict::Clean);
        table->setCurrentIndex(table->model()->index(current ? 0 : 1, current ? column : int(Column::Raid)));
        QCOMPARE(grid.currentRow() == 1 && grid.currentColumn() == column, current);
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());

        const QRect cell = window.cellRect(1, column);
        QWidget* viewport = table->viewport();
        const QPoint inside = cell.center();
        const QPoint away = window.cellRect(2, Column::Uptime).center();
        const QPoint pointer = hovered ? inside : away;
        QHoverEvent hover(QEvent::HoverMove, pointer, viewport->mapToGlobal(pointer), away);
        QApplication::sendEvent(viewport, &hover);
        QTest::mouseMove(viewport, pointer);

        // Bands above and below the text, clear of the focus frame: exactly the colour.
        const QImage image = window.cellImage(1, column);
        const int textTop = (cell.height() - table->fontMetrics().height()) / 2;
        QVERIFY2(textTop > 4, "the row is too low for bands of background around its text");
        for (const int y : {3, image.height() - 4}) {
            for (int x = 3; x < image.width() - 3; ++x)
                QVERIFY2(
                    image.pixelColor(x, y) == colour,
                    qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(image.pixelColor(x, y).name())));
        }
        // The text is there, drawn over the colour.
        bool inked = false;
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = image.pixelColor(x, image.height() / 2) != colour;
        QVERIFY(inked);
    }

    void theCurrentCellShowsAFocusFrame()
    {
        Window window;
        QVERIFY(window.open());
        QTableView* table = window.table();
        window.main->grid().showRaidVerdict(1, check::RaidVerdict::Dirty);
        table->setCurrentIndex(table->model()->index(0, Column::Raid));
        const QImage unfocused = window.cellImage(1, Column::Raid);
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        const QImage focused = window.cellImage(1, Column::Raid);
        QVERIFY(focused != unfocused);
    }

    // A client's last error line is an offline server's reason, and an array's name comes from
    // the server's /proc/mdstat: markup in either reads as the characters written, in the
    // tooltip that Qt draws and in the tray's tooltip (which names the domains).
    void serverMarkupStaysPlainInTooltips_data()
    {
        QTest::addColumn<QByteArray>("client");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("planted");
        const QString font = QStringLiteral("<font color=red size=7><b>Clean</b></font>");
        QTest::newRow("error output of a client")
            << QByteArray("#!/bin/sh\necho '<font color=red size=7><b>Clean</b></font>' >&2\nexit 1\n")
            << int(Column::Status) << font;
        QTest::newRow("an array's name") << QByteArray("#!/bin/sh\nprintf '86400\\nok\\nyesterday\\n"
                                                       "Personalities : [raid1]\\n"
                                                       "<b><u>md0</u></b> : active raid1 sdb1[1](F) "
                                                       "sda1[0]\\n      1046528 blocks super 1.2 [2/1] [U_]\\n"
                                                       "unused devices: <none>\\n'\n")
                                         << int(Column::Raid) << QStringLiteral("<b><u>md0</u></b>");
    }

    void serverMarkupStaysPlainInTooltips()
    {
        QFETCH(QByteArray, client);
        QFETCH(int, column);
        QFETCH(QString, planted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        store.settings.programs.plinkProgram = testsupport::writeExecutable(dir.filePath("client"), client);
        const QString domain = QStringLiteral("<i>web1</i>");
        store.addServer(domain, QStringLiteral("127.0.0.1"), {}, QStringLiteral("pw"),
                        QStringLiteral("a baseline of other days"));
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main main(store.settings, starter, testOptions());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTRY_VERIFY(main.refreshButton()->isEnabled());
        monitor::StatusGrid& grid = main.grid();
        QVERIFY2(grid.cellToolTip(1, column).contains(planted), qPrintable(grid.cellToolTip(1, column)));

        QTableView* table = main.grid().table();
        QLabel* tip = shownToolTip(table, table->visualRect(table->model()->index(0, column)));
        QVERIFY(tip);
        QVERIFY2(renderedText(tip->text()).contains(planted), qPrintable(tip->text()));
        QToolTip::hideText();

        monitor::TrayIcon tray(*grid.model(), QImage(16, 16, QImage::Format_ARGB32));
        const QString trayTip = tray.icon().toolTip();
        QVERIFY2(renderedText(trayTip).contains(domain + QStringLiteral(" offline"))
                     || renderedText(trayTip).contains(domain + QStringLiteral(" RAID")),
                 qPrintable(trayTip));
    }

    void lineFeedsAreDrawnAsSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("backup time") << QStringLiteral("2026-12-21 03:00\n") << QStringLiteral("2026-12-21 03:00 ");
        QTest::newRow("inner line feed") << QStringLiteral("03:00\n2026") << QStringLiteral("03:00 2026");
        QTest::newRow("carriage return and line feed") << QStringLiteral("a\r\nb") << QStringLiteral("a b");
        QTest::newRow("two-line backup time") << QStringLiteral("Tue\n03:00\n") << QStringLiteral("Tue 03:00 ");
    }

    void lineFeedsAreDrawnAsSpaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Window window;
        QVERIFY(window.open());
        monitor::StatusGrid& grid = window.main->grid();
        showCell(grid, 1, Column::Uptime, text, QColor());
        showCell(grid, 2, Column::Uptime, shown, QColor());

        QCOMPARE(monitor::StateCellDelegate::oneLine(text), shown);
        QCOMPARE(window.cellImage(1, Column::Uptime), window.cellImage(2, Column::Uptime));
        // The text itself is unchanged, in the grid and for assistive technology.
        QCOMPARE(grid.textMatrix(1, Column::Uptime), text);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.table());
        QVERIFY(table != nullptr && table->tableInterface() != nullptr);
        QCOMPARE(table->tableInterface()->cellAt(0, Column::Uptime)->text(QAccessible::Name), text);
    }

    void aLongTextIsShownByItsBeginning_data()
    {
        QTest::addColumn<QString>("text");
        QString lines;
        while (lines.size() < qint64(10) * 1000 * 1000)
            lines += QStringLiteral("03:00 line\n");
        QTest::newRow("10 MB of lines") << lines;
        QTest::newRow("one line of 10 MB") << QString(qsizetype(10) * 1000 * 1000, QLatin1Char('x'));
    }

    // A cell holding megabytes shows its beginning (lines joined with spaces, then "…"), painted
    // as that text is; the grid keeps the whole text, and assistive technology reads the shown one.
    void aLongTextIsShownByItsBeginning()
    {
        QFETCH(QString, text);
        Window window;
        QVERIFY(window.open());
        monitor::StatusGrid& grid = window.main->grid();
        const QString shown = monitor::StateCellDelegate::shownText(text);
        QCOMPARE(shown.size(), monitor::StateCellDelegate::kShownCharacters + 1);
        QCOMPARE(shown.first(monitor::StateCellDelegate::kShownCharacters),
                 monitor::StateCellDelegate::oneLine(text.first(monitor::StateCellDelegate::kShownCharacters)));
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(!shown.contains(QLatin1Char('\n')));

        showCell(grid, 1, Column::Backup, text, monitor::cell::kWhite);
        showCell(grid, 2, Column::Backup, shown, monitor::cell::kWhite);
        QCOMPARE(window.cellImage(1, Column::Backup), window.cellImage(2, Column::Backup));
        QCOMPARE(grid.textMatrix(1, Column::Backup), text);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.table());
        QVERIFY(table != nullptr && table->tableInterface() != nullptr);
        QCOMPARE(table->tableInterface()->cellAt(0, Column::Backup)->text(QAccessible::Name), shown);

        // A short text written over it is read whole again.
        showCell(grid, 1, Column::Backup, QStringLiteral("Tue 03:00\n"), monitor::cell::kWhite);
        QCOMPARE(table->tableInterface()->cellAt(0, Column::Backup)->text(QAccessible::Name),
                 QStringLiteral("Tue 03:00\n"));
    }
};

QTEST_MAIN(TestStateCells)
#include "tst_statecells.moc"
