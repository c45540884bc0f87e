#pragma once

// The models of the History window: one row per server with its strips over the last 24 hours
// and 7 days and their availability, and the list of changes filtered by server and aspect.

#include "history/Availability.h"
#include "history/HistoryRecords.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QStyledItemDelegate>

namespace quorrin::monitor {

// The strips' colours.
namespace strip {
inline const QColor kWell = QColor(0, 170, 0);
inline const QColor kBad = QColor(255, 0, 0);
inline const QColor kNotChecked = QColor(200, 200, 200);
inline constexpr int kDaySlots = 96;    // a quarter of an hour each
inline constexpr int kWeekSlots = 168;  // an hour each
}  // namespace strip

// The role under which a strip cell holds its cells (a QList<int> of history::Health).
inline constexpr int kStripRole = Qt::UserRole + 1;

class AvailabilityModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Columns : int { ServerColumn, DayStrip, DayShare, WeekStrip, WeekShare, ColumnCount };

    struct Row {
        QString domain;
        history::Strip day;
        history::Strip week;
        QString dayDescription;
        QString weekDescription;
    };

    explicit AvailabilityModel(QObject* parent = nullptr);

    // The rows of these servers (in this order) at the time now.
    void reset(const QStringList& domains, const history::Extract& extract, const QDateTime& now);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const Row& row(int index) const { return m_rows[std::size_t(index)]; }

private:
    std::vector<Row> m_rows;
};

class ChangeListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Columns : int { TimeColumn, ServerColumn, WhatColumn, ReasonColumn, ColumnCount };

    explicit ChangeListModel(QObject* parent = nullptr);

    // Every change, shown newest first.
    void reset(QList<history::Change> changes);
    // Empty: all servers, all aspects.
    void setFilter(const QString& domain, const QString& aspect);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The shown changes as CSV, oldest first.
    QByteArray csv() const;
    const history::Change& change(int row) const;

private:
    QList<history::Change> m_changes;  // oldest first
    QList<qsizetype> m_shown;          // the filtered ones, oldest first
    QString m_domain;
    QString m_aspect;
};

// Paints a strip cell: its cells side by side in their colours.
class StripDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quorrin::monitor
