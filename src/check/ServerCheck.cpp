/*
 * Turns how one status probe ended into a plugin state and a line of text. statusProbeRun packs
 * the outcome, the capture and the running time; judgeServer then tests in order for a local
 * failure, the time limit, no answer and a cut RAID status, and returns at the first that applies.
 * Only an answer with a whole RAID status gets as far as the array reports and the health section.
 * The state is set from RAID and backup first, and the health findings are merged in last.
 */
#include "check/ServerCheck.h"

#include "check/CheckLog.h"
#include "check/HealthJudgement.h"
#include "check/LocalFailure.h"
#include "check/ProbeJudgement.h"
#include "check/StatusProbe.h"
#include "files/ShellWord.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace quorrin::check {

namespace {

// A whole health section: kept in the report, its findings named after the rest of the text,
// and the state at least as bad as its worst finding.
void addHealth(ServerReport& report, const StatusJudgement& judgement, const QByteArray& captured,
               const app::HealthThresholds& thresholds)
{
    // A section that was cut short adds nothing, neither text nor state, because its findings
    // could be incomplete.
    if (!judgement.health.present || !judgement.health.whole)
        return;
    // The raw section and its thresholds are stored before the findings are looked at, so a report
    // without findings still carries both.
    report.healthText = healthBytes(captured).toByteArray();
    report.healthThresholds = thresholds;
    const HealthJudgement health = judgeHealth(judgement.health, thresholds);
    if (health.findings.isEmpty())
        return;
    QStringList reasons;
    for (const HealthFinding& finding : health.findings)
        reasons << finding.reason;
    report.text += QStringLiteral(", ") + reasons.join(QStringLiteral(", "));
    // There is at least one finding here, so a health state other than Critical counts as Warning.
    // The state so far takes part in the comparison: a Critical from RAID or backup must not be
    // lowered by a milder finding.
    report.state = worseState(report.state,
                              health.state == HealthState::Critical ? PluginState::Critical : PluginState::Warning);
}

constexpr qsizetype kBackupTimeWidth = 100;

QString backupText(const BackupEvaluation& backup)
{
    // The backup time as one short line: a report of megabytes stays a plugin line.
    const QString time = oneLineText(backup.cellText, kBackupTimeWidth);
    switch (backup.verdict) {
    case BackupVerdict::NotAvailable: return QStringLiteral("backup not reported");
    case BackupVerdict::Failed: return QStringLiteral("backup failed (%1)").arg(time);
    case BackupVerdict::Succeeded: return QStringLiteral("backup succeeded (%1)").arg(time);
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new verdict is not handled.
    return QString();
}

// Inactivity wins over any action, and a running action wins over a waiting one. An active array
// with action None that waits for a resync reads "resync"; with nothing waiting it reads "active".
QString mdState(const MdArray& array)
{
    if (array.activity == MdActivity::Inactive)
        return QStringLiteral("inactive");
    switch (array.action) {
    case MdAction::Recovery: return QStringLiteral("recovering");
    case MdAction::Resync: return QStringLiteral("resync");
    case MdAction::Check:
    case MdAction::Repair: return QStringLiteral("check");
    case MdAction::Reshape: return QStringLiteral("reshape");
    case MdAction::None: break;
    }
    return array.waiting == MdAction::Resync ? QStringLiteral("resync") : QStringLiteral("active");
}

MdArrayReport arrayReport(const MdArray& array)
{
    MdArrayReport report;
    report.device = array.device;
    // A negative count is reported as 0, here and for the required disks.
    report.activeDisks = std::max(array.active, 0);
    report.failedDisks = array.failedMembers();
    report.spareDisks = array.spareMembers();
    report.requiredDisks = std::max(array.required, 0);
    report.state = mdState(array);
    report.blocks = array.blocks;
    // While an action runs and its progress is known, the progress is reported, else the whole
    // size: with 1000 blocks, a recovery at 250 gives 250, and no action gives 1000.
    report.blocksSynced = array.action != MdAction::None && array.actionDone >= 0 ? array.actionDone : array.blocks;
    return report;
}

// The RAID part of the plugin text: what the comparison with the baseline found, and in
// brackets each array that is not healthy.
QString raidText(const RaidJudgement& raid, bool baselineAccepted)
{
    // The order of the tests matters: without a baseline the comparison means nothing, so it is
    // not mentioned. A status that matches is still not called clean when an array has a fault, as
    // when the baseline was accepted with that array already degraded.
    const QString compared = !baselineAccepted ? QString::fromLatin1(kNoBaselineText)
        : !raid.matchesBaseline                ? QStringLiteral("RAID differs from the accepted baseline")
        : isFault(raid.health)                 ? QStringLiteral("RAID equals the accepted baseline")
                                               : QStringLiteral("RAID clean");
    const QString arrays = unhealthyArraysReason(raid.arrays);
    // Both texts go into one arg call, so a percent sign in the first is not taken for the place
    // of the second.
    return arrays.isEmpty() ? compared : QStringLiteral("%1 (%2)").arg(compared, arrays);
}

}  // namespace

StatusProbeRun statusProbeRun(const remote::ProbeOutcome& outcome, const std::optional<QByteArray>& captured,
                              qint64 elapsedMs)
{
    StatusProbeRun run;
    // Milliseconds to seconds with the fraction kept: 2500 gives 2.5.
    run.seconds = double(elapsedMs) / 1e3;
    run.capture = captured;
    run.endedAtLimit = outcome.kind == remote::ProbeOutcome::TimedOut;
    run.outcome = outcome;
    run.reason = remote::reasonText(outcome);
    // simplified() turns line breaks and runs of spaces into single spaces, so the message fits
    // into one plugin line.
    if (const std::optional<QString> local = localFailureMessage(outcome))
        run.localFailure = local->simplified();
    return run;
}

ServerReport judgeServer(const QString& domain, const QByteArray& raidBaseline, const StatusProbeRun& run,
                         int limitSeconds, const app::HealthThresholds& health)
{
    // Whether a baseline is accepted is known from the store, whatever the probe found.
    const bool baselineAccepted = !raidBaseline.isEmpty();
    // Tested first, because no server was contacted and nothing may be said about its state. The
    // probed flag is not set on this path.
    if (run.localFailure) {
        ServerReport unknown = unknownServer(domain, QStringLiteral("%1: %2").arg(domain, *run.localFailure));
        // unknownServer fills in only domain, state and text, so the baseline flag is added here.
        unknown.raidBaselineAccepted = baselineAccepted;
        return unknown;
    }
    ServerReport report;
    report.domain = domain;
    report.raidBaselineAccepted = baselineAccepted;
    report.probed = true;
    report.probeSeconds = run.seconds;
    // The timeout and offline returns below rely on this value; the paths with an answer replace
    // it.
    report.state = PluginState::Critical;

    // Tested before the capture is judged: judgeStatusProbe treats a timeout as no answer, and the
    // text would then say offline instead of naming the limit.
    if (run.endedAtLimit) {
        report.text = QStringLiteral("%1 timed out: no complete answer within the time limit of %2 s")
                          .arg(domain)
                          .arg(limitSeconds);
        return report;
    }
    const StatusJudgement judgement = judgeStatusProbe(run.outcome, run.capture);
    if (!judgement.answered) {
        report.text = QStringLiteral("%1 offline: %2")
                          .arg(domain, run.reason.isEmpty() ? QStringLiteral("no answer") : run.reason);
        // An engine's user accepts a key with this program; the monitor's user in its window.
        if (run.outcome.hostKeyRefused())
            report.text +=
                QStringLiteral(" (see it with quorrin-check --accept-host-key %1)").arg(files::shellWord(domain));
        return report;
    }

    report.answered = true;
    // A value that is not finite passes through floor unchanged and leaves both the uptime and the
    // boot time unset.
    const double uptime = std::floor(LeadingNumber(judgement.result.UptimeText));
    if (std::isfinite(uptime)) {
        report.uptimeSeconds = uptime;
        // Worked out from this machine's clock in whole seconds: at 1000000.7 s with an uptime of
        // 400 s the boot time is 999600.
        report.bootTimeSeconds = std::floor(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0) - uptime;
    }
    // Left untouched without a backup report, so that a missing report is not recorded as a failed
    // backup.
    if (judgement.backup.verdict != BackupVerdict::NotAvailable)
        report.backupOk = judgement.backup.verdict == BackupVerdict::Succeeded;
    if (!judgement.raidWhole) {
        // Cut at the capture cap: the RAID status is not whole, so it is not judged.
        report.text = QStringLiteral("%1 online, up %2, RAID status not judged: %3, %4")
                          .arg(domain, judgement.result.UptimeDisplay, run.reason, backupText(judgement.backup));
        // A failed backup is enough for Critical by itself. Otherwise the state stays Unknown,
        // since an unjudged RAID status can support neither Ok nor a fault.
        report.state = judgement.backup.verdict == BackupVerdict::Failed ? PluginState::Critical : PluginState::Unknown;
        return report;
    }
    // Compared as the bytes the server sent with the baseline as stored, as the monitor compares,
    // and its arrays read for their health.
    const RaidJudgement raid = judgeRaidStatus(judgement.mdstatBytes, raidBaseline);
    report.raidMatchesBaseline = raid.matchesBaseline;
    for (const MdArray& array : raid.arrays.arrays)
        report.arrays.append(arrayReport(array));

    report.text = QStringLiteral("%1 online, up %2, %3, %4")
                      .arg(domain, judgement.result.UptimeDisplay, raidText(raid, baselineAccepted),
                           backupText(judgement.backup));

    const bool backupFailed = judgement.backup.verdict == BackupVerdict::Failed;
    // Faults are tested before the missing baseline: a degraded array without a baseline is
    // Critical, not Warning. A mismatch counts only when a baseline was accepted.
    if ((baselineAccepted && !raid.matchesBaseline) || isFault(raid.health) || backupFailed)
        report.state = PluginState::Critical;
    else if (!baselineAccepted || raid.health == MdHealth::Syncing)
        report.state = PluginState::Warning;
    else
        report.state = PluginState::Ok;
    // Comes after state and text are set, because it appends to the one and worsens the other. The
    // capture can be dereferenced: without one the server counts as not answering and the function
    // has already returned.
    addHealth(report, judgement, *run.capture, health);
    return report;
}

ServerReport unknownServer(const QString& domain, const QString& cause)
{
    // All other fields keep their defaults; a caller that knows more adds it, as judgeServer does.
    ServerReport report;
    report.domain = domain;
    report.state = PluginState::Unknown;
    report.text = cause;
    return report;
}

}  // namespace quorrin::check
