#pragma once

// The reboot rule: a server whose uptime is lower than its last one plus the time since that
// probe has started anew in between. Its memory is its own and lasts for the program's run; a
// server it has not seen yet in this run may be compared with the last uptime that another memory
// kept (the history file's, from an earlier run), through the look-up it is given.

#include "alerts/AlertTracker.h"
#include "history/Reboot.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quorrin::alerts {

// A server's uptime in seconds as a probe at a time saw it.
struct UptimeSeen {
    double seconds = 0;
    QDateTime probed;
};

class RebootRule {
public:
    static constexpr double kMargin = history::kRebootMargin;

    using EarlierUptime = std::function<std::optional<UptimeSeen>(const QString& domain)>;

    explicit RebootRule(EarlierUptime earlier = {}) : m_earlier(std::move(earlier)) { }

    // What the uptime means: running, or rebooted with the reason "up 3 min"; remembered for the
    // next probe of the server.
    AspectObservation judge(const QString& domain, double seconds, const QDateTime& probed);
    // Fills the observation's uptime aspect when it carries an uptime.
    ServerObservation judged(ServerObservation observation);
    // Servers no longer stored: their memory goes.
    void forgetAllBut(const QSet<QString>& domains);

private:
    EarlierUptime m_earlier;
    QHash<QString, UptimeSeen> m_last;
};

}  // namespace quorrin::alerts
