/*
 * Works out how much of the checked time a server was well, and puts it into words. Check cycles
 * become spans of checked time, and a server's changes and current states become steps between bad
 * and well. computeStrip lays the two over each other within a window, filling coloured cells and
 * exact totals, from which the texts are made. Times are milliseconds since the epoch, and both
 * lists must be in ascending order, as checkedSpans and serverSteps return them.
 */
#include "history/Availability.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorrin::history {

namespace {

// Sorts before every real time. It must be clipped to a window before any subtraction, which would
// overflow.
constexpr qint64 kNever = std::numeric_limits<qint64>::min();

}  // namespace

std::optional<double> Strip::availability() const
{
    // Without checked time there is no share, which also keeps the division from a zero. 200 ms
    // checked with 50 ms bad gives 75.
    if (checkedMs <= 0)
        return std::nullopt;
    return 100.0 * double(checkedMs - badMs) / double(checkedMs);
}

QList<Span> checkedSpans(const QList<Cycle>& cycles)
{
    QList<Cycle> sorted = cycles;
    std::sort(sorted.begin(), sorted.end(), [](const Cycle& a, const Cycle& b) { return a.started < b.started; });
    QList<Span> spans;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const qint64 start = sorted[i].started.toMSecsSinceEpoch();
        // A cycle vouches for the time until kCycleReachMs after its end, but no further than the
        // next cycle's start. An end before the start counts as the start.
        qint64 end = std::max(start, sorted[i].ended.toMSecsSinceEpoch()) + kCycleReachMs;
        if (i + 1 < sorted.size())
            end = std::min(end, std::max(start, sorted[i + 1].started.toMSecsSinceEpoch()));
        // Of two cycles with the same start, the first is cut to nothing and dropped here.
        if (end <= start)
            continue;
        // Touching spans merge, so a gap stays only where the next cycle began later than the
        // reach. With a reach of 100, cycles 0 to 10 and 50 to 60 give one span, 0 to 160.
        if (!spans.isEmpty() && spans.back().end >= start)
            spans.back().end = std::max(spans.back().end, end);
        else
            spans.append({start, end});
    }
    return spans;
}

// Merges the aspects into one timeline: the server is bad while at least one aspect is. The
// changes of an aspect must come oldest first, because its first one tells the state held before.
QList<Step> serverSteps(const QList<Change>& changes, const QList<AspectState>& states)
{
    // Per aspect: bad or well from each time on; kNever for "before the history kept anything".
    struct AspectStep {
        qint64 time;
        QString aspect;
        bool bad;
    };
    QList<AspectStep> aspectSteps;
    QHash<QString, bool> seen;  // the aspects that have a kept change
    qint64 firstSeen = std::numeric_limits<qint64>::max();
    // Only aspects that hold a state count; the others are events (a reboot).
    QHash<QString, bool> stateful;
    for (const AspectState& state : states)
        stateful.insert(state.aspect, true);
    for (const Change& change : changes) {
        if (!stateful.contains(change.aspect))
            continue;
        const qint64 time = change.time.toMSecsSinceEpoch();
        if (!seen.contains(change.aspect)) {
            seen.insert(change.aspect, true);
            // An empty old state means the aspect began with this change, so nothing is known of
            // it earlier. Otherwise its old state holds from before the kept history.
            if (change.oldState.isEmpty())
                firstSeen = std::min(firstSeen, time);
            else {
                firstSeen = kNever;
                aspectSteps.append({kNever, change.aspect, change.oldBad});
            }
        }
        aspectSteps.append({time, change.aspect, change.newBad});
    }
    // A state held since before every kept change.
    for (const AspectState& state : states) {
        if (seen.contains(state.aspect))
            continue;
        const qint64 since = state.since.toMSecsSinceEpoch();
        firstSeen = std::min(firstSeen, since);
        aspectSteps.append({since, state.aspect, state.bad});
    }
    // Stable, so that of two changes of one aspect in the same millisecond the later one in the
    // list decides.
    std::stable_sort(aspectSteps.begin(), aspectSteps.end(),
                     [](const AspectStep& a, const AspectStep& b) { return a.time < b.time; });
    QList<Step> steps;
    if (aspectSteps.isEmpty())
        return steps;
    QHash<QString, bool> badNow;
    for (const AspectStep& step : aspectSteps) {
        badNow.insert(step.aspect, step.bad);
        const bool bad = std::any_of(badNow.cbegin(), badNow.cend(), [](bool value) { return value; });
        const qint64 time = std::max(step.time, firstSeen);
        // Changes at the same time collapse into one step with the final state. If A is bad from
        // 10 to 30 and B from 20 to 40, the steps are bad at 10 and well at 40.
        if (!steps.isEmpty() && steps.back().time == time)
            steps.back().bad = bad;
        else if (steps.isEmpty() || steps.back().bad != bad)
            steps.append({time, bad});
    }
    return steps;
}

Strip computeStrip(const QList<Span>& checked, const QList<Step>& steps, qint64 from, qint64 to, int slotCount)
{
    Strip strip;
    // An empty window or no slots gives a strip without cells or checked time, and avoids a
    // division by zero below.
    if (slotCount <= 0 || to <= from)
        return strip;
    strip.cells = QList<Health>(slotCount, Health::NotChecked);
    const double slotLength = double(to - from) / slotCount;
    const auto slotOf = [&](qint64 time) {
        // The clamp keeps rounding from leaving the cells. For a window of 0 to 1000 in 4 slots,
        // 250 falls into slot 1 and 999 into slot 3.
        return std::clamp(int(double(time - from) / slotLength), 0, slotCount - 1);
    };
    // Each piece of time that was checked and has a state marks the cells it reaches.
    const auto mark = [&](qint64 start, qint64 end, bool bad) {
        // Clipped before any arithmetic, so the extreme values that stand for open ends never
        // reach a subtraction.
        start = std::max(start, from);
        end = std::min(end, to);
        if (end <= start)
            return;
        strip.checkedMs += end - start;
        if (bad)
            strip.badMs += end - start;
        // The end is exclusive: a piece ending exactly on a cell's border does not mark the next
        // cell.
        const int last = slotOf(end - 1);
        for (int slot = slotOf(start); slot <= last; ++slot) {
            Health& health = strip.cells[slot];
            // Bad wins in whatever order pieces arrive, so one bad millisecond colours the whole
            // cell, while the totals stay exact.
            if (bad)
                health = Health::Bad;
            else if (health == Health::NotChecked)
                health = Health::Well;
        }
    };
    qsizetype span = 0;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const qint64 stepStart = steps[i].time;
        // The last step holds without end; the checked spans and the window limit it. Time before
        // the first step has no known state and is not counted.
        const qint64 stepEnd = i + 1 < steps.size() ? steps[i + 1].time : std::numeric_limits<qint64>::max();
        // Spans that ended before this step cannot matter to later ones either, so they are passed
        // for good. The inner loop uses its own index, because one span may reach across several
        // steps.
        while (span < checked.size() && checked[span].end <= stepStart)
            ++span;
        for (qsizetype j = span; j < checked.size() && checked[j].start < stepEnd; ++j)
            mark(std::max(stepStart, checked[j].start), std::min(stepEnd, checked[j].end), steps[i].bad);
    }
    return strip;
}

// Keeps the extract's order within each server, which serverSteps relies on. A server with only
// states gets an entry too.
QHash<QString, ServerHistory> byServer(const Extract& extract)
{
    QHash<QString, ServerHistory> servers;
    for (const Change& change : extract.changes)
        servers[change.domain].changes.append(change);
    for (const AspectState& state : extract.states)
        servers[state.domain].states.append(state);
    return servers;
}

QString availabilityText(const Strip& strip)
{
    const std::optional<double> share = strip.availability();
    if (!share)
        return QStringLiteral("not checked");
    // Never "100 %" for a server that was bad for a moment, never "0 %" for one that was well.
    double shown = std::floor(*share * 10.0) / 10.0;
    if (strip.badMs == 0)
        shown = 100.0;
    else if (shown <= 0.0 && strip.badMs < strip.checkedMs)
        shown = 0.1;
    return QLocale::c().toString(shown, 'f', shown == 100.0 ? 0 : 1) + QStringLiteral(" %");
}

// The strip holds no times of its own, so from and to must be the window it was computed for.
QString stripDescription(const QString& span, const Strip& strip, qint64 from, qint64 to)
{
    QStringList parts{span + QStringLiteral(": ") + availabilityText(strip)
                      + (strip.availability() ? QStringLiteral(" available") : QString())};
    if (strip.cells.isEmpty())
        return parts.join(QStringLiteral("; "));
    const double slotLength = double(to - from) / double(strip.cells.size());
    const bool longSpan = to - from > 2LL * 24 * 3600 * 1000;
    // Qt's own zone data, read once for the program, rather than the C library's, which looks at
    // the zone file again for every time it converts.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    // Gives the start of a slot. A slot equal to the cell count is allowed and gives the window's
    // end.
    const auto timeText = [&](qsizetype slot) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(from + qint64(double(slot) * slotLength), zone);
        return time.toString(longSpan ? QStringLiteral("ddd HH:mm") : QStringLiteral("HH:mm"));
    };
    for (const Health wanted : {Health::Bad, Health::NotChecked}) {
        QStringList runs;
        for (qsizetype slot = 0; slot < strip.cells.size();) {
            if (strip.cells[slot] != wanted) {
                ++slot;
                continue;
            }
            // Neighbouring equal cells become one run, closed by the start of the first cell after
            // it. With half-hour cells from 10:00, bad cells 2 and 3 read "11:00 to 12:00".
            qsizetype end = slot;
            while (end < strip.cells.size() && strip.cells[end] == wanted)
                ++end;
            runs.append(QStringLiteral("%1 to %2").arg(timeText(slot), timeText(end)));
            slot = end;
        }
        if (!runs.isEmpty())
            parts.append((wanted == Health::Bad ? QStringLiteral("bad ") : QStringLiteral("not checked "))
                         + runs.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral("; "));
}

}  // namespace quorrin::history
