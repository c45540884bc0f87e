#include "monitor/StatusGrid.h"

#include <QTableWidget>

namespace quorrin::monitor {
namespace {

QTableWidgetItem* ensureItem(QTableWidget* table, int tableRow, int column)
{
    QTableWidgetItem* item = table->item(tableRow, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(tableRow, column, item);
    }
    return item;
}

}  // namespace

StatusGrid::StatusGrid(QTableWidget* table) : m_table(table)
{ }

int StatusGrid::rows() const
{
    return m_table->rowCount() + 1;
}

void StatusGrid::setRows(int rows)
{
    m_table->setRowCount(rows < 1 ? 0 : rows - 1);
}

void StatusGrid::addItem(const QString& domain)
{
    const int tableRow = m_table->rowCount();
    m_table->insertRow(tableRow);
    ensureItem(m_table, tableRow, Column::Server)->setText(domain);
}

bool StatusGrid::exists(int row, int column) const
{
    return row >= 1 && row <= m_table->rowCount() && column >= 0 && column < m_table->columnCount();
}

QString StatusGrid::textMatrix(int row, int column) const
{
    if (row == 0) {
        const QTableWidgetItem* header = m_table->horizontalHeaderItem(column);
        return header != nullptr ? header->text() : QString();
    }
    if (!exists(row, column))
        return QString();
    const QTableWidgetItem* item = m_table->item(row - 1, column);
    return item != nullptr ? item->text() : QString();
}

void StatusGrid::setTextMatrix(int row, int column, const QString& text)
{
    if (!exists(row, column))
        return;
    ensureItem(m_table, row - 1, column)->setText(text);
}

void StatusGrid::paint(int row, int column, const QColor& colour)
{
    if (!exists(row, column))
        return;
    m_table->setCurrentCell(row - 1, column, QItemSelectionModel::NoUpdate);
    ensureItem(m_table, row - 1, column)->setBackground(colour);
}

QColor StatusGrid::backColor(int row, int column) const
{
    if (!exists(row, column))
        return QColor();
    const QTableWidgetItem* item = m_table->item(row - 1, column);
    if (item == nullptr || item->background().style() == Qt::NoBrush)
        return QColor();
    return item->background().color();
}

int StatusGrid::currentRow() const
{
    return m_table->currentRow() < 0 ? 0 : m_table->currentRow() + 1;
}

int StatusGrid::currentColumn() const
{
    return m_table->currentColumn() < 0 ? 0 : m_table->currentColumn();
}

void StatusGrid::showRaidVerdict(int row, check::RaidVerdict verdict)
{
    if (verdict == check::RaidVerdict::Clean) {
        setTextMatrix(row, Column::Raid, Cell::Clean);
        paint(row, Column::Raid, Cell::White);
    } else {
        setTextMatrix(row, Column::Raid, Cell::Dirty);
        paint(row, Column::Raid, Cell::Red);
    }
}

}  // namespace quorrin::monitor
