#include "alerts/RebootRule.h"

#include "history/Duration.h"

#include <cmath>

namespace quorrin::alerts {

AspectObservation RebootRule::judge(const QString& domain, double seconds, const QDateTime& probed)
{
    std::optional<UptimeSeen> last;
    if (const auto known = m_last.constFind(domain); known != m_last.constEnd())
        last = *known;
    else if (m_earlier)
        last = m_earlier(domain);
    m_last.insert(domain, UptimeSeen{seconds, probed});
    if (last && last->probed.isValid()) {
        const double expected = last->seconds + double(last->probed.msecsTo(probed)) / 1000.0;
        if (seconds + kMargin < expected)
            return {State::Rebooted, QStringLiteral("up ") + history::durationText(qint64(std::floor(seconds)))};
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
    for (auto it = m_last.begin(); it != m_last.end();) {
        if (domains.contains(it.key()))
            ++it;
        else
            it = m_last.erase(it);
    }
}

}  // namespace quorrin::alerts
