#pragma once

// What the history file holds: the changes of the servers' states, the check cycles, the current
// state of each aspect of each server with the time it began, and each server's last uptime.
// Times read from the file are in UTC; whatever shows them converts them to local time.

#include <QDateTime>
#include <QList>
#include <QString>

namespace quorrin::history {

// One server's aspect as one key of a hash ("raid\nweb1"), for what is kept by server and aspect.
inline QString aspectKey(const QString& domain, const QString& aspect)
{
    return aspect + QLatin1Char('\n') + domain;
}

// One change of one aspect ("status", "raid", "backup", "uptime") of one server. An empty old
// state marks the first time the history saw that aspect of the server.
struct Change {
    QDateTime time;
    QString domain;
    QString aspect;
    QString oldState;
    bool oldBad = false;
    QString newState;
    bool newBad = false;
    QString reason;

    friend bool operator==(const Change&, const Change&) = default;
};

// One check cycle: when it started and ended.
struct Cycle {
    QDateTime started;
    QDateTime ended;

    friend bool operator==(const Cycle&, const Cycle&) = default;
};

// The state an aspect of a server is in now and since when it holds.
struct AspectState {
    QString domain;
    QString aspect;
    QString state;
    bool bad = false;
    QString detail;  // tells two bad states of the same name apart (which arrays are at fault)
    QDateTime since;
};

// A server's last uptime and the time of the probe that read it.
struct UptimeMark {
    QString domain;
    double seconds = 0;
    QDateTime probed;
};

// What the History window reads: every change kept, oldest first; the current states; the cycles
// that ended after a time, oldest first.
struct Extract {
    QList<Change> changes;
    QList<AspectState> states;
    QList<Cycle> cycles;
};

}  // namespace quorrin::history
