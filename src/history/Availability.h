#pragma once

// The strips and percentages of the History window, worked out from the history alone: for a
// span of time cut into equal cells, whether each slot saw a server well, bad or not checked, and
// the share of the checked time in which it was well.
//
// A server is checked from a cycle's start until the next cycle starts, but for no longer than
// kCycleReach after the cycle's end (beyond that the monitor was not running), and only from the
// first time the history saw it. It is bad while any of its aspects is in a bad state. A slot is
// bad when the server was bad for any part of it (a short outage shows), well when it was checked
// and never bad in it, and not checked otherwise.

#include "history/HistoryRecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace quorrin::history {

// How long after a cycle's end its check still counts: the five-minute schedule and its play.
inline constexpr qint64 kCycleReachMs = qint64(6) * 60 * 1000;

enum class Health { NotChecked, Well, Bad };

// A span of time, in milliseconds since the epoch, from start up to (not including) end.
struct Span {
    qint64 start = 0;
    qint64 end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// From this time on the server is bad or well (until the next step).
struct Step {
    qint64 time = 0;
    bool bad = false;
};

struct Strip {
    QList<Health> cells;
    qint64 checkedMs = 0;
    qint64 badMs = 0;
    // The well share of the checked time in per cent; empty when nothing was checked.
    std::optional<double> availability() const;
};

// The time the cycles checked, merged into spans in order.
QList<Span> checkedSpans(const QList<Cycle>& cycles);

// A server's steps from its changes (oldest first) and its current states: its first step is the
// first time it was seen (a change with no old state, or a state held since then); a server whose
// oldest kept change has an old state was seen before the history kept it. Only the aspects that
// have a current state count: the others are events (a reboot), which hold no state.
QList<Step> serverSteps(const QList<Change>& changes, const QList<AspectState>& states);

// The strip of [from, to) in slotCount equal cells.
Strip computeStrip(const QList<Span>& checked, const QList<Step>& steps, qint64 from, qint64 to, int slotCount);

// The changes and states of one server.
struct ServerHistory {
    QList<Change> changes;
    QList<AspectState> states;
};
QHash<QString, ServerHistory> byServer(const Extract& extract);

// "99.5 %", "100 %", or "not checked".
QString availabilityText(const Strip& strip);
// The strip in words, for a screen reader: "last 24 hours: 99.5 % available; bad 14:00 to 15:00;
// not checked 00:00 to 06:00".
QString stripDescription(const QString& span, const Strip& strip, qint64 from, qint64 to);

}  // namespace quorrin::history
