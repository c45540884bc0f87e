#pragma once

// What the judgement of a probe means for the alerts: the states of one server as a check cycle
// or a RAID re-check saw them.

#include "alerts/AlertTracker.h"
#include "check/HealthJudgement.h"
#include "check/ProbeJudgement.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quorrin::alerts {

// The RAID state of a judged RAID status: degraded when an array is degraded, rebuilding or
// inactive, whatever the baseline; else matches, differs or no-baseline. The reason of a degraded
// state names the arrays ("md0 degraded, sdb1 failed").
State raidState(const check::RaidJudgement& raid);

// A status probe: the status with the probe's reason, and, when the server answered, its backup,
// its uptime in seconds when the uptime text begins with a number, and, when its RAID status came
// whole, that status as the cycle judged it against the baseline.
ServerObservation statusProbeObservation(const QString& domain, const check::StatusJudgement& judgement,
                                         const std::optional<check::RaidJudgement>& raid, const QString& reason,
                                         const QDateTime& time);

// The health aspect of a judged health section: ok, warning or critical, the reason the worst
// finding's ("/var 94 % (warning at 90 %)"); its detail names what is at fault without the
// values ("disk /var, units nginx.service"), so that a filesystem growing from 91 to 92 % is no
// new alert while another filesystem or unit at fault is. None for a section not judged.
std::optional<AspectObservation> healthAspect(const check::HealthJudgement& health);

// A RAID re-check that got an answer: the RAID state alone.
ServerObservation raidProbeObservation(const QString& domain, const check::RaidJudgement& raid, const QDateTime& time);

}  // namespace quorrin::alerts
