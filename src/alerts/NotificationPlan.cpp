/*
 * Sorts a batch of changes into notifications by key. At start the batch becomes one summary,
 * worded with what the history held, or a request to close the last one when the batch is empty.
 * Later batches are grouped by server and aspect, one notification for each group. Text comes from
 * composeNotification, while the urgency is set here.
 */
#include "alerts/NotificationPlan.h"

#include "history/NotificationMemory.h"

#include <QHash>

namespace quorrin::alerts {

namespace {

// The history held this very state when the run began.
const KnownState* knownAlready(const AlertChange& change, const KnownStates& known)
{
    const auto it = known.constFind(aspectKey(change.domain, aspectName(change.aspect)));
    // The badness is compared along with the word, so an entry held under the same word but judged
    // otherwise counts as unknown.
    if (it == known.constEnd() || it->state != stateName(change.newState) || it->bad != change.goingBad())
        return nullptr;
    // Detail matters for bad states only: a held "md0 degraded" does not cover "md0 degraded, md1
    // rebuilding", which therefore counts as newly bad.
    if (it->bad && it->detail != change.detail)
        return nullptr;
    return &*it;
}

QString timeText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Notification startSummary(const QList<AlertChange>& changes, const KnownStates& known)
{
    // The wording of any batch; what the history knew says since when instead of "first check".
    bool newlyBad = false;
    // The callback changes the text of a line and also gathers newlyBad, so the flag can be read
    // only once composing is done.
    Notification summary = composeNotification(changes, true, [&](const AlertChange& change, QString& line) {
        const KnownState* held = knownAlready(change, known);
        if (!held) {
            newlyBad = newlyBad || change.goingBad();
            const auto other = known.constFind(aspectKey(change.domain, aspectName(change.aspect)));
            // The same bad state with another detail arrives here too, so "(was degraded)" can
            // stand on the line of an array set that is degraded still. A change with an old state
            // keeps its line.
            if (other != known.constEnd() && !change.oldState)
                line.replace(QStringLiteral("(first check since start)"), QStringLiteral("(was %1)").arg(other->state));
            return;
        }
        if (!change.oldState && held->since.isValid())
            line.replace(QStringLiteral("(first check since start)"),
                         QStringLiteral("(known since %1)").arg(timeText(held->since)));
    });
    summary.urgency = newlyBad ? 2 : 1;
    return summary;
}

}  // namespace

NotificationKey startSummaryKey()
{
    return NotificationKey{QString(), history::NotificationMemory::kStartAspect};
}

NotificationPlan planNotifications(const QList<AlertChange>& changes, bool atStart, const KnownStates& known)
{
    NotificationPlan plan;
    if (atStart) {
        if (changes.isEmpty())
            plan.closeStartSummary = true;
        else
            plan.shown.append(PlannedNotification{startSummaryKey(), startSummary(changes, known)});
        return plan;
    }
    QList<NotificationKey> keys;
    QList<QList<AlertChange>> groups;
    // Maps an aspect key to its index in both keys and groups, which must grow together: the
    // changes web1 raid, db2 raid, web1 raid give the indexes 0, 1, 0 and two notifications.
    QHash<QString, qsizetype> groupOf;  // a batch of thousands of servers is grouped in one pass
    for (const AlertChange& change : changes) {
        const NotificationKey key{change.domain, aspectName(change.aspect)};
        const QString name = aspectKey(key.domain, key.aspect);
        const auto found = groupOf.constFind(name);
        if (found == groupOf.constEnd()) {
            groupOf.insert(name, keys.size());
            keys.append(key);
            groups.append({change});
        } else {
            groups[*found].append(change);
        }
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        Notification notification = composeNotification(groups[i], false);
        // The last change of the aspect is where it stands now.
        notification.urgency = groups[i].last().goingBad() ? 2 : 1;
        plan.shown.append(PlannedNotification{keys[i], notification});
    }
    return plan;
}

}  // namespace quorrin::alerts
