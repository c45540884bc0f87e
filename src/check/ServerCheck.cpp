#include "check/ServerCheck.h"

#include "check/LocalFailure.h"
#include "check/ProbeJudgement.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"
#include "remote/RemoteAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>

namespace quorrin::check {

namespace {

constexpr qsizetype kBackupTimeWidth = 100;

QString backupText(const remote::BackupEvaluation& backup)
{
    // The backup time as one short line: a report of megabytes stays a plugin line.
    const QString time = oneLineText(backup.cellText, kBackupTimeWidth);
    switch (backup.verdict) {
    case remote::BackupVerdict::NotAvailable: return QStringLiteral("backup not reported");
    case remote::BackupVerdict::Failed: return QStringLiteral("backup failed (%1)").arg(time);
    case remote::BackupVerdict::Succeeded: return QStringLiteral("backup succeeded (%1)").arg(time);
    }
    return QString();
}

}  // namespace

StatusProbeRun runStatusProbeWithin(const store::LoginCredentials& credentials, const remote::ProgramSettings& programs,
                                    int limitSeconds)
{
    StatusProbeRun run;
    QTemporaryDir captureFolder(QDir::tempPath() + QStringLiteral("/quorrin-check-XXXXXX"));
    const QString previousFolder = QDir::currentPath();
    if (!captureFolder.isValid() || !QDir::setCurrent(captureFolder.path())) {
        run.reason = QStringLiteral("no private folder for the probe's capture: %1").arg(captureFolder.errorString());
        return run;
    }

    QElapsedTimer clock;
    clock.start();
    const remote::ProbeOutcome outcome = remote::runProbe(remote::Probe::Status, credentials, programs,
                                                          std::max(limitSeconds, 1));
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.capture = remote::ReadCapture(remote::captureFile(remote::Probe::Status));
    QDir::setCurrent(previousFolder);

    run.endedAtLimit = outcome.kind == remote::ProbeOutcome::TimedOut;
    run.reason = remote::reasonText(outcome);
    if (const std::optional<QString> local = localFailureMessage(outcome))
        run.localFailure = local->simplified();
    return run;
}

ServerReport judgeServer(const QString& domain, const QString& raidBaseline, const StatusProbeRun& run,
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
    const double uptime = std::floor(remote::LeadingNumber(judgement.result.UptimeText));
    if (std::isfinite(uptime))
        report.uptimeSeconds = uptime;
    const bool baselineAccepted = !raidBaseline.isEmpty();
    const bool raidClean = judgeRaid(judgement.result.MdstatText, raidBaseline) == RaidVerdict::Clean;
    report.raidBaselineAccepted = baselineAccepted;
    report.raidMatchesBaseline = raidClean;
    if (judgement.backup.verdict != remote::BackupVerdict::NotAvailable)
        report.backupOk = judgement.backup.verdict == remote::BackupVerdict::Succeeded;

    const QString raid = !baselineAccepted ? QString::fromLatin1(kNoBaselineText)
        : raidClean                        ? QStringLiteral("RAID clean")
                                           : QStringLiteral("RAID differs from the accepted baseline");
    report.text = QStringLiteral("%1 online, up %2, %3, %4")
                      .arg(domain, judgement.result.UptimeDisplay, raid, backupText(judgement.backup));

    const bool backupFailed = judgement.backup.verdict == remote::BackupVerdict::Failed;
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
    const store::CredentialsResult credentials = store::loginCredentials(record, cipher);
    if (!credentials.credentials)
        return unknownServer(record.domain,
                             QStringLiteral("%1: the stored password cannot be deciphered (it is "
                                            "empty or longer than the CipherKey)")
                                 .arg(record.domain));
    if (!remote::PasswordChannel::canCarry(credentials.credentials->password))
        return unknownServer(record.domain,
                             QStringLiteral("%1: the stored password deciphers to a text with a "
                                            "line break, which cannot be passed to the SSH client; "
                                            "is the CipherKey the one it was stored under?")
                                 .arg(record.domain));
    const StatusProbeRun run = runStatusProbeWithin(*credentials.credentials, programs, limitSeconds);
    return judgeServer(record.domain, record.raidStatus, run, limitSeconds);
}

}  // namespace quorrin::check
