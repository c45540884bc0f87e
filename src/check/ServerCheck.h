#pragma once

// The plugin's judgement of one stored server's status probe (the same judgement as the
// monitor's), turned into a plugin state and text. check::CheckRun runs the probes.

#include "app/Settings.h"
#include "check/PluginReport.h"
#include "remote/ProbeOutcome.h"
#include "store/LoginCredentials.h"
#include "store/ServerRecord.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::remote {
class Client;
class Session;
}  // namespace quorrin::remote

namespace quorrin::check {

// The text of the WARNING for a server without an accepted RAID baseline.
inline constexpr char kNoBaselineText[] = "no RAID baseline accepted: open the monitor to accept one";

// How one status probe ended.
struct StatusProbeRun {
    std::optional<QByteArray> capture;  // the captured output; none when the server gave no answer
    QString reason;                     // how the probe ended, as the user reads it
    bool endedAtLimit = false;          // the time limit ended the client
    remote::ProbeOutcome outcome;       // how the probe ended
    double seconds = 0;                 // from the client's start to its end
    // The probe could not run on this machine (the SSH client cannot be started, the capture
    // cannot be made): what to fix. No server was contacted.
    std::optional<QString> localFailure;
};

// How a finished status probe ended: its outcome, its captured bytes (none: no answer) and how long
// its client ran, in milliseconds. A probe that could not run on this machine (the SSH client
// cannot be started, the capture cannot be made) carries what to fix as its local failure.
StatusProbeRun statusProbeRun(const remote::ProbeOutcome& outcome, const std::optional<QByteArray>& captured,
                              qint64 elapsedMs);

// Judges a finished probe of the server with this domain and RAID baseline (the bytes as
// stored; empty: none accepted):
// - a probe that could not run on this machine: UNKNOWN, with the cause and what to fix (the
//   server's state is not known);
// - ended at the time limit: CRITICAL, timed out, whatever part of an answer arrived;
// - no answer: CRITICAL, offline, with the run's reason (or "no answer" when it has none);
// - an answer: CRITICAL when the RAID status differs from the accepted baseline, an array is
//   degraded, rebuilding or inactive (even when the status equals the baseline), or the backup
//   report says it failed; else WARNING without an accepted baseline or while a whole array
//   resyncs or reshapes; else OK. A whole health section (check/HealthJudgement.h) judged with
//   the thresholds makes it at least WARNING or CRITICAL as its worst finding is, and its
//   findings are named after the backup.
// The text names the domain, the uptime as the monitor's grid shows it, the RAID (each array that
// is not healthy in brackets: "RAID equals the accepted baseline (md0 degraded, sdb1 failed)")
// and the backup.
ServerReport judgeServer(const QString& domain, const QByteArray& raidBaseline, const StatusProbeRun& run,
                         int limitSeconds, const app::HealthThresholds& health = {});

// UNKNOWN for the domain, with the cause (which never holds a password).
ServerReport unknownServer(const QString& domain, const QString& cause);

}  // namespace quorrin::check
