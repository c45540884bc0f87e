#pragma once

#include "check/HealthJudgement.h"
#include "check/ProbeJudgement.h"
#include "remote/ProbeOutcome.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace quorrin::monitor {

// The texts and colours that the status grid shows.
namespace cell {
inline const QString kPending = QStringLiteral(">Pending...");
inline const QString kOnline = QStringLiteral("Online");
inline const QString kOffline = QStringLiteral("!!!Offline!!!");
inline const QString kClean = QStringLiteral("Clean");
inline const QString kDirty = QStringLiteral("DIRTY!!!");
inline const QString kNotAvailable = QStringLiteral("N/A");
inline const QString kHealthy = QStringLiteral("OK");
inline const QColor kWhite = QColor(255, 255, 255);
inline const QColor kRed = QColor(255, 0, 0);
// A red cell whose fault the administrator has acknowledged: its text stays.
inline const QColor kAcknowledged = QColor(160, 0, 0);
}  // namespace cell

// Grid columns.
enum Column : int { Server = 0, Status = 1, Uptime = 2, Raid = 3, Backup = 4, Health = 5, Count = 6 };

// The Status cell's description after a probe: the cell's text, the outcome and the time of the
// probe, "Online — checked 14:05:09" or "!!!Offline!!! — access denied (wrong password?) —
// 14:05:09"; an answer cut short by Skip or the time limit says so.
QString statusDescription(bool answered, const remote::ProbeOutcome& outcome, const QTime& probedAt);
// The same with since when the state holds, as the history tells it: "!!!Offline!!! since 14:05
// (2 h 10 min) — connection refused — checked 16:15:02"; the span runs up to the probe. A state
// that this probe saw first (since not before the probe) has no span yet: the text is the one
// above.
QString statusDescription(bool answered, const remote::ProbeOutcome& outcome, const QDateTime& probedAt,
                          const QDateTime& since);

// " since 14:05 (2 h 10 min)": the time of day when it is the day of the probe, else the date
// too ("since 2026-12-23 14:05 (1 d 2 h)").
QString sinceText(const QDateTime& since, const QDateTime& probedAt);

// The reason that goes with a server's status in its alerts: "the server answered", or why it did
// not, in the words of the Status cell's description (refused, timed out, access denied, ended by
// the time limit, no answer could be read...).
QString probeReason(const remote::ProbeOutcome& outcome, bool answered);

// A dirty RAID cell's description: the lines that differ from the accepted baseline, or how to
// accept one when there is none. Empty when the text is clean.
QString raidDescription(const QString& mdstatText, const QString& baseline);

// The RAID cell's description from a judgement: first one line for each array that is not
// healthy ("md6 raid1: degraded, 1 of 2 disks, sdb2 failed, recovery 8.5 %, about 17 min left"),
// then, when the text differs from the baseline, the lines that differ (raidDescription); a
// healthy server that matches its baseline lists its arrays on one line ("md0 raid1 2/2, md1
// raid1 2/2").
QString raidCellDescription(const check::RaidJudgement& judgement, const QString& mdstatText, const QString& baseline);

// The text of the prompt that offers a RAID status as a server's baseline: the question, a line
// for each array that is not healthy, and the RAID text below them.
QString baselinePromptText(const QString& domain, const QString& mdstatText, const check::MdStatus& arrays);

// The message when an accepted RAID status could not be stored as the server's baseline; the
// check cycle offers it again at its next check.
QString baselineNotStoredMessage(const QString& domain, const QString& storeMessage, bool offeredAgain);

// One server's row: its domain and what its last probes found.
struct ServerRow {
    QString domain;
    // The status probe runs (">Pending..."); the last judgement stays beneath it.
    bool statusPending = false;
    // The last status probe: whether it got an answer, how it ended and when.
    std::optional<bool> answered;
    remote::ProbeOutcome outcome;
    QDateTime probedAt;
    // From the last answer: the uptime as shown, the backup verdict and its text; the Backup
    // cell's colour is the one of the last verdict that had one ("N/A" keeps it).
    std::optional<QString> uptime;
    std::optional<check::BackupEvaluation> backup;
    std::optional<QColor> backupColour;
    // The RAID re-read runs (">Pending..."); the last verdict stays beneath it.
    bool raidPending = false;
    std::optional<check::RaidVerdict> raid;
    QString raidWhy;  // a DIRTY!!! cell's description
    // The judgement behind the verdict when it came from one (the baseline comparison and the
    // arrays' health); none for a verdict given without it.
    std::optional<check::RaidJudgement> raidJudgement;
    // Since when the states of the Status, RAID and Backup cells hold, as the history tells it;
    // their descriptions say so once the state has held since an earlier probe.
    // The last health section that was judged (a cut one leaves the last); none without the
    // health checks.
    std::optional<check::HealthJudgement> health;
    QDateTime statusSince;
    QDateTime raidSince;
    QDateTime backupSince;
    // The cells (Status, RAID, Backup, Health) whose fault is acknowledged, with the comment: red,
    // they are painted kAcknowledged and their description says "acknowledged: <comment>".
    QHash<int, QString> acknowledged;

    // Whether the fault shown in the cell is acknowledged.
    bool isAcknowledged(int column) const { return acknowledged.contains(column); }
};

// The model of the status grid: one row per stored server, in store order, with the columns
// Server, Status, Uptime, RAID, Backup and Health. Each cell's text, colour, tooltip and accessible text
// and description are worked out from the row's state. Rows are numbered from 0 here; the grid
// (StatusGrid) adds the header row of the monitor's own numbers.
class GridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit GridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Also the cells of row 0 while there are no rows: the place where the grid's accessibility
    // finds a column's header (see the definition).
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void clear();
    void appendServer(const QString& domain);
    // Room for this many rows, so that appending them grows nothing (and leaves nothing unused).
    void reserve(int rows);
    // nullptr for a row that does not exist (any more).
    const ServerRow* row(int index) const;

    // The changes of a row; each tells the view about the cells it changes, in this order.
    void setStatusPending(int index, bool pending);
    // A status probe's judgement: Status, and for an answer Uptime and Backup.
    void setStatus(int index, const check::StatusJudgement& judgement, const remote::ProbeOutcome& outcome,
                   const QDateTime& probedAt);
    void setRaidPending(int index, bool pending);
    void setRaidVerdict(int index, check::RaidVerdict verdict, const QString& whyDirty,
                        const QString& whyClean = QString());
    // The same from a judgement, which the row keeps; the description stands for either verdict.
    void setRaidJudgement(int index, const check::RaidJudgement& judgement, const QString& description);
    // A judged health section: "OK" on white, or the worst finding on red; its description lists
    // every part, the worst first.
    void setHealth(int index, const check::HealthJudgement& judgement);
    // Since when the states hold; an invalid time: not known.
    void setSince(int index, const QDateTime& status, const QDateTime& raid, const QDateTime& backup);
    // The fault of a cell acknowledged with a comment, or no longer (none).
    void setAcknowledged(int index, int column, const std::optional<QString>& comment);

    // A cell's whole text, as the cell holds it.
    QString text(int index, int column) const;
    // A cell's background; invalid when it has none.
    QColor colour(int index, int column) const;
    // A cell's tooltip and accessible description.
    QString description(int index, int column) const;

private:
    void changed(int index, int column);
    // The colour of the cell's state, and its description, before an acknowledgement.
    static QColor paintedColour(const ServerRow& shown, int column);
    QString cellDescription(int index, int column) const;
    // The RAID cell of a row: its verdict, its description and the judgement behind it, if any.
    void setRaid(int index, check::RaidVerdict verdict, const QString& why,
                 std::optional<check::RaidJudgement> judgement);

    std::vector<ServerRow> m_rows;
};

}  // namespace quorrin::monitor
