#pragma once

// Desktop notifications through the standard notification service, org.freedesktop.Notifications
// on the session bus. Each server's aspect has one notification, replaced in place (replaces_id)
// by its next change, and the start has one summary (NotificationPlan says which a batch becomes);
// the ids the service gives are kept in the history file (history::NotificationMemory). Every call
// is sent without waiting for the answer: a notification service that is slow or gone never holds
// the window.

#include "alerts/AlertTracker.h"
#include "history/NotificationMemory.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quorrin::alerts {

// One line for the administrator on standard error (the caller adds the program's name).
using Report = std::function<void(const QString& line)>;

// The program's icon as raw pixels (8 bits per channel, RGBA, rows of rowStride bytes), for the
// "image-data" hint; a notification service shows it where no installed icon has the name.
struct NotificationIcon {
    QString name;  // an icon name of the theme, as app_icon
    int width = 0;
    int height = 0;
    int rowStride = 0;
    QByteArray rgba;
};

// What one Notify call says.
struct Notification {
    QString summary;
    QString body;
    uchar urgency = 1;  // 1 normal: everything recovered; 2 critical: something went bad
};

// The summary names each server and what changed ("web1 offline, db2 RAID differs"), the first
// batch after start says so; the body has one line per change with the reason and the time.
// The body is escaped for services that read markup in it.
Notification composeNotification(const QList<AlertChange>& changes, bool atStart,
                                 const std::function<void(const AlertChange&, QString& line)>& adjustLine = {});

// "offline", "back online", "RAID differs", ...: what the change made of the aspect.
QString changeWords(const AlertChange& change);

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    static const QString kApplicationName;

    // The session bus is the one DBUS_SESSION_BUS_ADDRESS names at the first notification. The
    // memory outlives the notifier (the alerts' channels are made anew when the settings change).
    DesktopNotifier(Report report, NotificationIcon icon, history::NotificationMemory& memory,
                    QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Shows what the changes make of each server's aspect, each in place of the aspect's last
    // notification; the first batch after start (atStart) is one summary in place of the last
    // start's, and when the start finds nothing to tell, that summary is closed. Without a session
    // bus or a notification service, the first failure is reported once and nothing else happens.
    void notify(const QList<AlertChange>& changes, bool atStart);

    // Calls sent whose answer has not come yet.
    int pendingCalls() const { return m_pending; }

signals:
    void answered(bool delivered);

private:
    bool connectBus();
    void reportOnce(const QString& why);
    void show(const QString& domain, const QString& aspect, const Notification& notification);
    void close(const QString& domain, const QString& aspect);

    Report m_report;
    NotificationIcon m_icon;
    history::NotificationMemory& m_memory;
    // The keys whose Notify has not been answered: the next notification of the same key waits
    // for the id (the latest only), or it would show beside the first instead of replacing it.
    QHash<QString, std::optional<Notification>> m_waiting;
    QString m_connectionName;
    bool m_connected = false;
    bool m_tried = false;
    bool m_reported = false;
    int m_pending = 0;
};

}  // namespace quorrin::alerts
