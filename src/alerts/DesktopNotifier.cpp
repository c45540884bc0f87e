/*
 * Words alert changes as notifications and shows them through the desktop's notification service
 * over D-Bus, without waiting for the replies. notify() lets planNotifications() decide what to
 * show, and show() sends it; the id in the reply goes into m_memory, so that the next notification
 * of the same domain and aspect replaces this one. While a call is under way its key stays in
 * m_waiting, where a newer notification waits for the reply. The bus is tried once per notifier,
 * at the first need.
 */
#include "alerts/DesktopNotifier.h"

#include "alerts/AlertsLog.h"
#include "alerts/NotificationPlan.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLocale>

namespace quorrin::alerts {

namespace {

// Serves as the bus name and as the interface name in the calls below.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// A service that stays silent gives an error reply after 10 s, so a key does not stay in m_waiting
// for good.
constexpr int kCallTimeoutMs = 10000;
constexpr int kSummaryChanges = 3;  // the summary names this many changes, then counts the rest

// The service may read the body as markup, so a "<" in a reason has to arrive as "&lt;".
QString escapeMarkup(const QString& text)
{
    return text.toHtmlEscaped();
}

QString timeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString previousWords(const AlertChange& change)
{
    if (!change.oldState)
        return QStringLiteral("first check since start");
    return QStringLiteral("was %1").arg(stateName(*change.oldState));
}

// Numbers the connection names: Qt hands back the existing connection for a name in use, so a
// second notifier gets quorrin-alerts-2 and a connection of its own.
int serial = 0;

}  // namespace

const QString DesktopNotifier::kApplicationName = QStringLiteral("Quorrin Remote Server Monitor");

// Words such as "back online" look at the new state alone. They hold because AlertTracker reports
// a good state, apart from a reboot, only after a bad one.
QString changeWords(const AlertChange& change)
{
    switch (change.newState) {
    case State::Offline: return QStringLiteral("offline");
    case State::Online: return QStringLiteral("back online");
    case State::RaidDiffers: return QStringLiteral("RAID differs");
    case State::RaidMatches: return QStringLiteral("RAID matches again");
    case State::NoBaseline: return QStringLiteral("RAID without baseline");
    case State::RaidDegraded: return QStringLiteral("RAID degraded");
    case State::BackupFailed: return QStringLiteral("backup failed");
    case State::BackupSucceeded: return QStringLiteral("backup succeeded");
    case State::BackupNotReported: return QStringLiteral("backup not reported");
    case State::Running: return QStringLiteral("running");
    case State::Rebooted: return QStringLiteral("rebooted, ") + change.reason;
    case State::HealthOk: return QStringLiteral("healthy again");
    case State::HealthWarning: return QStringLiteral("health warning");
    case State::HealthCritical: return QStringLiteral("health critical");
    }
    return {};
}

Notification composeNotification(const QList<AlertChange>& changes, bool atStart,
                                 const std::function<void(const AlertChange&, QString& line)>& adjustLine)
{
    Notification notification;
    QStringList named;
    QStringList lines;
    bool bad = false;
    for (const AlertChange& change : changes) {
        bad = bad || change.goingBad();
        const QString what = change.domain + QLatin1Char(' ') + changeWords(change);
        // Of five changes the summary names three and adds "and 2 more"; the body lists all five.
        if (named.size() < kSummaryChanges)
            named << what;
        // Both values go in with one arg() call, so a "%2" inside the first is left as it is.
        QString line = QStringLiteral("%1 (%2)").arg(what, previousWords(change));
        // A reboot's words hold its reason already.
        if (!change.reason.isEmpty() && change.newState != State::Rebooted)
            line += QStringLiteral(": ") + change.reason;
        line += QStringLiteral(", ") + timeText(change.time);
        if (adjustLine)
            adjustLine(change, line);
        // Escaped after adjustLine, so that what it puts into the line is escaped too.
        lines << escapeMarkup(line);
    }
    notification.summary = named.join(QStringLiteral(", "));
    if (changes.size() > kSummaryChanges)
        notification.summary += QStringLiteral(" and %1 more").arg(changes.size() - kSummaryChanges);
    if (atStart)
        notification.summary = QStringLiteral("At start: ") + notification.summary;
    notification.body = lines.join(QLatin1Char('\n'));
    // The service's levels: 2 is critical, 1 normal. One server going offline makes it 2, even
    // beside another that is back online.
    notification.urgency = bad ? 2 : 1;
    return notification;
}

DesktopNotifier::DesktopNotifier(Report report, NotificationIcon icon, history::NotificationMemory& memory,
                                 QObject* parent)
    : QObject(parent), m_report(std::move(report)), m_icon(std::move(icon)), m_memory(memory),
      m_connectionName(QStringLiteral("quorrin-alerts-%1").arg(++serial))
{ }

DesktopNotifier::~DesktopNotifier()
{
    // Qt keeps a named connection registered until it is released by name; dropping the
    // QDBusConnection objects is not enough.
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// Bus failures and failed calls share one flag, so only the first problem of either kind is said.
void DesktopNotifier::reportOnce(const QString& why)
{
    if (m_reported)
        return;
    m_reported = true;
    if (m_report)
        m_report(
            QStringLiteral("desktop notifications cannot be shown (%1); the monitor goes on without them").arg(why));
}

bool DesktopNotifier::connectBus()
{
    // The first outcome stands: a bus that appears later is not noticed by this notifier. A change
    // of channels in Alerts makes a new one, which tries again.
    if (m_tried)
        return m_connected;
    m_tried = true;
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        reportOnce(QStringLiteral("no session bus: DBUS_SESSION_BUS_ADDRESS is not set"));
        return false;
    }
    // A connection of its own, to the bus named now: the shared session bus connection of the
    // process keeps the first address it was given.
    const QDBusConnection connection = QDBusConnection::connectToBus(address, m_connectionName);
    m_connected = true;  // registered under the name even when it failed
    if (!connection.isConnected()) {
        reportOnce(QStringLiteral("no session bus at %1: %2").arg(address, connection.lastError().message()));
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connected = false;
        return false;
    }
    return true;
}

void DesktopNotifier::notify(const QList<AlertChange>& changes, bool atStart)
{
    // Without a notification service nothing is shown (that is said once): nothing to plan.
    if (!connectBus())
        return;
    // Filled from the history only at start; later plans get an empty map.
    KnownStates known;
    if (atStart) {
        for (const history::AspectState& state : m_memory.statesAtStart())
            known.insert(aspectKey(state.domain, state.aspect),
                         KnownState{state.state, state.bad, state.detail, state.since});
    }
    const NotificationPlan plan = planNotifications(changes, atStart, known);
    for (const PlannedNotification& planned : plan.shown)
        show(planned.key.domain, planned.key.aspect, planned.notification);
    // An id of 0 means that none is remembered for the key, so there is nothing to close.
    const NotificationKey start = startSummaryKey();
    if (plan.closeStartSummary && m_memory.id(start.domain, start.aspect) != 0)
        close(start.domain, start.aspect);
}

void DesktopNotifier::show(const QString& domain, const QString& aspect, const Notification& notification)
{
    const QString key = aspectKey(domain, aspect);
    const auto waiting = m_waiting.find(key);
    // The id to replace is known only once the reply is in; sending now could show two
    // notifications for one key. Just the newest waits: if B and then C come while A is under way,
    // B is dropped and C follows A.
    if (waiting != m_waiting.end()) {
        *waiting = notification;
        return;
    }
    if (!connectBus())
        return;

    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(notification.urgency));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.quorrin.Monitor"));
    if (!m_icon.rgba.isEmpty()) {
        QDBusArgument image;
        image.beginStructure();
        // The order is fixed by the image-data hint: width, height, bytes per row, alpha present,
        // bits per sample, channels, pixels. The C++ types decide the D-Bus signature, so they
        // must not change either.
        image << m_icon.width << m_icon.height << m_icon.rowStride << true << 8 << 4 << m_icon.rgba;
        image.endStructure();
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image));
    }

    // The service gives a new id when the one replaced is gone (closed, or the service restarted).
    const uint replaces = m_memory.id(domain, aspect);
    qCDebug(lcAlerts) << "notification of" << domain << aspect << "in place of" << replaces;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The order of Notify's parameters. An id of 0 asks for a new notification, the empty list
    // means no actions, and -1 leaves the time on screen to the service.
    call << kApplicationName << replaces << m_icon.name << notification.summary << notification.body << QStringList()
         << hints << int(-1);
    const QDBusPendingCall pending = QDBusConnection(m_connectionName).asyncCall(call, kCallTimeoutMs);
    ++m_pending;
    // The empty value says that a call is under way and nothing waits behind it yet.
    m_waiting.insert(key, std::nullopt);
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, domain, aspect, key](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                --m_pending;
                const QDBusPendingReply<uint> reply = *finished;
                const bool delivered = !reply.isError();
                // After an error the earlier id stays remembered, so the next attempt still
                // replaces what was last shown.
                if (delivered)
                    m_memory.remember(domain, aspect, reply.value());
                else
                    reportOnce(QStringLiteral("%1: %2").arg(reply.error().name(), reply.error().message()));
                // The key must go before show() is called, or show() would find it and park the
                // notification again. The new id is remembered by now, so the follower replaces
                // the one just shown.
                const std::optional<Notification> next = m_waiting.take(key);
                if (next)
                    show(domain, aspect, *next);
                // Comes after the follower is sent, so that m_pending already counts it when a
                // receiver looks.
                emit answered(delivered);
            });
}

void DesktopNotifier::close(const QString& domain, const QString& aspect)
{
    // While a notification of this key is under way, the id it will have is not known yet, so
    // nothing is closed.
    if (m_waiting.contains(aspectKey(domain, aspect)) || !connectBus())
        return;
    const uint id = m_memory.id(domain, aspect);
    // Forgotten whatever the service answers: the next show() for this key sends 0 and gets a
    // fresh notification. The id has to be read before this.
    m_memory.remember(domain, aspect, 0);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << id;
    const QDBusPendingCall pending = QDBusConnection(m_connectionName).asyncCall(call, kCallTimeoutMs);
    ++m_pending;
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    // A notification that is gone already is no failure of the service.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        --m_pending;
        emit answered(!finished->isError());
    });
}

}  // namespace quorrin::alerts
