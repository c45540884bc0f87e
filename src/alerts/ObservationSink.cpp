/*
 * Passes every call on to the sinks in the order they were given, with the uptime of an
 * observation judged first.
 */
#include "alerts/ObservationSink.h"

namespace quorrin::alerts {

void ObservationFanOut::observe(const ServerObservation& observation)
{
    // Judging replaces the rule's remembered uptime, so it is done once for all sinks, and before
    // the history notes the new uptime that the rule might otherwise look up as the earlier one.
    const ServerObservation judged = m_rule.judged(observation);
    for (ObservationSink* sink : m_sinks)
        sink->observe(judged);
}

void ObservationFanOut::cycleEnded(const QDateTime& started, const QDateTime& ended)
{
    for (ObservationSink* sink : m_sinks)
        sink->cycleEnded(started, ended);
}

void ObservationFanOut::observationsComplete()
{
    for (ObservationSink* sink : m_sinks)
        sink->observationsComplete();
}

}  // namespace quorrin::alerts
