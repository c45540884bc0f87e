/*
 * Compares each uptime with the server's previous one and remembers it for the next probe. judged
 * is the way in for whole observations and leaves those without an uptime as they are.
 */
#include "alerts/RebootRule.h"

#include "history/Reboot.h"

namespace quorrin::alerts {

AspectObservation RebootRule::judge(const QString& domain, double seconds, const QDateTime& probed)
{
    std::optional<UptimeSeen> last;
    // The earlier memory is asked only while this run holds nothing for the server. The old value
    // must be copied out before the insert below replaces it, or the uptime would be compared with
    // itself.
    if (const auto known = m_last.constFind(domain); known != m_last.constEnd())
        last = *known;
    else if (m_earlier)
        last = m_earlier(domain);
    m_last.insert(domain, UptimeSeen{seconds, probed});
    if (last) {
        if (std::optional<QString> reason = history::rebootBetween(last->seconds, last->probed, seconds, probed))
            return {State::Rebooted, *std::move(reason)};
    }
    return {State::Running, QString()};
}

ServerObservation RebootRule::judged(ServerObservation observation)
{
    if (observation.uptimeSeconds)
        observation.uptime = judge(observation.domain, *observation.uptimeSeconds, observation.time);
    return observation;
}

void RebootRule::forgetAllBut(const QSet<QString>& domains)
{
    // erase returns the next entry, so the iterator is advanced by hand only for servers that
    // stay; an empty set forgets them all.
    for (auto it = m_last.begin(); it != m_last.end();) {
        if (domains.contains(it.key()))
            ++it;
        else
            it = m_last.erase(it);
    }
}

}  // namespace quorrin::alerts
