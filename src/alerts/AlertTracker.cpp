/*
 * Sorts states into aspects, good or bad, and words, and turns observations into alerts by
 * comparing them with the last state kept per domain and aspect. Only observe() writes states into
 * that memory; forget() and forgetAllBut() drop whole servers, and lastState() just reads. An
 * aspect that an observation lacks keeps what was remembered of it.
 */
#include "alerts/AlertTracker.h"

namespace quorrin::alerts {

Aspect aspectOf(State state)
{
    switch (state) {
    case State::Online:
    case State::Offline: return Aspect::Status;
    case State::RaidMatches:
    case State::RaidDiffers:
    case State::NoBaseline:
    case State::RaidDegraded: return Aspect::Raid;
    case State::BackupSucceeded:
    case State::BackupFailed:
    case State::BackupNotReported: return Aspect::Backup;
    case State::Running:
    case State::Rebooted: return Aspect::Uptime;
    case State::HealthOk:
    case State::HealthWarning:
    case State::HealthCritical: return Aspect::Health;
    }
    return Aspect::Status;
}

bool isBad(State state)
{
    // NoBaseline and BackupNotReported are not bad, so a RAID going from differs to no-baseline is
    // alerted as a recovery.
    return state == State::Offline || state == State::RaidDiffers || state == State::RaidDegraded
        || state == State::BackupFailed || state == State::HealthWarning || state == State::HealthCritical;
}

QString aspectName(Aspect aspect)
{
    switch (aspect) {
    case Aspect::Status: return QStringLiteral("status");
    case Aspect::Raid: return QStringLiteral("raid");
    case Aspect::Backup: return QStringLiteral("backup");
    case Aspect::Uptime: return QStringLiteral("uptime");
    case Aspect::Health: return QStringLiteral("health");
    }
    return {};
}

// The alert command gets these words as arguments and the notifications show them after "was", so
// a changed word reaches both.
QString stateName(State state)
{
    switch (state) {
    case State::Online: return QStringLiteral("online");
    case State::Offline: return QStringLiteral("offline");
    case State::RaidMatches: return QStringLiteral("matches");
    case State::RaidDiffers: return QStringLiteral("differs");
    case State::NoBaseline: return QStringLiteral("no-baseline");
    case State::RaidDegraded: return QStringLiteral("degraded");
    case State::BackupSucceeded: return QStringLiteral("succeeded");
    case State::BackupFailed: return QStringLiteral("failed");
    case State::BackupNotReported: return QStringLiteral("not-reported");
    case State::Running: return QStringLiteral("running");
    case State::Rebooted: return QStringLiteral("rebooted");
    case State::HealthOk: return QStringLiteral("ok");
    case State::HealthWarning: return QStringLiteral("warning");
    case State::HealthCritical: return QStringLiteral("critical");
    }
    return {};
}

QList<AlertChange> AlertTracker::observe(const ServerObservation& observation)
{
    QList<AlertChange> changes;
    AspectStates& states = m_states[observation.domain];
    for (const std::optional<AspectObservation>& seen :
         {observation.status, observation.raid, observation.backup, observation.uptime, observation.health}) {
        if (!seen)
            continue;
        const Aspect aspect = aspectOf(seen->state);
        // The enumerator's value is the index: Health is 4, the last of the five slots. A further
        // aspect needs a larger array.
        std::optional<Seen>& last = states[std::size_t(aspect)];
        // A reboot is handled apart because the comparison below would stay silent: neither
        // Rebooted nor Running is bad. Storing Running keeps the event from becoming a lasting
        // state.
        if (seen->state == State::Rebooted) {
            changes.append(AlertChange{observation.domain, aspect, State::Rebooted, State::Running, seen->reason,
                                       observation.time});
            last = Seen{State::Running, QString()};
            continue;
        }
        // An aspect never seen counts as not bad: a first online is silent, a first offline gives
        // an alert without an old state.
        const bool wasBad = last && isBad(last->state);
        const bool isBadNow = isBad(seen->state);
        // Degraded with detail "md0" followed by degraded with "md1" is an alert; the same detail
        // again is not, even if the reason reads differently.
        const bool otherBad = wasBad && isBadNow && (last->state != seen->state || last->detail != seen->detail);
        if (isBadNow != wasBad || otherBad) {
            const std::optional<State> oldState = last ? std::optional<State>(last->state) : std::nullopt;
            changes.append(AlertChange{observation.domain, aspect, seen->state, oldState, seen->reason,
                                       observation.time, seen->detail});
        }
        // Stored even without an alert: after not-reported, then succeeded, a later failure names
        // succeeded as its old state.
        last = Seen{seen->state, seen->detail};
    }
    return changes;
}

void AlertTracker::forget(const QString& domain)
{
    m_states.remove(domain);
}

void AlertTracker::forgetAllBut(const QSet<QString>& domains)
{
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (domains.contains(it.key()))
            ++it;
        else
            it = m_states.erase(it);
    }
}

std::optional<State> AlertTracker::lastState(const QString& domain, Aspect aspect) const
{
    const auto it = m_states.constFind(domain);
    // Looked up with constFind, so that asking about an unknown server adds no entry to
    // serverCount().
    if (it == m_states.constEnd())
        return std::nullopt;
    const std::optional<Seen>& seen = (*it)[std::size_t(aspect)];
    return seen ? std::optional<State>(seen->state) : std::nullopt;
}

}  // namespace quorrin::alerts
