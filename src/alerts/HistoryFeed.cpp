#include "alerts/HistoryFeed.h"

#include "history/Duration.h"

#include <cmath>

namespace quorrin::alerts {

ServerObservation recordInHistory(history::History& history, const ServerObservation& observation)
{
    ServerObservation result = observation;
    for (const std::optional<AspectObservation>& seen :
         {observation.status, observation.raid, observation.backup, observation.health}) {
        if (!seen)
            continue;
        history.observe(observation.domain, aspectName(aspectOf(seen->state)),
                        history::Seen{stateName(seen->state), isBad(seen->state), seen->reason, seen->detail},
                        observation.time);
    }
    if (!observation.uptimeSeconds)
        return result;
    const std::optional<history::Reboot> reboot = history.noteUptime(observation.domain, *observation.uptimeSeconds,
                                                                     observation.time);
    if (!reboot) {
        result.uptime = AspectObservation{State::Running, QString()};
        return result;
    }
    const QString reason = QStringLiteral("up ") + history::durationText(qint64(std::floor(reboot->uptime)));
    result.uptime = AspectObservation{State::Rebooted, reason};
    history.recordEvent(history::Change{observation.time, observation.domain, aspectName(Aspect::Uptime),
                                        stateName(State::Running), false, stateName(State::Rebooted), false, reason});
    return result;
}

}  // namespace quorrin::alerts
