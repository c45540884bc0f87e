#include "monitor/StatusGrid.h"

#include "monitor/StateCellDelegate.h"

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

// Why a server gave no answer. An answer that could not be read back counts as none.
QString offlineReason(const remote::ProbeOutcome& outcome)
{
    return outcome.kind == remote::ProbeOutcome::Answered ? QStringLiteral("no answer could be read")
                                                          : remote::reasonText(outcome);
}

}  // namespace

QString statusDescription(bool answered, const remote::ProbeOutcome& outcome, const QTime& probedAt)
{
    const QString dash = QStringLiteral(" \u2014 ");
    const QString time = probedAt.toString(QStringLiteral("HH:mm:ss"));
    if (answered) {
        if (outcome.kind == remote::ProbeOutcome::Answered)
            return Cell::Online + dash + QStringLiteral("checked ") + time;
        return Cell::Online + dash + QStringLiteral("partial answer, ") + remote::reasonText(outcome) + dash + time;
    }
    return Cell::Offline + dash + offlineReason(outcome) + dash + time;
}

QString probeReason(const remote::ProbeOutcome& outcome, bool answered)
{
    return answered ? QStringLiteral("the server answered") : offlineReason(outcome);
}

QString raidDescription(const QString& mdstatText, const QString& baseline)
{
    const check::RaidDifference difference = check::raidDifference(mdstatText, baseline);
    QString description = check::describeRaidDifference(difference);
    if (difference.noBaseline)
        description += QStringLiteral(" Double-click this cell to read the RAID status and accept it.");
    return description;
}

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
    QTableWidgetItem* item = ensureItem(m_table, row - 1, column);
    item->setText(text);
    // Assistive technology reads a long text as the cell shows it, not megabytes of it.
    const bool shortened = text.size() > StateCellDelegate::kShownCharacters;
    if (shortened)
        item->setData(Qt::AccessibleTextRole, StateCellDelegate::shownText(text));
    else if (item->data(Qt::AccessibleTextRole).isValid())
        item->setData(Qt::AccessibleTextRole, QVariant());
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

void StatusGrid::showRaidVerdict(int row, check::RaidVerdict verdict, const QString& whyDirty)
{
    if (verdict == check::RaidVerdict::Clean) {
        setTextMatrix(row, Column::Raid, Cell::Clean);
        paint(row, Column::Raid, Cell::White);
        setCellDescription(row, Column::Raid, QString());
    } else {
        setTextMatrix(row, Column::Raid, Cell::Dirty);
        paint(row, Column::Raid, Cell::Red);
        setCellDescription(row, Column::Raid, whyDirty);
    }
}

void StatusGrid::setCellDescription(int row, int column, const QString& description)
{
    if (!exists(row, column))
        return;
    QTableWidgetItem* item = ensureItem(m_table, row - 1, column);
    item->setToolTip(description);
    item->setData(Qt::AccessibleDescriptionRole, description);
}

QString StatusGrid::cellToolTip(int row, int column) const
{
    const QTableWidgetItem* item = exists(row, column) ? m_table->item(row - 1, column) : nullptr;
    return item != nullptr ? item->toolTip() : QString();
}

QString StatusGrid::cellAccessibleDescription(int row, int column) const
{
    const QTableWidgetItem* item = exists(row, column) ? m_table->item(row - 1, column) : nullptr;
    return item != nullptr ? item->data(Qt::AccessibleDescriptionRole).toString() : QString();
}

}  // namespace quorrin::monitor
