#pragma once

// The one judgement of whether a server rebooted between two probes, which the alerts' reboot
// rule and the history's merge of a file that opened late both take.

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorrin::history {

// A reboot shows as an uptime this much lower than expected; less is the play of the probes'
// timing (the uptime is read during a probe, the time taken at its end) and of the clocks.
inline constexpr double kRebootMargin = 300;

// A probe at probed saw the server up for seconds; an earlier one at earlierProbed saw it up for
// earlierSeconds. Returns the reason of a reboot in between ("up 3 min") when the uptime is lower
// than the earlier one plus the time since, less the margin; nothing when the server ran on or
// the earlier probe has no time.
std::optional<QString> rebootBetween(double earlierSeconds, const QDateTime& earlierProbed, double seconds,
                                     const QDateTime& probed);

}  // namespace quorrin::history
