/*
 * Translates the judgements of probes into alert observations, each aspect a state, a reason to
 * show and, for faults, a detail that identifies them. A status probe fills status, RAID, backup
 * and uptime as far as the answer allows; a RAID re-check fills the RAID aspect alone, by the same
 * function, so both judge alike. Health is translated separately by healthAspect. The details hold
 * no measured values, because NotificationPlan compares them to tell a known fault from a new one.
 */
#include "alerts/Observations.h"

namespace quorrin::alerts {

namespace {

// Which arrays are at fault and how: "md0 degraded, md1 rebuilding". The progress of an action
// is left out: it moves on every cycle without anything changing.
QString faultDetail(const check::MdStatus& status)
{
    QStringList faults;
    for (const check::MdArray& array : status.arrays) {
        const check::MdHealth health = check::arrayHealth(array);
        if (check::isFault(health))
            faults.append(array.device + QLatin1Char(' ') + check::healthWord(health));
    }
    // The order is that of the arrays in the status; it is not sorted, unlike the detail of
    // healthAspect.
    return faults.join(QStringLiteral(", "));
}

AspectObservation raidAspect(const check::RaidJudgement& judgement)
{
    // Tested before the baseline, so an array that was already degraded when the baseline was
    // accepted is still reported as degraded and not as a match.
    if (check::isFault(judgement.health))
        return {State::RaidDegraded, check::unhealthyArraysReason(judgement.arrays), faultDetail(judgement.arrays)};
    // A missing baseline is asked about first; matchesBaseline counts only when there is one to
    // match.
    const State state = !judgement.hasBaseline ? State::NoBaseline
        : judgement.matchesBaseline            ? State::RaidMatches
                                               : State::RaidDiffers;
    switch (state) {
    case State::RaidMatches: return {state, QStringLiteral("the RAID status equals the accepted baseline")};
    case State::NoBaseline: return {state, QStringLiteral("no RAID baseline has been accepted")};
    default: return {state, QStringLiteral("the RAID status differs from the accepted baseline")};
    }
}

AspectObservation backupAspect(const check::BackupEvaluation& backup)
{
    // One short line, whatever the report holds: the reason travels as an alert command's
    // argument and in a notification.
    const QString time = check::oneLineText(backup.cellText, 100);
    switch (backup.verdict) {
    case check::BackupVerdict::Succeeded:
        return {State::BackupSucceeded, QStringLiteral("the backup report of %1 says it succeeded").arg(time)};
    case check::BackupVerdict::Failed:
        return {State::BackupFailed, QStringLiteral("the backup report of %1 says it failed").arg(time)};
    case check::BackupVerdict::NotAvailable: break;
    }
    // Having no report is a state of its own and not an empty aspect: the server did answer, and
    // HistoryFeed would skip an empty one.
    return {State::BackupNotReported, QStringLiteral("the server reports no backup")};
}

}  // namespace

std::optional<AspectObservation> healthAspect(const check::HealthJudgement& health)
{
    // A section that was not judged must not pass for a healthy one, so it gives no aspect at all,
    // while a judged one without findings gives HealthOk.
    if (!health.judged)
        return std::nullopt;
    if (health.findings.isEmpty())
        return AspectObservation{State::HealthOk, QStringLiteral("healthy")};
    QStringList detail;
    for (const check::HealthFinding& finding : health.findings) {
        switch (finding.topic) {
        case check::HealthTopic::Disk: detail << QStringLiteral("disk ") + finding.subject; break;
        case check::HealthTopic::Inodes: detail << QStringLiteral("inodes ") + finding.subject; break;
        case check::HealthTopic::Memory: detail << QStringLiteral("memory"); break;
        case check::HealthTopic::Load: detail << QStringLiteral("load"); break;
        case check::HealthTopic::Units: detail << QStringLiteral("units ") + finding.reason; break;
        case check::HealthTopic::Reboot: detail << QStringLiteral("reboot"); break;
        }
        // Extends the entry the switch has just added, so each topic must append exactly one; a
        // topic without a case would put its state on the entry before it. With the state in the
        // detail, a disk that goes from warning to critical gives a different text.
        detail.last() += QLatin1Char(' ') + check::healthStateName(finding.state);
    }
    // Sorted so that the same findings in another order give the same detail and do not look like
    // a new fault.
    detail.sort();
    // Once there are findings, every overall state other than Critical is reported as a warning.
    const State state = health.state == check::HealthState::Critical ? State::HealthCritical : State::HealthWarning;
    // One short line: the reason travels as an alert command's argument and in a notification.
    return AspectObservation{state, check::oneLineText(health.reason(), 200), detail.join(QStringLiteral(", "))};
}

State raidState(const check::RaidJudgement& raid)
{
    return raidAspect(raid).state;
}

ServerObservation statusProbeObservation(const QString& domain, const check::StatusJudgement& judgement,
                                         const std::optional<check::RaidJudgement>& raid, const QString& reason,
                                         const QDateTime& time)
{
    // An aspect left empty means "not seen", which HistoryFeed skips. A server that does not
    // answer thus gets Offline and nothing else: its last RAID and backup states are not
    // overwritten by guesses.
    ServerObservation observation{domain, time, std::nullopt, std::nullopt, std::nullopt};
    observation.status = AspectObservation{judgement.answered ? State::Online : State::Offline, reason};
    if (judgement.answered) {
        if (raid)
            observation.raid = raidAspect(*raid);
        observation.backup = backupAspect(judgement.backup);
        // An uptime that is no number tells nothing of a reboot.
        const QString uptime = judgement.result.UptimeText.trimmed();
        // The empty test must come first, as front() needs a character. A text such as "unknown"
        // or "-5" leaves uptimeSeconds unset, and RebootRule then gives no uptime aspect.
        if (!uptime.isEmpty() && uptime.front().isDigit())
            observation.uptimeSeconds = check::LeadingNumber(uptime);
    }
    return observation;
}

ServerObservation raidProbeObservation(const QString& domain, const check::RaidJudgement& raid, const QDateTime& time)
{
    ServerObservation observation{domain, time, std::nullopt, std::nullopt, std::nullopt};
    observation.raid = raidAspect(raid);
    return observation;
}

}  // namespace quorrin::alerts
