#pragma once

// The path of what the checks see: the check cycle and the grid's RAID re-check report each
// observation and the end of each check to one sink; the program's sink (ObservationFanOut) judges
// the uptime by the reboot rule and hands the same observations to the alerts and to the history,
// side by side.

#include "alerts/AlertTracker.h"
#include "alerts/RebootRule.h"

#include <QDateTime>

#include <vector>

namespace quorrin::alerts {

class ObservationSink {
public:
    virtual ~ObservationSink() = default;

    // What a probe showed of one server.
    virtual void observe(const ServerObservation& observation) = 0;
    // A check cycle that wrote rows has ended.
    virtual void cycleEnded(const QDateTime& started, const QDateTime& ended) = 0;
    // What was observed so far is complete: the end of a cycle (unless the program is ending) or
    // of a RAID re-check. The alerts send what changed; the history writes what it holds.
    virtual void observationsComplete() = 0;
};

// Judges each observation's uptime once, then passes everything to each of its sinks in order.
class ObservationFanOut : public ObservationSink {
public:
    ObservationFanOut(RebootRule rule, std::vector<ObservationSink*> sinks)
        : m_rule(std::move(rule)), m_sinks(std::move(sinks))
    { }

    void observe(const ServerObservation& observation) override;
    void cycleEnded(const QDateTime& started, const QDateTime& ended) override;
    void observationsComplete() override;

    RebootRule& rebootRule() { return m_rule; }

private:
    RebootRule m_rule;
    std::vector<ObservationSink*> m_sinks;
};

}  // namespace quorrin::alerts
