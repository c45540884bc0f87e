#pragma once

// The monitor's alerts: every probe's judgement goes in; at the end of a check cycle (and after a
// RAID re-check) what changed goes out at once, as one desktop notification and one run of the
// alert command per change, as the settings ask. The alerts are one of the observations' sinks,
// beside the history; a reboot comes judged by the reboot rule (ObservationFanOut).

#include "alerts/AlertCommand.h"
#include "alerts/AlertTracker.h"
#include "alerts/DesktopNotifier.h"
#include "alerts/ObservationSink.h"
#include "app/Settings.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>

namespace quorrin::alerts {

struct AlertOptions {
    Report report;  // the failures of the two channels, one line each
    NotificationIcon icon;
    std::chrono::milliseconds commandLimit = kAlertCommandTimeLimit;
    QString historyFile = QString();  // where the notifications' ids are kept; empty: for the run
};

class Alerts : public ObservationSink {
public:
    Alerts(const app::AlertSettings& settings, const AlertOptions& options);
    ~Alerts() override;
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;

    // Remembers a probe's judgement; its changes wait for send().
    void observe(const ServerObservation& observation) override;
    // A cycle's time is no alert.
    void cycleEnded(const QDateTime&, const QDateTime&) override { }
    void observationsComplete() override { send(); }
    // Sends what changed since the last send. The first send after start sums up what is bad then.
    void send();
    // The channels the settings ask for from now on (the Settings window's change).
    void useChannels(const app::AlertSettings& settings, const AlertOptions& options);
    // Servers no longer stored: their memory goes (a renamed server starts anew).
    void forgetAllBut(const QSet<QString>& domains);
    // The changes that this says are acknowledged are remembered but never sent (the
    // acknowledgements, a sink before this one).
    void holdBack(std::function<bool(const AlertChange&)> acknowledged) { m_heldBack = std::move(acknowledged); }

    const AlertTracker& tracker() const { return m_tracker; }
    DesktopNotifier* notifier() const { return m_notifier.get(); }
    AlertCommandRunner* command() const { return m_command.get(); }

private:
    AlertTracker m_tracker;
    QList<AlertChange> m_pending;
    bool m_sentOnce = false;
    std::unique_ptr<history::NotificationMemory> m_notificationIds;
    std::function<bool(const AlertChange&)> m_heldBack;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<AlertCommandRunner> m_command;
};

}  // namespace quorrin::alerts
