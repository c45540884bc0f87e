#include "alerts/Alerts.h"

#include "alerts/AlertsLog.h"

#include <utility>

namespace quorrin::alerts {

Alerts::Alerts(const app::AlertSettings& settings, const AlertOptions& options)
{
    useChannels(settings, options);
}

void Alerts::useChannels(const app::AlertSettings& settings, const AlertOptions& options)
{
    m_notifier.reset();
    m_command.reset();
    if (settings.desktopNotifications) {
        // Made with the first notifier: without notifications the history file is not read for
        // them. It outlives the notifiers, so that a replaced one replaces the same notifications.
        if (!m_notificationIds)
            m_notificationIds = std::make_unique<history::NotificationMemory>(options.historyFile);
        m_notifier = std::make_unique<DesktopNotifier>(options.report, options.icon, *m_notificationIds);
    }
    if (!settings.alertCommand.isEmpty())
        m_command = std::make_unique<AlertCommandRunner>(settings.alertCommand, options.commandLimit, options.report);
}

Alerts::~Alerts() = default;

void Alerts::observe(const ServerObservation& observation)
{
    QList<AlertChange> changes = m_tracker.observe(observation);
    if (m_heldBack)
        changes.removeIf(m_heldBack);
    m_pending += changes;
}

void Alerts::send()
{
    const bool atStart = !m_sentOnce;
    m_sentOnce = true;
    const QList<AlertChange> changes = std::exchange(m_pending, {});
    qCDebug(lcAlerts) << changes.size() << "changes to send" << (atStart ? "at start" : "");
    // A start with nothing to tell still ends the last start's summary.
    if (m_notifier && (atStart || !changes.isEmpty()))
        m_notifier->notify(changes, atStart);
    if (changes.isEmpty())
        return;
    if (m_command) {
        for (const AlertChange& change : changes)
            m_command->run(change);
    }
}

void Alerts::forgetAllBut(const QSet<QString>& domains)
{
    m_tracker.forgetAllBut(domains);
}

}  // namespace quorrin::alerts
