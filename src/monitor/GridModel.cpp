/*
 * Keeps one ServerRow per server and works out what a view shows from it on demand. The setters
 * store judgements in the row and emit dataChanged; data() then asks text(), colour() and
 * description(), which read the row again, so no finished cell is kept. The setters ignore a row
 * number out of range. A pending mark or an acknowledgement lies over the stored verdict and does
 * not replace it. The free functions before the class compose the descriptions and the wording of
 * the baseline boxes, which the grid's double-click actions use too.
 */
#include "monitor/GridModel.h"

#include "history/Duration.h"
#include "monitor/PlainTip.h"
#include "monitor/StateCellDelegate.h"

#include <QBrush>
#include <algorithm>
#include <utility>

namespace quorrin::monitor {

namespace {

// Why a server gave no answer. An answer that could not be read back counts as none.
QString offlineReason(const remote::ProbeOutcome& outcome)
{
    // Reached with Answered when the caller counts the probe as unanswered all the same, as the
    // RAID re-read does when there is no capture.
    if (outcome.kind == remote::ProbeOutcome::Answered)
        return QStringLiteral("no answer could be read");
    // The key is shown, and accepted, from the row's menu.
    if (outcome.hostKeyRefused())
        return remote::reasonText(outcome) + QStringLiteral(" (see it with \"Accept host key...\" in the row's menu)");
    return remote::reasonText(outcome);
}

// The roles data() derives from a cell's state. A role missing here could leave a view showing its
// old value after changed().
const QList<int> kCellRoles{Qt::DisplayRole, Qt::BackgroundRole,     Qt::ForegroundRole,
                            Qt::ToolTipRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole};

// The Backup cell's colour in words, for those who cannot see it. "N/A" keeps the colour of the
// last verdict, so its description names that verdict too.
QString backupDescription(const ServerRow& shown)
{
    QString succeeded = QStringLiteral("backup succeeded");
    QString failed = QStringLiteral("backup failed");
    // Needs shown.backup to be set; cellDescription() checks that before it calls.
    switch (shown.backup->verdict) {
    case check::BackupVerdict::Succeeded: return succeeded;
    case check::BackupVerdict::Failed: return failed;
    case check::BackupVerdict::NotAvailable: break;
    }
    QString none = QStringLiteral("no backup report");
    // No colour means that no report has succeeded or failed since the row was added, so there is
    // no earlier verdict to name.
    if (!shown.backupColour)
        return none;
    return none
        + QStringLiteral(" (the colour is the last report's: %1)")
              .arg(*shown.backupColour == cell::kRed ? failed : succeeded);
}

}  // namespace

QString statusDescription(bool answered, const remote::ProbeOutcome& outcome, const QTime& probedAt)
{
    const QString dash = QStringLiteral(" \u2014 ");
    const QString time = probedAt.toString(QStringLiteral("HH:mm:ss"));
    if (answered) {
        // A server can count as answered although its probe ended in another way, for example cut
        // short; the reason is then given with "partial answer".
        if (outcome.kind == remote::ProbeOutcome::Answered)
            return cell::kOnline + dash + QStringLiteral("checked ") + time;
        return cell::kOnline + dash + QStringLiteral("partial answer, ") + remote::reasonText(outcome) + dash + time;
    }
    return cell::kOffline + dash + offlineReason(outcome) + dash + time;
}

// The date is left out when both moments fall on the same local day. With a probe at 11:45, a
// state held since 09:15 that day reads " since 09:15" and the duration of 9000 seconds; one from
// the day before shows its date too. Both are converted to local time first, as a UTC date can
// differ from the local one around midnight.
QString sinceText(const QDateTime& utcOrLocal, const QDateTime& probedAt)
{
    const QDateTime since = utcOrLocal.toLocalTime();
    const QString time = since.date() == probedAt.toLocalTime().date()
        ? since.toString(QStringLiteral("HH:mm"))
        : since.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral(" since %1 (%2)").arg(time, history::durationText(since.secsTo(probedAt.toLocalTime())));
}

QString statusDescription(bool answered, const remote::ProbeOutcome& outcome, const QDateTime& probedAt,
                          const QDateTime& since)
{
    // A state that began with this probe, or has no known start, has no duration to tell. The test
    // also keeps a start later than the probe from giving a negative duration.
    if (!since.isValid() || since >= probedAt)
        return statusDescription(answered, outcome, probedAt.time());
    const QString dash = QStringLiteral(" \u2014 ");
    const QString checked = QStringLiteral("checked ") + probedAt.time().toString(QStringLiteral("HH:mm:ss"));
    const QString held = sinceText(since, probedAt);
    if (answered) {
        if (outcome.kind == remote::ProbeOutcome::Answered)
            return cell::kOnline + held + dash + checked;
        return cell::kOnline + held + dash + QStringLiteral("partial answer, ") + remote::reasonText(outcome) + dash
            + checked;
    }
    return cell::kOffline + held + dash + offlineReason(outcome) + dash + checked;
}

QString probeReason(const remote::ProbeOutcome& outcome, bool answered)
{
    return answered ? QStringLiteral("the server answered") : offlineReason(outcome);
}

QString raidDescription(const QString& mdstatText, const QString& baseline)
{
    const check::RaidDifference difference = check::raidDifference(mdstatText, baseline);
    QString description = check::describeRaidDifference(difference);
    // The double click leads to the RAID re-read, whose question stores the text as the baseline
    // when answered with Yes.
    if (difference.noBaseline)
        description += QStringLiteral(" Double-click this cell to read the RAID status and accept it.");
    return description;
}

QString raidCellDescription(const check::RaidJudgement& judgement, const QString& mdstatText, const QString& baseline)
{
    // Arrays in trouble come first, whether or not the text matches the baseline, as an accepted
    // baseline can itself describe a degraded array. The summary stands in only when the text
    // matches and no array is unhealthy.
    QStringList lines = check::unhealthyArrayLines(judgement.arrays);
    if (!judgement.matchesBaseline)
        lines.append(raidDescription(mdstatText, baseline));
    else if (lines.isEmpty())
        lines.append(check::arraysSummary(judgement.arrays));
    // Drops empty parts, which would show as blank lines in the tooltip.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

QString baselinePromptText(const QString& domain, const QString& mdstatText, const check::MdStatus& arrays)
{
    QStringList lines{QStringLiteral("Accept this RAID status of %1 as its baseline?").arg(domain)};
    lines += check::unhealthyArrayLines(arrays);
    // The server's text is appended, not passed through arg(), so a percent sign in it stays as it
    // came.
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + mdstatText;
}

QString baselineNotStoredMessage(const QString& domain, const QString& storeMessage, bool offeredAgain)
{
    // All three values go in with one arg() call, so a placeholder-like "%3" in the domain is not
    // replaced by the store's message.
    return QStringLiteral("The RAID status of \"%1\" could not be stored as its baseline; nothing was stored%2.\n\n%3")
        .arg(domain, offeredAgain ? QStringLiteral(", and it will be offered again at the next check") : QString(),
             storeMessage);
}

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent)
{ }

int GridModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children; Qt expects 0 for them.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Column::Count;
}

// Qt's table accessibility finds a column's header only through a cell of row 0: its AT-SPI
// bridge answers a screen reader's question for the header of each column with
// QAccessibleTable::cellAt(0, column) and that cell's header cells. An empty grid has no row 0,
// so every such question warned "QAccessibleTable::cellAt: invalid index" and went unanswered.
// While there are no rows, row 0 therefore has cells that hold nothing and allow nothing: the
// row count stays 0, so no view shows, selects or paints them, and the header is found.
QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (m_rows.empty() && row == 0 && column >= 0 && column < Column::Count && !parent.isValid())
        return createIndex(row, column);
    return QAbstractTableModel::index(row, column, parent);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    // The index made for an empty grid is valid, so the test for a row behind it is what leaves
    // that cell without flags.
    if (!index.isValid() || this->row(index.row()) == nullptr)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Headers count from 1 and the model's rows from 0: the first server is section 0 and reads 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case Column::Server: return QStringLiteral("Server");
    case Column::Status: return QStringLiteral("Status");
    case Column::Uptime: return QStringLiteral("Uptime");
    case Column::Raid: return QStringLiteral("RAID");
    case Column::Backup: return QStringLiteral("Backup");
    case Column::Health: return QStringLiteral("Health");
    default: return QVariant();
    }
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    // The comparison with rowCount() also turns away the cell that index() makes for an empty
    // grid, where row 0 is not below a count of 0.
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount() || index.column() >= Column::Count)
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return text(row, column);
    case Qt::BackgroundRole: {
        const QColor background = colour(row, column);
        // An invalid colour stands for no verdict yet; the empty answer leaves the cell with the
        // view's own background.
        return background.isValid() ? QVariant(QBrush(background)) : QVariant();
    }
    case Qt::ForegroundRole:
        // Black on the darker red of an acknowledged fault would hardly read.
        return colour(row, column) == cell::kAcknowledged ? QVariant(QBrush(cell::kWhite)) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        // A description quotes a server's words (a client's error line, an array's name): shown
        // as a tooltip they stay plain text.
        const QString why = description(row, column);
        if (why.isEmpty())
            return QVariant();
        // Only the tooltip goes through plainTip(), since Qt may take a tooltip's text for rich
        // text; the accessible description is handed over as it is.
        return role == Qt::ToolTipRole ? plainTip(why) : why;
    }
    case Qt::AccessibleTextRole: {
        // Assistive technology reads a long text as the cell shows it, not megabytes of it.
        const QString shown = text(row, column);
        // For a short text the answer is empty, and Qt's accessibility then reads the display
        // text.
        return shown.size() > StateCellDelegate::kShownCharacters ? QVariant(StateCellDelegate::shownText(shown))
                                                                  : QVariant();
    }
    default: return QVariant();
    }
}

void GridModel::clear()
{
    // Without rows the last index would be -1, and beginRemoveRows() needs a range that is not
    // empty.
    if (m_rows.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_rows.size()) - 1);
    m_rows.clear();
    endRemoveRows();
}

void GridModel::reserve(int rows)
{
    // A negative count is raised to 0, as its conversion to an unsigned size would ask for an
    // enormous amount of memory.
    m_rows.reserve(std::size_t(std::max(rows, 0)));
}

void GridModel::appendServer(const QString& domain)
{
    const int index = int(m_rows.size());
    // The row is added between the begin and end calls, as Qt requires, so that views and their
    // selections stay in step. The new row's index is the old size: with 4 rows it is 4.
    beginInsertRows(QModelIndex(), index, index);
    m_rows.push_back(ServerRow{});
    m_rows.back().domain = domain;
    endInsertRows();
}

const ServerRow* GridModel::row(int index) const
{
    // The pointer leads into m_rows, so it must not be kept across appendServer() or clear(). Null
    // for a number out of range is what the setters and readers here test for.
    return index >= 0 && index < int(m_rows.size()) ? &m_rows[std::size_t(index)] : nullptr;
}

void GridModel::changed(int index, int column)
{
    const QModelIndex cell = this->index(index, column);
    emit dataChanged(cell, cell, kCellRoles);
}

void GridModel::setStatusPending(int index, bool pending)
{
    if (!row(index))
        return;
    // Only the mark changes. The last answer stays in the row, so the text shows the pending mark
    // while the colour is still that of the last verdict.
    m_rows[std::size_t(index)].statusPending = pending;
    changed(index, Column::Status);
}

void GridModel::setStatus(int index, const check::StatusJudgement& judgement, const remote::ProbeOutcome& outcome,
                          const QDateTime& probedAt)
{
    // Stores a finished status probe. The Status cell changes either way; uptime and backup change
    // only with an answer. probedAt moves on even without one, and the RAID and Backup
    // descriptions measure their durations up to it.
    if (!row(index))
        return;
    ServerRow& target = m_rows[std::size_t(index)];
    target.statusPending = false;
    target.answered = judgement.answered;
    target.outcome = outcome;
    target.probedAt = probedAt;
    changed(index, Column::Status);
    if (!judgement.answered)
        return;  // the other cells keep what the last answer showed
    target.uptime = judgement.result.UptimeDisplay;
    changed(index, Column::Uptime);
    target.backup = judgement.backup;
    // NotAvailable leaves the colour alone. After a failed report, a probe without one gives a
    // cell that reads as not available and stays red, and its description says that the colour is
    // the last report's.
    switch (judgement.backup.verdict) {
    case check::BackupVerdict::NotAvailable: break;
    case check::BackupVerdict::Failed: target.backupColour = cell::kRed; break;
    case check::BackupVerdict::Succeeded: target.backupColour = cell::kWhite; break;
    }
    changed(index, Column::Backup);
}

void GridModel::setRaidPending(int index, bool pending)
{
    if (!row(index))
        return;
    m_rows[std::size_t(index)].raidPending = pending;
    changed(index, Column::Raid);
}

void GridModel::setRaidVerdict(int index, check::RaidVerdict verdict, const QString& whyDirty, const QString& whyClean)
{
    // Here only the verdict is known, so the empty judgement clears the one kept from an earlier
    // check, which would no longer belong to the verdict shown.
    setRaid(index, verdict, verdict == check::RaidVerdict::Dirty ? whyDirty : whyClean, std::nullopt);
}

void GridModel::setRaidJudgement(int index, const check::RaidJudgement& judgement, const QString& description)
{
    setRaid(index, judgement.verdict, description, judgement);
}

void GridModel::setRaid(int index, check::RaidVerdict verdict, const QString& why,
                        std::optional<check::RaidJudgement> judgement)
{
    // Both ways of setting a RAID verdict end here, so the pending mark is cleared together with
    // the new verdict, its reason and its judgement, before the one signal goes out.
    if (!row(index))
        return;
    ServerRow& target = m_rows[std::size_t(index)];
    target.raidPending = false;
    target.raid = verdict;
    target.raidWhy = why;
    target.raidJudgement = std::move(judgement);
    changed(index, Column::Raid);
}

void GridModel::setHealth(int index, const check::HealthJudgement& judgement)
{
    // Health that could not be judged this time leaves the last judgement on show.
    if (!row(index) || !judgement.judged)
        return;
    m_rows[std::size_t(index)].health = judgement;
    changed(index, Column::Health);
}

void GridModel::setSince(int index, const QDateTime& status, const QDateTime& raid, const QDateTime& backup)
{
    if (!row(index))
        return;
    // One signal covers Status, RAID and Backup as a range, which needs RAID's column number to
    // lie between the other two. An invalid time means that the start is not known, and the
    // description then leaves the duration out.
    ServerRow& target = m_rows[std::size_t(index)];
    target.statusSince = status;
    target.raidSince = raid;
    target.backupSince = backup;
    // Only the descriptions change: the cells' texts and colours stay.
    emit dataChanged(this->index(index, Column::Status), this->index(index, Column::Backup),
                     {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void GridModel::setAcknowledged(int index, int column, const std::optional<QString>& comment)
{
    if (!row(index))
        return;
    ServerRow& target = m_rows[std::size_t(index)];
    // No comment withdraws the acknowledgement, while an empty comment still acknowledges. When
    // nothing would change, either because the same comment is already there or because there is
    // none to withdraw, the method returns without a signal, so repeated calls cause no
    // repainting.
    const auto known = target.acknowledged.constFind(column);
    if (comment ? known != target.acknowledged.constEnd() && *known == *comment
                : known == target.acknowledged.constEnd())
        return;
    if (comment)
        target.acknowledged.insert(column, *comment);
    else
        target.acknowledged.remove(column);
    // The text stays; its colour and description change.
    emit dataChanged(this->index(index, column), this->index(index, column),
                     {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

QString GridModel::text(int index, int column) const
{
    const ServerRow* shown = row(index);
    if (!shown)
        return QString();
    switch (column) {
    case Column::Server: return shown->domain;
    case Column::Status:
        // The pending mark goes before any earlier answer.
        if (shown->statusPending)
            return cell::kPending;
        // This asks whether there is an answer at all, not what it was: answered is empty before
        // the first probe, then true or false. The value itself is read below with the asterisk.
        if (!shown->answered)
            return QString();
        return *shown->answered ? cell::kOnline : cell::kOffline;
    case Column::Uptime: return shown->uptime.value_or(QString());
    case Column::Raid:
        if (shown->raidPending)
            return cell::kPending;
        if (!shown->raid)
            return QString();
        return *shown->raid == check::RaidVerdict::Clean ? cell::kClean : cell::kDirty;
    case Column::Backup:
        if (!shown->backup)
            return QString();
        return shown->backup->verdict == check::BackupVerdict::NotAvailable ? cell::kNotAvailable
                                                                            : shown->backup->cellText;
    case Column::Health: return shown->health ? shown->health->cellText() : QString();
    default: return QString();
    }
}

QColor GridModel::colour(int index, int column) const
{
    const ServerRow* shown = row(index);
    if (!shown)
        return QColor();
    // An acknowledgement only softens red. On a cell that is not red it stays in the row without
    // effect, and it shows again if the cell turns red before it is withdrawn.
    const QColor painted = paintedColour(*shown, column);
    return painted == cell::kRed && shown->isAcknowledged(column) ? cell::kAcknowledged : painted;
}

QColor GridModel::paintedColour(const ServerRow& shown, int column)
{
    // The colour of the verdict alone, before any acknowledgement. description() needs it in this
    // form, as colour() no longer says red for an acknowledged fault. Server and Uptime have no
    // verdict and so no colour.
    switch (column) {
    case Column::Status:
        if (!shown.answered)
            return QColor();
        return *shown.answered ? cell::kWhite : cell::kRed;
    case Column::Raid:
        if (!shown.raid)
            return QColor();
        return *shown.raid == check::RaidVerdict::Clean ? cell::kWhite : cell::kRed;
    case Column::Backup: return shown.backupColour.value_or(QColor());
    case Column::Health:
        if (!shown.health)
            return QColor();
        // Each state other than Ok is red; the description tells them apart.
        return shown.health->state == check::HealthState::Ok ? cell::kWhite : cell::kRed;
    default: return QColor();
    }
}

QString GridModel::description(int index, int column) const
{
    const ServerRow* shown = row(index);
    if (!shown)
        return QString();
    QString words = cellDescription(index, column);
    // An acknowledgement is mentioned only while the fault it covers is there, by the same rule
    // that colours the cell.
    if (!shown->isAcknowledged(column) || paintedColour(*shown, column) != cell::kRed)
        return words;
    const QString comment = shown->acknowledged.value(column);
    // With the comment "disk ordered" the first line reads "acknowledged: disk ordered" and the
    // cell's own description follows below it; with an empty comment the line is just
    // "acknowledged".
    const QString acknowledged = comment.isEmpty() ? QStringLiteral("acknowledged")
                                                   : QStringLiteral("acknowledged: ") + comment;
    return words.isEmpty() ? acknowledged : acknowledged + QLatin1Char('\n') + words;
}

QString GridModel::cellDescription(int index, int column) const
{
    // Not tested for null here: description() has already found the row.
    const ServerRow* shown = row(index);
    if (column == Column::Status && shown->answered)
        return statusDescription(*shown->answered, shown->outcome, shown->probedAt, shown->statusSince);
    if (column == Column::Raid && shown->raid) {
        // As for the status, a start that is unknown or not before the last status probe gives no
        // duration, and the reason stands alone.
        if (!shown->raidSince.isValid() || shown->raidSince >= shown->probedAt)
            return shown->raidWhy;
        const QString held = text(index, column) + sinceText(shown->raidSince, shown->probedAt);
        return shown->raidWhy.isEmpty() ? held : held + QLatin1Char('\n') + shown->raidWhy;
    }
    if (column == Column::Backup && shown->backup) {
        if (!shown->backupSince.isValid() || shown->backupSince >= shown->probedAt)
            return backupDescription(*shown);
        return backupDescription(*shown) + sinceText(shown->backupSince, shown->probedAt);
    }
    if (column == Column::Health && shown->health) {
        // Any state but Ok is named with its reason; the judgement's own lines follow below when
        // it has some, so a healthy server can show details too.
        const QString words = shown->health->state == check::HealthState::Ok
            ? QStringLiteral("healthy")
            : QStringLiteral("%1: %2").arg(check::healthStateName(shown->health->state), shown->health->reason());
        const QString lines = shown->health->description();
        return lines.isEmpty() ? words : words + QLatin1Char('\n') + lines;
    }
    return QString();
}

}  // namespace quorrin::monitor
