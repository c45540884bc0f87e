#pragma once

// What the observations put into the history: the state of each aspect seen, in the words of the
// alert command, the server's uptime, and a reboot that the reboot rule found as a change of its
// own. The history's memory (and its file, when there is one) takes them; a cycle's end records
// its time and writes what is pending.

#include "alerts/ObservationSink.h"
#include "history/History.h"

#include <functional>

namespace quorrin::alerts {

class HistoryFeed : public ObservationSink {
public:
    // recorded: called with the server's name once its observation is in the history (the
    // monitor shows since when the row's states hold).
    explicit HistoryFeed(history::History& history, std::function<void(const QString& domain)> recorded = {})
        : m_history(history), m_recorded(std::move(recorded))
    { }

    void observe(const ServerObservation& observation) override;
    void cycleEnded(const QDateTime& started, const QDateTime& ended) override;
    void observationsComplete() override;

    // The last uptime the history keeps of a server (from its file, in an earlier run), for the
    // reboot rule.
    std::optional<UptimeSeen> lastUptime(const QString& domain) const;

private:
    history::History& m_history;
    std::function<void(const QString& domain)> m_recorded;
};

}  // namespace quorrin::alerts
