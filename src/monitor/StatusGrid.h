#pragma once

#include "check/ProbeJudgement.h"
#include "remote/ProbeOutcome.h"

#include <QColor>
#include <QString>
#include <QTime>

class QTableWidget;

namespace quorrin::monitor {

// The texts and colours that the status grid shows.
namespace Cell {
inline const QString Pending = QStringLiteral(">Pending...");
inline const QString Online = QStringLiteral("Online");
inline const QString Offline = QStringLiteral("!!!Offline!!!");
inline const QString Clean = QStringLiteral("Clean");
inline const QString Dirty = QStringLiteral("DIRTY!!!");
inline const QString NotAvailable = QStringLiteral("N/A");
inline const QColor White = QColor(255, 255, 255);
inline const QColor Red = QColor(255, 0, 0);
}  // namespace Cell

// Grid columns.
namespace Column {
constexpr int Server = 0;
constexpr int Status = 1;
constexpr int Uptime = 2;
constexpr int Raid = 3;
constexpr int Backup = 4;
constexpr int Count = 5;
}  // namespace Column

// The Status cell's description after a probe: the cell's text, the outcome and the time of the
// probe, "Online — checked 14:05:09" or "!!!Offline!!! — access denied (wrong password?) —
// 14:05:09"; an answer cut short by Skip or the time limit says so.
QString statusDescription(bool answered, const remote::ProbeOutcome& outcome, const QTime& probedAt);

// The reason that goes with a server's status in its alerts: "the server answered", or why it did
// not, in the words of the Status cell's description (refused, timed out, access denied, ended by
// the time limit, no answer could be read...).
QString probeReason(const remote::ProbeOutcome& outcome, bool answered);

// A dirty RAID cell's description: the lines that differ from the accepted baseline, or how to
// accept one when there is none. Empty when the text is clean.
QString raidDescription(const QString& mdstatText, const QString& baseline);

// The status grid in the monitor's own row numbers: row 0 is the header row, row i (i >= 1)
// shows the i-th server. Writes into a row that does not exist (any more) change nothing.
class StatusGrid {
public:
    explicit StatusGrid(QTableWidget* table);

    // Rows = 1 + number of server rows.
    int rows() const;
    void setRows(int rows);
    void addItem(const QString& domain);

    // The cell's whole text, as it was written. A text longer than the grid shows
    // (StateCellDelegate::kShownCharacters) reaches assistive technology as it is shown.
    QString textMatrix(int row, int column) const;
    void setTextMatrix(int row, int column, const QString& text);

    // Paints a cell: it becomes the current cell, then receives the background colour.
    void paint(int row, int column, const QColor& colour);
    // Writes "Clean" on white or "DIRTY!!!" on red into the row's RAID cell; a dirty cell's
    // description tells why (a clean one has none).
    void showRaidVerdict(int row, check::RaidVerdict verdict, const QString& whyDirty = QString());

    // What a cell means beyond its text, for the pointer and for assistive technology: its
    // tooltip and its accessible description, both this text; an empty text clears them. The
    // cell's text and colour stay as they are.
    void setCellDescription(int row, int column, const QString& description);
    QString cellToolTip(int row, int column) const;
    QString cellAccessibleDescription(int row, int column) const;
    // The background of a cell; invalid when it was never painted.
    QColor backColor(int row, int column) const;

    int currentRow() const;
    int currentColumn() const;

    QTableWidget* table() const { return m_table; }

private:
    bool exists(int row, int column) const;
    QTableWidget* m_table;
};

}  // namespace quorrin::monitor
