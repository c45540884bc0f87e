#pragma once

#include "app/Settings.h"
#include "check/ProbeJudgement.h"
#include "remote/ProbeOutcome.h"
#include "remote/RemoteAccess.h"
#include "store/ServerRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QTime>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quorrin::store {
class ServerCursor;
}

namespace quorrin::alerts {
class Alerts;
}

namespace quorrin::monitor {

class StatusGrid;

// The check cycle of the monitor window: visits every server of the monitor's cursor once, runs
// the status probe against it and fills its grid row; offers the RAID status as the baseline the
// first time a server without one answers.
//
// Each judged server goes to the alerts; whatever changed is sent when the cycle ends, also when
// it was stopped or failed (not when the program ends in it).
//
// Store failures leave the cycle as StoreError and reach whoever started it. A probe that cannot
// run on this machine (the capture file cannot be made, the SSH client cannot be started) stops
// the cycle with one message naming what to fix; no server is shown offline for it.
//
// With the setting ConcurrentProbes above 1 the servers' probes run side by side (see
// ConcurrentCycle); what the grid, the prompts, the store and the alerts see stays the same.
class CheckCycle {
public:
    struct Hooks {
        std::function<void(bool running)> setCycleButtons;  // Refresh disabled and Skip enabled while running
        std::function<void()> endProgram;                   // ends the program; does not return in the program
    };

    CheckCycle(StatusGrid& grid, store::ServerCursor& servers, store::ServerCursor& servers2,
               const app::Settings& settings, alerts::Alerts& alerts, QWidget* promptParent, Hooks hooks);

    void CheckServers();

    // How long each probe of the last cycle that ran probes side by side took, in store order,
    // in milliseconds, from its start to its client's end; for the benchmarks.
    const std::vector<qint64>& lastProbeTimes() const { return m_lastProbeTimes; }

private:
    friend class ConcurrentCycle;

    void visitServers();
    // The steps of one cycle, in the order it runs them.
    void beginCycle();
    bool moveToFirstServer();
    // Runs the status probe; false when the cycle was stopped during the wait (the capture is
    // then left unread). A password that cannot be deciphered gives no answer. A capture file
    // that cannot be made is a local failure (the outcome's capture error): nothing is started.
    bool probeServer(const store::ServerRecord& record, std::optional<QByteArray>& captured,
                     remote::ProbeOutcome& outcome);
    // The outcome of a server whose stored password cannot be deciphered: no probe, no answer.
    static remote::ProbeOutcome unreadablePassword();

    // A row whose probe starts: it shows ">Pending...", and the cursor's record as it stands now
    // is the server that the row and the store write refer to.
    struct StartedRow {
        QString statusBefore;  // the Status text before ">Pending..."
        store::ServerRecord record;
    };
    StartedRow startRow(int row);
    // Writes the row of a probed server: Status, with the time of the probe; for an answer
    // Uptime and Backup, the baseline offer and the RAID verdict against the baseline as
    // storedNow() reads it after the offer; then its states go to the alerts.
    void writeRow(int row, const store::ServerRecord& record, const std::optional<QByteArray>& captured,
                  const remote::ProbeOutcome& outcome, const QDateTime& probedAt,
                  const std::function<store::ServerRecord()>& storedNow);
    void showStatus(int row, const check::StatusJudgement& judgement, const remote::ProbeOutcome& outcome,
                    const QTime& probedAt);
    void offerBaseline(const store::ServerRecord& record, const check::StatusJudgement& judgement);
    void showRaidVerdict(int row, const check::StatusJudgement& judgement, const store::ServerRecord& stored);
    // This machine cannot check any server now (no capture file, no SSH client): one message,
    // and the cycle ends. No server is to blame for it; the caller has put back the rows' Status.
    void stopForLocalFailure(const QString& message);
    void endCycle();

    StatusGrid& m_grid;
    store::ServerCursor& m_servers;
    store::ServerCursor& m_servers2;
    const app::Settings& m_settings;
    alerts::Alerts& m_alerts;
    QWidget* m_promptParent;
    Hooks m_hooks;
    std::vector<qint64> m_lastProbeTimes;
};

}  // namespace quorrin::monitor
