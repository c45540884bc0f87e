/*
 * Turns each observation into history calls: the aspects it carries become states in the alert
 * command's words, its uptime a mark, and a reboot a change event. A cycle's end adds its two
 * times, and completed observations flush the history. lastUptime runs the other way and gives the
 * kept mark back in the form the reboot rule takes.
 */
#include "alerts/HistoryFeed.h"

namespace quorrin::alerts {

void HistoryFeed::observe(const ServerObservation& observation)
{
    for (const std::optional<AspectObservation>& seen :
         {observation.status, observation.raid, observation.backup, observation.health}) {
        if (!seen)
            continue;
        m_history.observe(observation.domain, aspectName(aspectOf(seen->state)),
                          history::Seen{stateName(seen->state), isBad(seen->state), seen->reason, seen->detail},
                          observation.time);
    }
    if (observation.uptimeSeconds)
        m_history.noteUptime(observation.domain, *observation.uptimeSeconds, observation.time);
    if (observation.uptime && observation.uptime->state == State::Rebooted) {
        // Uptime is not among the aspects observed as states above, so both sides of the change
        // are given here, Running to Rebooted, neither of them bad.
        m_history.recordEvent(history::Change{observation.time, observation.domain, aspectName(Aspect::Uptime),
                                              stateName(State::Running), false, stateName(State::Rebooted), false,
                                              observation.uptime->reason});
    }
    // Called last, so that a listener which reads the history finds this observation already in
    // it.
    if (m_recorded)
        m_recorded(observation.domain);
}

void HistoryFeed::cycleEnded(const QDateTime& started, const QDateTime& ended)
{
    m_history.recordCycle(started, ended);
}

void HistoryFeed::observationsComplete()
{
    m_history.flush();
}

std::optional<UptimeSeen> HistoryFeed::lastUptime(const QString& domain) const
{
    const std::optional<history::UptimeMark> mark = m_history.lastUptime(domain);
    if (!mark)
        return std::nullopt;
    return UptimeSeen{mark->seconds, mark->probed};
}

}  // namespace quorrin::alerts
