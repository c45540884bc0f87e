/*
 * Turns stored history into two tables and paints the availability strips. AvailabilityModel does
 * its heavy work in reset(), which computes each server's day and week strips and their
 * descriptions once, so data() reads stored rows. ChangeListModel keeps the full list of changes
 * beside a list of positions into it; a new list or a new filter rebuilds the positions, and rows
 * are looked up through them. StripDelegate meets the first model only through kStripRole: a cell
 * with a valid value there is painted as coloured slots, any other as ordinary text.
 */
#include "monitor/HistoryModels.h"

#include "history/ChangeList.h"
#include "monitor/PlainTip.h"

#include <QPainter>

namespace quorrin::monitor {

namespace {

// A fixed span of 86,400,000 ms, not a calendar day, so a clock change does not stretch or shrink
// a strip's slots.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The delegate casts plain ints back to Health, so a value outside the enum can reach this switch;
// it falls through to the grey of NotChecked.
QColor healthColour(history::Health health)
{
    switch (health) {
    case history::Health::Well: return strip::kWell;
    case history::Health::Bad: return strip::kBad;
    case history::Health::NotChecked: break;
    }
    return strip::kNotChecked;
}

// The list type must stay the one that StripDelegate::paint() asks the variant for, QList<int>.
QVariant slotsOf(const history::Strip& strip)
{
    QList<int> cells;
    cells.reserve(strip.cells.size());
    for (const history::Health health : strip.cells)
        cells.append(int(health));
    return QVariant::fromValue(cells);
}

}  // namespace

AvailabilityModel::AvailabilityModel(QObject* parent) : QAbstractTableModel(parent)
{ }

void AvailabilityModel::reset(const QStringList& domains, const history::Extract& extract, const QDateTime& now)
{
    beginResetModel();
    m_rows.clear();
    // One end time for all rows: the same slot covers the same period for each server.
    const qint64 to = now.toMSecsSinceEpoch();
    // The check cycles are common to all servers, so their spans are worked out once, outside the
    // loop.
    const QList<history::Span> checked = history::checkedSpans(extract.cycles);
    const QHash<QString, history::ServerHistory> servers = history::byServer(extract);
    for (const QString& domain : domains) {
        // A domain without history yields an empty ServerHistory and still gets its row, which
        // keeps the rows in step with the domains.
        const history::ServerHistory server = servers.value(domain);
        const QList<history::Step> steps = history::serverSteps(server.changes, server.states);
        Row row;
        row.domain = domain;
        row.day = history::computeStrip(checked, steps, to - kDayMs, to, strip::kDaySlots);
        row.week = history::computeStrip(checked, steps, to - 7 * kDayMs, to, strip::kWeekSlots);
        row.dayDescription = history::stripDescription(QStringLiteral("last 24 hours"), row.day, to - kDayMs, to);
        row.weekDescription = history::stripDescription(QStringLiteral("last 7 days"), row.week, to - 7 * kDayMs, to);
        m_rows.push_back(std::move(row));
    }
    endResetModel();
}

int AvailabilityModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AvailabilityModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AvailabilityModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    switch (section) {
    case ServerColumn: return QStringLiteral("Server");
    case DayStrip: return QStringLiteral("Last 24 hours");
    case DayShare: return QStringLiteral("Available");
    case WeekStrip: return QStringLiteral("Last 7 days");
    case WeekShare: return QStringLiteral("Available");
    default: return QVariant();
    }
}

QVariant AvailabilityModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const Row& shown = m_rows[std::size_t(index.row())];
    const int column = index.column();
    // For the Server column this is false and the week's strip is picked, but no role below uses
    // the strip or its description for that column.
    const bool day = column == DayStrip || column == DayShare;
    const history::Strip& strip = day ? shown.day : shown.week;
    const QString& description = day ? shown.dayDescription : shown.weekDescription;
    switch (role) {
    case Qt::DisplayRole:
        if (column == ServerColumn)
            return shown.domain;
        if (column == DayShare || column == WeekShare)
            return history::availabilityText(strip);
        return QVariant();
    // The invalid value outside the strip columns makes the delegate fall back to ordinary
    // painting.
    case kStripRole: return column == DayStrip || column == WeekStrip ? slotsOf(strip) : QVariant();
    case Qt::AccessibleTextRole:
        if (column == DayStrip || column == WeekStrip)
            return (day ? QStringLiteral("%1, last 24 hours") : QStringLiteral("%1, last 7 days")).arg(shown.domain);
        return QVariant();
    case Qt::ToolTipRole: return column == ServerColumn ? QVariant() : QVariant(plainTip(description));
    case Qt::AccessibleDescriptionRole: return column == ServerColumn ? QVariant() : QVariant(description);
    default: return QVariant();
    }
}

ChangeListModel::ChangeListModel(QObject* parent) : QAbstractTableModel(parent)
{ }

void ChangeListModel::reset(QList<history::Change> changes)
{
    beginResetModel();
    // The positions in m_shown refer to this list, so it is replaced first and filtered again
    // before the reset ends. The current filter stays in force.
    m_changes = std::move(changes);
    m_shown = history::filterChanges(m_changes, m_domain, m_aspect);
    endResetModel();
}

void ChangeListModel::setFilter(const QString& domain, const QString& aspect)
{
    beginResetModel();
    m_domain = domain;
    m_aspect = aspect;
    m_shown = history::filterChanges(m_changes, m_domain, m_aspect);
    endResetModel();
}

int ChangeListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int ChangeListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChangeListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    switch (section) {
    case TimeColumn: return QStringLiteral("Time");
    case ServerColumn: return QStringLiteral("Server");
    case WhatColumn: return QStringLiteral("What changed");
    case ReasonColumn: return QStringLiteral("Reason");
    default: return QVariant();
    }
}

// Rows run against the stored order: with m_shown = {2, 5, 9}, row 0 is change 9 and row 2 is
// change 2. The row is not checked; it must lie in 0 to rowCount() - 1.
const history::Change& ChangeListModel::change(int row) const
{
    // Newest first.
    return m_changes[m_shown[m_shown.size() - 1 - row]];
}

QVariant ChangeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const history::Change& shown = change(index.row());
    QString text;
    switch (index.column()) {
    case TimeColumn: text = history::changeTimeText(shown.time); break;
    case ServerColumn: text = shown.domain; break;
    case WhatColumn: text = history::whatChanged(shown); break;
    case ReasonColumn: text = shown.reason; break;
    default: return QVariant();
    }
    // The reason and the states are a server's words: as a tooltip they stay plain text.
    return role == Qt::ToolTipRole ? plainTip(text) : text;
}

QByteArray ChangeListModel::csv() const
{
    // The positions go out as stored, without the reversal that change() applies for the table.
    return history::changesCsv(m_changes, m_shown);
}

void StripDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(kStripRole);
    if (!value.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const auto cells = value.value<QList<int>>();
    // Returning here also keeps the width below from being divided by zero.
    if (cells.isEmpty())
        return;
    const QRect area = option.rect.adjusted(2, 3, -2, -3);
    painter->save();
    const double width = double(area.width()) / double(cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Both edges come from the exact fractional width, so rounding never adds up and
        // neighbours meet without gaps. With 96 cells on 100 pixels, cell 0 spans 0 to 1 and cell
        // 23 spans 23 to 25, taking up a spare pixel.
        const int left = area.left() + int(double(i) * width);
        const int right = area.left() + int(double(i + 1) * width);
        // A cell narrower than a pixel still gets one; where two cells then share a pixel, the
        // later one covers the earlier.
        painter->fillRect(QRect(left, area.top(), std::max(1, right - left), area.height()),
                          healthColour(history::Health(cells[i])));
    }
    painter->restore();
}

QSize StripDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Day and week strips alike ask for at least 2 * 168 = 336 pixels. paint() takes 4 of them as
    // margins, leaving just under 2 pixels for each week slot.
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return index.data(kStripRole).isValid() ? QSize(std::max(size.width(), 2 * strip::kWeekSlots), size.height())
                                            : size;
}

}  // namespace quorrin::monitor
