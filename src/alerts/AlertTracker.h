#pragma once

// The memory of what each server's probes showed last, and the changes that are alerts: a server
// going bad (offline, RAID differing from its baseline, backup failed) or recovering, and a server
// that rebooted. The memory lives as long as the program; what outlives it is the history's.

#include "history/HistoryRecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace quorrin::alerts {

enum class Aspect { Status, Raid, Backup, Uptime, Health };
// Every aspect, in the order the windows list them.
inline constexpr Aspect kAspects[] = {Aspect::Status, Aspect::Raid, Aspect::Backup, Aspect::Uptime, Aspect::Health};

// The states an aspect can be in; each belongs to one aspect.
enum class State {
    Online,
    Offline,
    RaidMatches,   // the RAID status equals the accepted baseline
    RaidDiffers,   // it differs from it
    NoBaseline,    // no baseline has been accepted
    RaidDegraded,  // an array is degraded, rebuilding or inactive, whatever the baseline says
    BackupSucceeded,
    BackupFailed,
    BackupNotReported,
    Running,         // the uptime went on from the last probe's
    Rebooted,        // it is lower than that: the server started anew in between (an event, not a lasting state)
    HealthOk,        // the health section has no finding
    HealthWarning,   // a filesystem, memory, load, a failed unit or a pending reboot passed a warning threshold
    HealthCritical,  // a filesystem or memory passed a critical threshold
};

Aspect aspectOf(State state);
// Offline, RaidDiffers, RaidDegraded, BackupFailed, HealthWarning and HealthCritical need the
// administrator.
bool isBad(State state);
// The words an alert command gets: "status", "raid", "backup", "uptime", "health".
QString aspectName(Aspect aspect);
using history::aspectKey;
// "online", "offline", "matches", "differs", "no-baseline", "degraded", "succeeded", "failed",
// "not-reported", "running", "rebooted", "ok", "warning", "critical".
QString stateName(State state);

// What one probe showed of one aspect, with the words that explain it (may be empty). The detail
// tells apart two bad states of the same name (which arrays are at fault, and how): a change of it
// is an alert too.
struct AspectObservation {
    State state;
    QString reason;
    QString detail = QString();
};

// What one probe showed of one server; an aspect that the probe could not see (the RAID and the
// backup of a server that did not answer; the status and the backup in a RAID re-check) is empty.
struct ServerObservation {
    QString domain;
    QDateTime time;
    std::optional<AspectObservation> status;
    std::optional<AspectObservation> raid;
    std::optional<AspectObservation> backup;
    // The uptime the server reported, in seconds (an answer only), and what it means: running, or
    // rebooted since the last probe (worked out by the reboot rule).
    std::optional<double> uptimeSeconds = std::nullopt;
    std::optional<AspectObservation> uptime = std::nullopt;
    // The health section of an answer, when it was judged (the health checks on, the section whole).
    std::optional<AspectObservation> health = std::nullopt;
};

// One alert: an aspect of a server went bad or recovered.
struct AlertChange {
    QString domain;
    Aspect aspect = Aspect::Status;
    State newState = State::Online;
    std::optional<State> oldState;  // empty: the first probe of this server in this run
    QString reason;
    QDateTime time;
    QString detail = QString();  // the new state's detail (which arrays are at fault)

    bool goingBad() const { return isBad(newState); }
    friend bool operator==(const AlertChange&, const AlertChange&) = default;
};

class AlertTracker {
public:
    // Remembers what the observation saw and returns the alerts among the differences from what
    // was seen before. A server seen for the first time alerts for each bad aspect only. A change
    // between two states that are both fine (no report -> succeeded) is remembered, not alerted;
    // one between two bad states (differs -> degraded, or another array degraded) is alerted.
    // A reboot is always alerted, as a change from running; the server is running again after it.
    QList<AlertChange> observe(const ServerObservation& observation);

    // A server removed or renamed: its memory goes; seen again, it counts as new.
    void forget(const QString& domain);
    // Forgets every server whose domain is not among these.
    void forgetAllBut(const QSet<QString>& domains);

    // The last state seen of an aspect of a server.
    std::optional<State> lastState(const QString& domain, Aspect aspect) const;
    qsizetype serverCount() const { return m_states.size(); }

private:
    struct Seen {
        State state;
        QString detail;
    };
    using AspectStates = std::array<std::optional<Seen>, 5>;
    QHash<QString, AspectStates> m_states;
};

}  // namespace quorrin::alerts
