#include "monitor/TraySummary.h"

#include "check/MdstatReader.h"

#include <QStringList>

namespace quorrin::monitor {

namespace {

// What is wrong with a RAID verdict, in a few words; empty when it is clean.
QString raidFault(const ServerRow& row)
{
    if (row.raid != check::RaidVerdict::Dirty)
        return QString();
    if (!row.raidJudgement)
        return QStringLiteral("RAID dirty");
    if (check::isFault(row.raidJudgement->health))
        return QStringLiteral("RAID ") + check::healthWord(row.raidJudgement->health);
    if (!row.raidJudgement->hasBaseline)
        return QString();  // no fault: noBaseline() names it
    return QStringLiteral("RAID differs");
}

// A healthy RAID whose baseline has not been accepted yet: named, but no fault.
bool noBaseline(const ServerRow& row)
{
    return row.answered != false && row.raid == check::RaidVerdict::Dirty && row.raidJudgement
        && !row.raidJudgement->hasBaseline && !check::isFault(row.raidJudgement->health);
}

// The last backup report with a verdict said that the backup failed ("N/A" keeps that verdict).
bool backupFailed(const ServerRow& row)
{
    if (!row.backup)
        return false;
    if (row.backup->verdict == check::BackupVerdict::Failed)
        return true;
    return row.backup->verdict == check::BackupVerdict::NotAvailable && row.backupColour == cell::kRed;
}

// The faults of one server, "offline" or "RAID differs and backup failed", the acknowledged ones
// apart: they are known, and no new fault.
struct Faults {
    QStringList fresh;
    QStringList acknowledged;

    // "backup failed, RAID degraded (acknowledged)"; empty when there is none.
    QString words() const
    {
        QString text = fresh.join(QStringLiteral(" and "));
        if (!acknowledged.isEmpty()) {
            if (!text.isEmpty())
                text += QStringLiteral(", ");
            text += acknowledged.join(QStringLiteral(" and ")) + QStringLiteral(" (acknowledged)");
        }
        return text;
    }
};

Faults faults(const ServerRow& row)
{
    Faults found;
    const auto add = [&](const QString& fault, int column) {
        (row.isAcknowledged(column) ? found.acknowledged : found.fresh) << fault;
    };
    if (row.answered == false) {
        add(QStringLiteral("offline"), Column::Status);
        return found;
    }
    const QString raid = raidFault(row);
    if (!raid.isEmpty())
        add(raid, Column::Raid);
    if (backupFailed(row))
        add(QStringLiteral("backup failed"), Column::Backup);
    if (row.health && row.health->state != check::HealthState::Ok)
        add(row.health->cellText(), Column::Health);
    return found;
}

bool beingChecked(const ServerRow& row)
{
    return row.statusPending || row.raidPending;
}

}  // namespace

TraySummary summarizeGrid(const GridModel& model)
{
    int servers = 0;
    bool checking = false;
    bool unchecked = false;  // a server that no probe has judged yet (a cycle stopped before it)
    QStringList named;
    QStringList noFault;  // without a baseline, or with acknowledged faults only
    bool acknowledged = false;
    int unnamed = 0;
    for (int index = 0; index < model.rowCount(); ++index) {
        const ServerRow* row = model.row(index);
        if (row->domain.isEmpty())
            continue;
        ++servers;
        checking = checking || beingChecked(*row);
        unchecked = unchecked || !row->answered.has_value();
        const Faults found = faults(*row);
        acknowledged = acknowledged || !found.acknowledged.isEmpty();
        if (noBaseline(*row)) {
            if (named.size() + noFault.size() < kNamedFaults)
                noFault << row->domain + QStringLiteral(" no baseline");
            else
                ++unnamed;
        }
        const QString words = found.words();
        if (words.isEmpty())
            continue;
        if (named.size() + noFault.size() >= kNamedFaults)
            ++unnamed;
        else if (found.fresh.isEmpty())
            noFault << row->domain + QLatin1Char(' ') + words;
        else
            named << row->domain + QLatin1Char(' ') + words;
    }

    TraySummary summary;
    if (servers == 0) {
        summary.toolTip = QStringLiteral("No servers");
        return summary;
    }
    const QString count = servers == 1 ? QStringLiteral("1 server: ") : QStringLiteral("%1 servers: ").arg(servers);
    if (named.isEmpty()) {
        summary.state = checking || unchecked ? TrayState::Checking : TrayState::Well;
        if (checking)
            summary.toolTip = count + QStringLiteral("checking");
        else if (unchecked)
            summary.toolTip = count + QStringLiteral("not checked yet");
        else
            summary.toolTip = count + (acknowledged ? QStringLiteral("no new fault") : QStringLiteral("all well"));
        if (!noFault.isEmpty())
            summary.toolTip += QStringLiteral(", ") + noFault.join(QStringLiteral(", "));
        if (unnamed > 0)
            summary.toolTip += QStringLiteral(" and %1 more").arg(unnamed);
        return summary;
    }
    summary.state = TrayState::Bad;
    QString list = (named + noFault).join(QStringLiteral(", "));
    if (unnamed > 0)
        list += QStringLiteral(" and %1 more").arg(unnamed);
    summary.toolTip = count + list + (checking ? QStringLiteral(" (checking)") : QString());
    return summary;
}

QString trayIconName(TrayState state)
{
    switch (state) {
    case TrayState::Well: return QStringLiteral("quorrin-monitor");
    case TrayState::Checking: return QStringLiteral("view-refresh");
    case TrayState::Bad: return QStringLiteral("dialog-error");
    }
    return QString();
}

}  // namespace quorrin::monitor
