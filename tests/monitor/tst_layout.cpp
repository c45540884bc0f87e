// Every window and dialog at the default font and at one and a half times its size: each
// button, label, check box and frame title shows its text in full, and the monitor's grid shows
// all five columns at the window's opening size.

#include "maintenance/AddServer.h"
#include "maintenance/ServerMain.h"
#include "monitor/MainWindow.h"
#include "monitor/StateCellDelegate.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTest>

using namespace quorrin;

namespace {

// A caption as it is shown: an ampersand marks the access key and is not drawn ("&&" is one).
QString shownCaption(const QString& caption)
{
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the marker and takes the character after it unseen: "&Add" gives "Add", and "&&"
        // gives one "&". An ampersand at the very end marks nothing and is kept.
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

// Where a control draws its text, and how much room the text needs there: the width of its line
// (for a lone symbol such as the required-field star, where the ink ends), and the height of its
// ink.
struct TextRoom {
    QRect room;
    QSize needed;
};

QSize needed(const QFontMetrics& metrics, const QString& caption)
{
    const QString shown = shownCaption(caption);
    // QRect::right() is left + width - 1, so right() + 1 is where the ink of a lone symbol ends;
    // its advance would add the empty space that follows it. The height is that of the ink as
    // well, so a control lower than a full line passes as long as no part of a letter is cut.
    const QRect ink = metrics.boundingRect(shown);
    const int width = shown.size() == 1 ? ink.right() + 1 : metrics.horizontalAdvance(shown);
    return QSize(width, metrics.tightBoundingRect(shown).height());
}

// Asks the widget's style for the same rectangles the style uses for drawing, so margins, check
// marks and frames are taken off as they are on the screen. Widgets without a text to measure give
// nullopt and are passed over.
std::optional<TextRoom> textRoom(QWidget* widget)
{
    QStyle* style = widget->style();
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The label is drawn inside the contents, less the button's margins.
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2;
        const QRect room =
            style->subElementRect(QStyle::SE_PushButtonContents, &option, button).adjusted(margin, 0, -margin, 0);
        return TextRoom{room, needed(button->fontMetrics(), button->text())};
    }
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        const QRect room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        return TextRoom{room, needed(check->fontMetrics(), check->text())};
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A label that wraps spreads its text over several lines, so the width of one line says
        // nothing about whether it fits.
        if (label->wordWrap() || label->text().isEmpty())
            return std::nullopt;
        return TextRoom{label->contentsRect(), needed(label->fontMetrics(), label->text())};
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        if (frame->title().isEmpty())
            return std::nullopt;
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // The part of the title outside the frame is cut off the room by the intersection below. A
        // title drawn too far to the right thus counts as too wide, even if the style gave it a
        // rectangle of full size.
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        // The title is drawn where the style puts it; it must lie inside the frame.
        return TextRoom{label.intersected(frame->rect()), needed(frame->fontMetrics(), frame->title())};
    }
    return std::nullopt;
}

// Every visible text control of the window whose text does not fit, with the sizes.
QStringList textsCut(QWidget* window)
{
    QStringList cut;
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Asks whether the control would be visible with the window shown, which leaves out
        // controls hidden on purpose, with sizes that may never have been laid out.
        if (!widget->isVisibleTo(window))
            continue;
        const std::optional<TextRoom> text = textRoom(widget);
        if (!text)
            continue;
        ++checked;
        // Sizes are compared, not positions: a text 80 wide in a room of 76 is listed, one of
        // exactly 76 fits.
        if (text->needed.width() > text->room.width() || text->needed.height() > text->room.height())
            cut << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                       .arg(widget->objectName(),
                            widget->property("text").isValid() ? widget->property("text").toString()
                                                               : widget->property("title").toString())
                       .arg(text->needed.width())
                       .arg(text->needed.height())
                       .arg(text->room.width())
                       .arg(text->room.height());
    }
    // Without this a window whose controls were not found would give an empty list, and the
    // callers take an empty list as success.
    if (checked == 0)
        cut << QStringLiteral("no text control found");
    return cut;
}

// Both actions are replaced by empty ones, so the window can neither open the maintenance program
// nor end the test process.
monitor::Main::Options testOptions()
{
    monitor::Main::Options options;
    options.openMaintenance = [](QWidget*) {};
    options.endProgram = [](int) {};
    return options;
}

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT

    QFont m_defaultFont;

    // The tests call this first, before they make a window, because sizes and texts are worked out
    // from the application's font. It reads the column "fontFactor" of the current row, so each
    // data slot has to provide one. It is no slot itself; Qt Test would otherwise run it as a
    // test.
    void setFontSize()
    {
        QFETCH(qreal, fontFactor);
        QFont font = m_defaultFont;
        // Counted from the font saved at the start, not from the one in force, so factors of
        // successive rows do not multiply.
        font.setPointSizeF(m_defaultFont.pointSizeF() * fontFactor);
        QApplication::setFont(font);
        QCOMPARE(ui::TwipsScale::application().factor() > 0, true);
    }

    void fontSizes()
    {
        QTest::addColumn<qreal>("fontFactor");
        QTest::newRow("default font") << qreal(1);
        QTest::newRow("font 1.5 times") << qreal(1.5);
    }

private slots:
    void initTestCase() { m_defaultFont = QApplication::font(); }
    // Runs after each row, also after one that failed, so a larger font does not leak into the
    // next.
    void cleanup() { QApplication::setFont(m_defaultFont); }

    void scaleFollowsTheFont_data() { fontSizes(); }
    void scaleFollowsTheFont()
    {
        setFontSize();
        QFETCH(qreal, fontFactor);
        const ui::TwipsScale scale = ui::TwipsScale::application();
        const ui::FontBase base = ui::TwipsScale::baseOf(QApplication::font());
        // The scale must be large enough for the font's letter width and for its height, whichever
        // asks for more. The small tolerance allows for the rounding of a quotient multiplied
        // back.
        QVERIFY(scale.factor() * ui::kReferenceFontBase.letterWidth >= base.letterWidth - 1e-9);
        QVERIFY(scale.factor() * ui::kReferenceFontBase.height >= base.height - 1e-9);
        QCOMPARE(scale.pointSize(ui::kReferencePointSize), QApplication::font().pointSizeF());
        if (fontFactor > 1) {
            // scale is a copy made under the larger font and keeps its factor while the default
            // font is set again for comparison. The limit of 1.3 lies below the 1.5 of the font
            // because metrics do not grow in exact proportion.
            QApplication::setFont(m_defaultFont);
            const qreal before = ui::TwipsScale::application().factor();
            QVERIFY(scale.factor() > before * 1.3);
        }
    }

    void monitorWindow_data() { fontSizes(); }
    void monitorWindow()
    {
        setFontSize();
        testsupport::TestStore store;
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.addServer(QStringLiteral("alpha.example.org"), {}, {}, QStringLiteral("pw"));
        store.addServer(QStringLiteral("bravo"), {}, {}, QStringLiteral("pw"));
        testsupport::RecordingMessageBoxes boxes;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main window(store.settings, starter, testOptions());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.refreshButton()->isEnabled());  // the first cycle has filled the grid
        // On a screen that holds it, the window opens at its drawn size, grown by the Health column
        // and the status line under the grid.
        QTableView* table = window.grid().table();
        // (The column may have grown since by its share of the grid's extra width.)
        const QSize drawn = window.scale().size(7470, 8265);
        QCOMPARE(window.height(), drawn.height() + window.statusLine()->height());
        QVERIFY(window.width() > drawn.width());
        QVERIFY(window.width() <= drawn.width() + table->columnWidth(monitor::Column::Health));

        const QStringList cut = textsCut(&window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));

        // All six columns in view, each as wide as its longest text at least.
        int columns = 0;
        for (int column = 0; column < monitor::Column::Count; ++column)
            columns += table->columnWidth(column);
        QVERIFY2(columns <= table->viewport()->width(),
                 qPrintable(QStringLiteral("columns %1, grid %2").arg(columns).arg(table->viewport()->width())));
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        const QFontMetrics metrics(table->font());
        QVERIFY(table->columnWidth(monitor::Column::Status) > metrics.horizontalAdvance(monitor::cell::kOffline));
        QVERIFY(table->columnWidth(monitor::Column::Raid) > metrics.horizontalAdvance(monitor::cell::kDirty));
        QVERIFY(table->columnWidth(monitor::Column::Raid) > metrics.horizontalAdvance(monitor::cell::kPending));
        for (int column = 0; column < monitor::Column::Count; ++column)
            QVERIFY(table->horizontalHeader()->sectionSizeHint(column) <= table->columnWidth(column));
        QCOMPARE(window.grid().textMatrix(1, monitor::Column::Status), monitor::cell::kOffline);

        // Each text a state cell can hold is drawn whole in its cell, as the cell's delegate lays
        // it out: the cell less the grid line and the text margins on both sides.
        const int margin = monitor::StateCellDelegate::textMargin(table);
        const QList<std::pair<int, QString>> states{{monitor::Column::Status, monitor::cell::kPending},
                                                    {monitor::Column::Status, monitor::cell::kOnline},
                                                    {monitor::Column::Status, monitor::cell::kOffline},
                                                    {monitor::Column::Raid, monitor::cell::kPending},
                                                    {monitor::Column::Raid, monitor::cell::kClean},
                                                    {monitor::Column::Raid, monitor::cell::kDirty},
                                                    {monitor::Column::Health, monitor::cell::kHealthy},
                                                    {monitor::Column::Health, QStringLiteral("2 failed units")},
                                                    {monitor::Column::Health, QStringLiteral("memory 3 %")},
                                                    {monitor::Column::Health, QStringLiteral("/var 94 %")}};
        for (const auto& [column, text] : states) {
            const QRect cellRect = table->visualRect(table->model()->index(0, column));
            const int room = cellRect.width() - 2 * margin;
            QCOMPARE(metrics.elidedText(text, Qt::ElideRight, room), text);
        }
        window.grid().showPending(1);
        QCOMPARE(window.grid().textMatrix(1, monitor::Column::Status), monitor::cell::kPending);
    }

    void maintenanceWindow_data() { fontSizes(); }
    void maintenanceWindow()
    {
        setFontSize();
        testsupport::TestStore store;
        testsupport::RecordingMessageBoxes boxes;
        maintenance::ServerMain window(store.settings, store.storeFile());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The expected size is given in twips and converted with the scale of the current font, so
        // the window has to grow along with its texts.
        QCOMPARE(window.size(), ui::TwipsScale::application().size(6585, 6390));
        const QStringList cut = textsCut(&window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
    }

    void editor_data()
    {
        // A list of its own instead of fontSizes(), because each font size is combined with both
        // uses of the dialog.
        QTest::addColumn<qreal>("fontFactor");
        QTest::addColumn<bool>("edit");
        QTest::newRow("Add, default font") << qreal(1) << false;
        QTest::newRow("Edit, default font") << qreal(1) << true;
        QTest::newRow("Add, font 1.5 times") << qreal(1.5) << false;
        QTest::newRow("Edit, font 1.5 times") << qreal(1.5) << true;
    }
    void editor()
    {
        setFontSize();
        QFETCH(bool, edit);
        testsupport::TestStore store;
        // Editing needs a server that exists. Its fields are filled, so the dialog is measured
        // with contents in the Edit rows.
        store.addServer(QStringLiteral("alpha"), QStringLiteral("a.example"), QStringLiteral("2022"),
                        QStringLiteral("pw"));
        testsupport::RecordingMessageBoxes boxes;
        maintenance::AddServer dialog(store.settings, store.storeFile(), [](const QString&) {});
        // The dialog is prepared before it is shown, as its contents and captions depend on the
        // use. Any result other than Ready ends the test here, before an unprepared dialog is
        // measured.
        QCOMPARE(edit ? dialog.prepareForEdit(QStringLiteral("alpha")) : dialog.prepareForAdd(),
                 maintenance::AddServer::Prepared::Ready);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), ui::TwipsScale::application().size(8655, 4605));
        const QStringList cut = textsCut(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
        // Preparing and showing the dialog must not have raised a message; the recorder would have
        // noted it.
        QVERIFY(boxes.shown.isEmpty());
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
