#pragma once

// The monitor's alerts: every probe's judgement goes in; at the end of a check cycle (and after a
// RAID re-check) what changed goes out at once, as one desktop notification and one run of the
// alert command per change, as the settings ask. With a history, every judgement is recorded
// there too, and a server whose uptime fell behind the history's last one alerts as rebooted.

#include "alerts/AlertCommand.h"
#include "alerts/AlertTracker.h"
#include "alerts/DesktopNotifier.h"
#include "app/Settings.h"
#include "history/History.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <chrono>
#include <memory>

namespace quorrin::alerts {

struct AlertOptions {
    Report report;  // the failures of the two channels, one line each
    NotificationIcon icon;
    std::chrono::milliseconds commandLimit = kAlertCommandTimeLimit;
    history::History* history = nullptr;  // none: no record and no reboot is noticed
};

class Alerts {
public:
    Alerts(const app::AlertSettings& settings, AlertOptions options);
    ~Alerts();
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;

    // Remembers a probe's judgement; its changes wait for send().
    void observe(const ServerObservation& observation);
    // Sends what changed since the last send. The first send after start sums up what is bad then.
    // What the history holds is written then.
    void send();
    // A check cycle has ended: the history records its time.
    void recordCycle(const QDateTime& started, const QDateTime& ended);
    // Servers no longer stored: their memory goes (a renamed server starts anew).
    void forgetAllBut(const QSet<QString>& domains);

    const AlertTracker& tracker() const { return m_tracker; }
    DesktopNotifier* notifier() const { return m_notifier.get(); }
    AlertCommandRunner* command() const { return m_command.get(); }
    history::History* history() const { return m_history; }

private:
    AlertTracker m_tracker;
    QList<AlertChange> m_pending;
    bool m_sentOnce = false;
    history::History* m_history = nullptr;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<AlertCommandRunner> m_command;
};

}  // namespace quorrin::alerts
