#include "check/ServerCheck.h"

#include "check/LocalFailure.h"
#include "check/ProbeJudgement.h"
#include "remote/CaptureFolder.h"
#include "remote/ProbeWait.h"

#include <algorithm>
#include <cmath>

namespace quorrin::check {

namespace {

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
    return QString();
}

}  // namespace

StatusProbeRun runStatusProbeWithin(const store::LoginCredentials& credentials, const remote::ProgramSettings& programs,
                                    int limitSeconds)
{
    StatusProbeRun run;
    remote::CaptureError folderError;
    const std::unique_ptr<remote::CaptureFolder> folder = remote::CaptureFolder::make(&folderError);
    if (!folder) {
        // This machine cannot make the probe's capture: nothing is known of the server.
        run.localFailure = folderError.message().simplified();
        return run;
    }
    const QString captureFile = folder->captureFile(0);

    const remote::ProbeRunEnd probe = remote::runProbe(remote::Probe::Status, credentials, programs, captureFile,
                                                       std::max(limitSeconds, 1));
    const remote::ProbeOutcome& outcome = probe.outcome;
    run.seconds = double(probe.elapsedMs) / 1e3;
    run.capture = probe.captured;

    run.endedAtLimit = outcome.kind == remote::ProbeOutcome::TimedOut;
    run.reason = remote::reasonText(outcome);
    if (const std::optional<QString> local = localFailureMessage(outcome))
        run.localFailure = local->simplified();
    return run;
}

ServerReport judgeServer(const QString& domain, const QByteArray& raidBaseline, const StatusProbeRun& run,
                         int limitSeconds)
{
    if (run.localFailure)
        return unknownServer(domain, QStringLiteral("%1: %2").arg(domain, *run.localFailure));
    ServerReport report;
    report.domain = domain;
    report.probed = true;
    report.probeSeconds = run.seconds;
    report.state = PluginState::Critical;

    if (run.endedAtLimit) {
        report.text = QStringLiteral("%1 timed out: no complete answer within the time limit of %2 s")
                          .arg(domain)
                          .arg(limitSeconds);
        return report;
    }
    const StatusJudgement judgement = judgeStatusCapture(run.capture);
    if (!judgement.answered) {
        report.text = QStringLiteral("%1 offline: %2")
                          .arg(domain, run.reason.isEmpty() ? QStringLiteral("no answer") : run.reason);
        return report;
    }

    report.answered = true;
    const double uptime = std::floor(LeadingNumber(judgement.result.UptimeText));
    if (std::isfinite(uptime))
        report.uptimeSeconds = uptime;
    const bool baselineAccepted = !raidBaseline.isEmpty();
    // Compared as the bytes the server sent with the baseline as stored, as the monitor compares.
    const bool raidClean = judgeRaid(judgement.mdstatBytes, raidBaseline) == RaidVerdict::Clean;
    report.raidBaselineAccepted = baselineAccepted;
    report.raidMatchesBaseline = raidClean;
    if (judgement.backup.verdict != BackupVerdict::NotAvailable)
        report.backupOk = judgement.backup.verdict == BackupVerdict::Succeeded;

    const QString raid = !baselineAccepted ? QString::fromLatin1(kNoBaselineText)
        : raidClean                        ? QStringLiteral("RAID clean")
                                           : QStringLiteral("RAID differs from the accepted baseline");
    report.text = QStringLiteral("%1 online, up %2, %3, %4")
                      .arg(domain, judgement.result.UptimeDisplay, raid, backupText(judgement.backup));

    const bool backupFailed = judgement.backup.verdict == BackupVerdict::Failed;
    if ((baselineAccepted && !raidClean) || backupFailed)
        report.state = PluginState::Critical;
    else if (!baselineAccepted)
        report.state = PluginState::Warning;
    else
        report.state = PluginState::Ok;
    return report;
}

ServerReport unknownServer(const QString& domain, const QString& cause)
{
    ServerReport report;
    report.domain = domain;
    report.state = PluginState::Unknown;
    report.text = cause;
    return report;
}

ServerReport checkServer(const store::ServerRecord& record, const store::CipherSettings& cipher,
                         const remote::ProgramSettings& programs, int limitSeconds)
{
    // The store's password rule decides: a stored password that cannot be deciphered, or that
    // deciphers to one that cannot be passed to the SSH client, yields no credentials.
    const store::CredentialsResult credentials = store::loginCredentials(record, cipher);
    if (!credentials.credentials)
        return unknownServer(record.domain, QStringLiteral("%1: %2").arg(record.domain, credentials.reason));
    const StatusProbeRun run = runStatusProbeWithin(*credentials.credentials, programs, limitSeconds);
    return judgeServer(record.domain, record.raidStatusBytes, run, limitSeconds);
}

}  // namespace quorrin::check
