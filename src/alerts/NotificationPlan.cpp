#include "alerts/NotificationPlan.h"

#include "history/NotificationMemory.h"

namespace quorrin::alerts {

namespace {

// The history held this very state when the run began.
const KnownState* knownAlready(const AlertChange& change, const KnownStates& known)
{
    const auto it = known.constFind(knownStateKey(change.domain, aspectName(change.aspect)));
    if (it == known.constEnd() || it->state != stateName(change.newState) || it->bad != change.goingBad())
        return nullptr;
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
    Notification summary = composeNotification(changes, true);
    QStringList lines = summary.body.split(QLatin1Char('\n'));
    bool newlyBad = false;
    for (qsizetype i = 0; i < changes.size() && i < lines.size(); ++i) {
        const AlertChange& change = changes[i];
        const KnownState* held = knownAlready(change, known);
        if (!held) {
            newlyBad = newlyBad || change.goingBad();
            const auto other = known.constFind(knownStateKey(change.domain, aspectName(change.aspect)));
            if (other != known.constEnd() && !change.oldState)
                lines[i].replace(QStringLiteral("(first check since start)"),
                                 QStringLiteral("(was %1)").arg(other->state.toHtmlEscaped()));
            continue;
        }
        if (!change.oldState && held->since.isValid())
            lines[i].replace(QStringLiteral("(first check since start)"),
                             QStringLiteral("(known since %1)").arg(timeText(held->since)));
    }
    summary.body = lines.join(QLatin1Char('\n'));
    summary.urgency = newlyBad ? 2 : 1;
    return summary;
}

}  // namespace

NotificationKey startSummaryKey()
{
    return NotificationKey{QString(), history::NotificationMemory::kStartAspect};
}

QString knownStateKey(const QString& domain, const QString& aspect)
{
    return aspect + QLatin1Char('\n') + domain;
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
    for (const AlertChange& change : changes) {
        const NotificationKey key{change.domain, aspectName(change.aspect)};
        const qsizetype index = keys.indexOf(key);
        if (index < 0) {
            keys.append(key);
            groups.append({change});
        } else {
            groups[index].append(change);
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
