#pragma once

// A D-Bus session bus of the test's own (dbus-daemon, with a configuration that activates no
// service, so that no installed notification daemon starts by itself on it), and a notification
// service that records every Notify call it gets. While a PrivateSessionBus runs,
// DBUS_SESSION_BUS_ADDRESS names it.

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace quorrin::testsupport {

class PrivateSessionBus {
public:
    // Empty when a bus can be started here; else what is missing.
    static QString missingRequirement();

    PrivateSessionBus();
    ~PrivateSessionBus();  // stops the daemon and restores DBUS_SESSION_BUS_ADDRESS
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it; false with errorString().
    bool start();
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }
    // An address in the bus's folder where nothing listens.
    QString deadAddress() const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QByteArray m_oldAddress;
    bool m_hadAddress = false;
};

// org.freedesktop.Notifications at /org/freedesktop/Notifications, on a connection of its own.
// It records every call and keeps what it shows as a notification service does, never letting a
// notification expire: a Notify whose replaces_id is shown replaces it under the same id, any other
// gets a new id; CloseNotification takes one away.
class RecordingNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    ~RecordingNotifications() override;

    // Connects to the bus and takes the service's name; false with errorString().
    bool registerOn(const QString& address);
    QString errorString() const { return m_error; }

    QList<Call> calls;
    QMap<uint, Call> shown;  // by id
    QList<uint> closed;      // the ids of every CloseNotification, in order

    // The urgency hint of a call: 0 low, 1 normal, 2 critical; -1 without one.
    static int urgencyOf(const Call& call);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QString m_connection;
    QString m_error;
    uint m_lastId = 0;
};

// What the process writes to its standard error (descriptor 2) while the object lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    QString text() const;
    // The lines that contain the text.
    QStringList linesWith(const QString& text) const;

private:
    QTemporaryDir m_dir;
    int m_saved = -1;
    int m_file = -1;
};

}  // namespace quorrin::testsupport

#define QUORRIN_SKIP_WITHOUT_SESSION_BUS()                                                                             \
    do {                                                                                                               \
        const QString quorrinBusMissing = ::quorrin::testsupport::PrivateSessionBus::missingRequirement();             \
        if (!quorrinBusMissing.isEmpty())                                                                              \
            QSKIP(qPrintable(quorrinBusMissing));                                                                      \
    } while (false)
