#pragma once

#include <QStyledItemDelegate>

class QTableView;

namespace quorrin::monitor {

// Paints the cells of the status grid: the background exactly in the cell's colour (the state
// colours are never tinted by the style for the current cell or the cell under the pointer), the
// text on one line with its line feeds shown as spaces, and a focus frame on the current cell.
// The cell's text itself stays as it is.
class StateCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit StateCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    // A cell text as the grid shows it: on one line.
    static QString oneLine(const QString& text);
    // The room on either side of a cell's text.
    static int textMargin(const QWidget* view);
    // The width that shows every one of the texts, and the column's header, in full.
    static int columnWidthFor(const QTableView& table, int column, const QStringList& texts);
};

}  // namespace quorrin::monitor
