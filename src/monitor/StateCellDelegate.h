#pragma once

#include <QStyledItemDelegate>

class QTableView;

namespace quorrin::monitor {

// Paints the cells of the status grid: the background exactly in the cell's colour (the state
// colours are never tinted by the style for the current cell or the cell under the pointer), the
// text on one line with its line feeds shown as spaces, and a focus frame on the current cell.
// A long text is shown by its beginning: at most kShownCharacters of it are laid out, so a
// cell holding megabytes paints as fast as any other. The cell's text itself stays as it is.
class StateCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit StateCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    // A cell text on one line: every line feed a space.
    static QString oneLine(const QString& text);
    // The most of a cell's text that is shown.
    static constexpr qsizetype kShownCharacters = 256;
    // A cell text as the grid shows it before eliding it to the cell's width: on one line, and
    // for a text longer than kShownCharacters its first kShownCharacters followed by "…".
    static QString shownText(const QString& text);
    // The room on either side of a cell's text.
    static int textMargin(const QWidget* view);
    // The width that shows every one of the texts, and the column's header, in full.
    static int columnWidthFor(const QTableView& table, int column, const QStringList& texts);
};

}  // namespace quorrin::monitor
