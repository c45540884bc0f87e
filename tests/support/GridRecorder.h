#pragma once

#include "monitor/StatusGrid.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QTableView>

namespace quorrin::testsupport {

// Records every text written into the status grid, in order, with the monitor's row numbers;
// a rebuild of the rows shows as an entry with row 0 and the text "<rebuilt>".
class GridRecorder {
public:
    struct Write {
        int row;
        int column;
        QString text;
    };

    explicit GridRecorder(monitor::StatusGrid& grid) : m_grid(grid)
    {
        QAbstractItemModel* model = grid.table()->model();
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             if (!roles.contains(Qt::DisplayRole))  // not a new empty cell, not a colour
                                 return;
                             for (int r = from.row(); r <= to.row(); ++r)
                                 for (int c = from.column(); c <= to.column(); ++c)
                                     writes.append({r + 1, c, m_grid.textMatrix(r + 1, c)});
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, [this] {
            writes.append({0, 0, QStringLiteral("<rebuilt>")});
        });
    }

    // The writes into one cell, in order.
    QStringList cell(int row, int column) const
    {
        QStringList texts;
        for (const Write& w : writes)
            if (w.row == row && w.column == column)
                texts << w.text;
        return texts;
    }

    int count(int row, int column, const QString& text) const { return int(cell(row, column).count(text)); }

    QList<Write> writes;

private:
    monitor::StatusGrid& m_grid;
};

}  // namespace quorrin::testsupport
