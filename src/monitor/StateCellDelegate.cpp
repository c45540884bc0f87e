#include "monitor/StateCellDelegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace quorrin::monitor {

StateCellDelegate::StateCellDelegate(QObject* parent) : QStyledItemDelegate(parent)
{ }

QString StateCellDelegate::oneLine(const QString& text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QString(QChar(u'\r')) + QChar::LineSeparator, QStringLiteral(" "));
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

QString StateCellDelegate::shownText(const QString& text)
{
    if (text.size() <= kShownCharacters)
        return oneLine(text);
    return oneLine(text.first(kShownCharacters)) + QChar(0x2026);
}

QString StateCellDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.typeId() == QMetaType::QString)
        return shownText(value.toString());
    return shownText(QStyledItemDelegate::displayText(value, locale));
}

int StateCellDelegate::textMargin(const QWidget* view)
{
    const QStyle* style = view != nullptr ? view->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

void StateCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* view = cell.widget;

    painter->save();
    // The background: the cell's own colour, or the view's base; never a hover or current tint.
    const QBrush background = cell.backgroundBrush.style() != Qt::NoBrush
        ? cell.backgroundBrush
        : cell.palette.brush(cell.features & QStyleOptionViewItem::Alternate ? QPalette::AlternateBase
                                                                             : QPalette::Base);
    painter->fillRect(cell.rect, background);

    const int margin = textMargin(view);
    const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
    const QString text = cell.fontMetrics.elidedText(cell.text, cell.textElideMode, textRect.width());
    painter->setFont(cell.font);
    painter->setPen(
        cell.palette.color(cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled, QPalette::Text));
    painter->drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, text);

    // The current cell: a frame of one pixel in the highlight colour, the colour inside untouched
    // (the style's own focus frame fills the cell with a tint of it).
    if (cell.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(cell.palette.color(QPalette::Highlight), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(cell.rect).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    painter->restore();
}

QSize StateCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const int margin = textMargin(cell.widget);
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return QSize(cell.fontMetrics.horizontalAdvance(cell.text) + 2 * margin + 1, base.height());
}

int StateCellDelegate::columnWidthFor(const QTableView& table, int column, const QStringList& texts)
{
    // The width of a text in fractions of a pixel, rounded up: the rounded width of the integer
    // metrics can be a fraction short, and the text is then elided (">Pendin…").
    const QFontMetricsF metrics(table.font());
    qreal widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(shownText(text)));
    // The text and its margins, one pixel for the focus frame and one for the grid line, which the
    // column's width includes and the cell does not.
    const int cells = int(std::ceil(widest)) + 2 * textMargin(&table) + 2;
    return std::max(cells, table.horizontalHeader()->sectionSizeHint(column));
}

}  // namespace quorrin::monitor
