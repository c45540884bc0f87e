#pragma once

// Which desktop notifications a batch of changes becomes. Each server's aspect has one
// notification, which its next change replaces in place; the first batch after start is one
// summary of its own ("At start: ..."), which replaces the previous start's summary. Critical
// urgency is for a change to a bad state only: a fault that the history knew already when the
// run began (the same state, and for a bad state the same detail) is summed up at normal urgency.

#include "alerts/AlertTracker.h"
#include "alerts/DesktopNotifier.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace quorrin::alerts {

// Which notification one is: a server and an aspect's name ("raid"); the start's summary has no
// domain and the aspect "start".
struct NotificationKey {
    QString domain;
    QString aspect;

    friend bool operator==(const NotificationKey&, const NotificationKey&) = default;
};

NotificationKey startSummaryKey();

// A state of an aspect as the history held it when the run began.
struct KnownState {
    QString state;  // the alert command's word: "degraded"
    bool bad = false;
    QString detail;
    QDateTime since;
};

// Keyed by aspectKey (alerts/AlertTracker.h).
using KnownStates = QHash<QString, KnownState>;

struct PlannedNotification {
    NotificationKey key;
    Notification notification;
};

struct NotificationPlan {
    QList<PlannedNotification> shown;  // in the order of the changes' first appearance
    bool closeStartSummary = false;    // the start found nothing to tell: the last start's summary goes
};

NotificationPlan planNotifications(const QList<AlertChange>& changes, bool atStart, const KnownStates& known);

}  // namespace quorrin::alerts
