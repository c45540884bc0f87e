#pragma once

#include "monitor/GridModel.h"

#include <QColor>
#include <QDateTime>
#include <QString>

class QTableView;

namespace quorrin::alerts {
class Acknowledgements;
}
namespace quorrin::history {
class History;
}

namespace quorrin::monitor {

// The status grid in the monitor's own row numbers: row 0 is the header row, row i (i >= 1)
// shows the i-th server. It writes into its model (GridModel) only: the view's current cell and
// the keyboard focus stay where the user put them, so a cycle every five minutes never moves a
// keyboard or screen-reader user's place. Writes into a row that does not exist (any more)
// change nothing.
class StatusGrid {
public:
    StatusGrid(QTableView* view, GridModel* model);

    // Rows = 1 + number of server rows.
    int rows() const;
    void clear();               // no server rows; the rows are rebuilt with addItem
    void reserve(int servers);  // room for this many rows
    void addItem(const QString& domain);

    // The row's server and what its last probes found; nullptr for a row that does not exist.
    const ServerRow* server(int row) const;

    // The status probe of the row runs: Status shows ">Pending..." over the last judgement, which
    // restoreStatus() shows again.
    void showPending(int row);
    void restoreStatus(int row);
    // A status probe's judgement: Status (painted), and for an answer Uptime and Backup (painted
    // when the backup report has a verdict).
    void showStatus(int row, const check::StatusJudgement& judgement, const remote::ProbeOutcome& outcome,
                    const QDateTime& probedAt);
    // The RAID re-read of the row runs: RAID shows ">Pending..." over the last verdict.
    void showRaidPending(int row);
    void restoreRaid(int row);
    // "Clean" on white or "DIRTY!!!" on red; a dirty cell's description tells why.
    void showRaidVerdict(int row, check::RaidVerdict verdict, const QString& whyDirty = QString());
    // The same from a judgement with the arrays' health; the description is raidCellDescription.
    void showRaidJudgement(int row, const check::RaidJudgement& judgement, const QString& mdstatText,
                           const QString& baseline);

    // A judged health section: "OK" on white or the worst finding on red (painted); a section
    // that was not judged leaves the cell as it was.
    void showHealth(int row, const check::HealthJudgement& judgement);

    // Since when the Status, RAID and Backup states of the server's rows hold, from the history.
    void showSince(const QString& domain, const history::History& history);
    // Which faults of the server's rows are acknowledged, with their comments: a red cell of one
    // is painted cell::kAcknowledged and says so in its description.
    void showAcknowledgements(const QString& domain, const alerts::Acknowledgements& acknowledgements);
    // The same for one row (1 for the first), as the grid is filled.
    void showAcknowledgementsAt(int row, const alerts::Acknowledgements& acknowledgements);

    // The cell's whole text, as it was written.
    QString textMatrix(int row, int column) const;
    // What a cell means beyond its text, for the pointer and for assistive technology.
    QString cellToolTip(int row, int column) const;
    QString cellAccessibleDescription(int row, int column) const;
    // The background of a cell; invalid when it was never painted.
    QColor backColor(int row, int column) const;

    int currentRow() const;
    int currentColumn() const;

    QTableView* table() const { return m_view; }
    GridModel* model() const { return m_model; }

private:
    QTableView* m_view;
    GridModel* m_model;
};

}  // namespace quorrin::monitor
