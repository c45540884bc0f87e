/*
 * Turns a snapshot of the check cycles, filled in by the caller, into one status line: the idle
 * wording first, then the cycle with no probe, with one probe and with several.
 */
#include "monitor/CycleProgress.h"

#include <QStringList>
#include <algorithm>

namespace quorrin::monitor {

namespace {

QString seconds(qint64 ms)
{
    // Whole seconds, rounded down: 12999 ms reads "12 s", and a negative time reads "0 s".
    return QStringLiteral("%1 s").arg(std::max<qint64>(ms, 0) / 1000);
}

QString clock(const QDateTime& at)
{
    return at.toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

QString CycleProgress::text() const
{
    if (!running) {
        QString text = lastEnded.isValid() ? QStringLiteral("last cycle ended %1").arg(clock(lastEnded))
                                           : QStringLiteral("no cycle has ended yet");
        if (nextDue.isValid())
            text += QStringLiteral(", next at %1").arg(clock(nextDue));
        return text;
    }
    if (probes.empty())
        return QStringLiteral("checking %1 servers").arg(total);
    const QString limit = limitSeconds > 0 ? QStringLiteral("%1 s").arg(limitSeconds) : QString();
    if (probes.size() == 1) {
        const RunningProbe& probe = probes.front();
        // The domain goes in with the last arg() call, so a "%1" inside it is not taken for a
        // placeholder.
        return QStringLiteral("checking %1 of %2: %3, %4 %5")
            .arg(probe.row)
            .arg(total)
            .arg(probe.domain, seconds(probe.elapsedMs),
                 limit.isEmpty() ? QStringLiteral("(no limit)") : QStringLiteral("of ") + limit);
    }
    // Gives the outer rows only: probes of rows 3 and 5 read "3–5", even when row 4 has ended.
    const auto [first, last] = std::minmax_element(
        probes.begin(), probes.end(), [](const RunningProbe& a, const RunningProbe& b) { return a.row < b.row; });
    QStringList each;
    for (const RunningProbe& probe : probes)
        each << probe.domain + QLatin1Char(' ') + seconds(probe.elapsedMs);
    return QStringLiteral("checking %1\u2013%2 of %3: %4 (%5)")
        .arg(first->row)
        .arg(last->row)
        .arg(total)
        .arg(each.join(QStringLiteral(", ")),
             limit.isEmpty() ? QStringLiteral("no limit") : QStringLiteral("limit ") + limit);
}

}  // namespace quorrin::monitor
