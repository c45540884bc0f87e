#pragma once

// The administrator's alert command: a program started once for each change, for whatever
// channel the administrator uses (mail, chat, an SMS gateway). It gets its arguments as a list,
// never through a command interpreter:
//
//     <program> <domain> <aspect> <new state> <old state> <reason>
//
// aspect "status", "raid", "backup" or "uptime" (a reboot: new state "rebooted", old state
// "running", the reason "up 3 min"); the states as stateName() gives them, the old state
// "unknown" for the first probe since start. Standard input is the null device, standard output
// is discarded, error output goes to the monitor's. The command runs in a session of its own,
// detached from the check cycle, which never waits for it; it sees no descriptor of the monitor
// but the standard three, and its environment is the monitor's, which never holds a password or a
// cipher value. A command still running when its time limit passes is ended with its whole
// process group.

#include "alerts/AlertTracker.h"
#include "alerts/DesktopNotifier.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QProcess;

namespace quorrin::alerts {

// How long an alert command may run.
inline constexpr std::chrono::milliseconds kAlertCommandTimeLimit = std::chrono::seconds(30);

class AlertCommandRunner : public QObject {
    Q_OBJECT

public:
    AlertCommandRunner(QString program, std::chrono::milliseconds limit, Report report, QObject* parent = nullptr);
    ~AlertCommandRunner() override;  // ends every command still running

    // The argument list for one change.
    static QStringList argumentsFor(const AlertChange& change);

    // Starts the command for the change and returns at once. A command that cannot be started is
    // reported the first time only; one that fails (a status other than 0, a signal, the time
    // limit) is reported once each time. Nothing here stops the monitor.
    void run(const AlertChange& change);

    int running() const { return int(m_running.size()); }

signals:
    // A command has started.
    void commandStarted();
    // How a command ended, in words ("ended with status 0", "cannot be started: ..."), and
    // whether it succeeded (status 0); emitted before commandEnded.
    void commandFinished(const QString& outcome, bool succeeded);
    // A command has ended (or could not start); running() counts it no longer.
    void commandEnded();

private:
    void finish(QProcess* process);
    void say(const QString& line);

    QString m_program;
    std::chrono::milliseconds m_limit;
    Report m_report;
    bool m_reportedStart = false;
    QList<QProcess*> m_running;
};

}  // namespace quorrin::alerts
