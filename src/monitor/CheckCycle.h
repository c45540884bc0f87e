#pragma once

#include "app/Settings.h"
#include "check/ProbeJudgement.h"
#include "remote/ProbeOutcome.h"
#include "store/ServerRecord.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace quorrin::store {
class ServerCursor;
}

namespace quorrin::alerts {
class Alerts;
}

namespace quorrin::remote {
class CaptureFolder;
class Client;
class ProbeRun;
class Session;
}  // namespace quorrin::remote

namespace quorrin::monitor {

class CycleControl;
class StatusGrid;

// The check cycle of the monitor window: visits every server of the monitor's cursor once, runs
// the status probe against it and fills its grid row; offers the RAID status as the baseline the
// first time a server without one answers.
//
// The cycle advances on events: CheckServers() starts it and returns; each probe's end
// (ProbeRun::finished) moves it on, and ended() tells its end. Up to ConcurrentProbes probes run
// at once, started in store order; rows are written in store order and prompts come in row
// order:
// - a row shows ">Pending..." when its probe starts (its record is read then, and QuitRequested
//   tested), and keeps it until its turn;
// - a row's other cells, its baseline prompt and store write and its alerts are written when its
//   own probe and every row above it are done; the probes already started go on during a
//   prompt, and no probe starts until the prompt is answered. Finished rows are written before
//   further probes start, so with one probe at a time row k is written, and its prompt
//   answered, before the probe of row k+1 starts;
// - Skip ends every running probe, the time limit ends each probe on its own;
// - a close request (QuitRequested found at the next start) starts no further probe, lets the
//   ones in flight end and writes their rows; then quitReached() asks the window to end the
//   program;
// - a stop (CycleControl::requestStop: Server Maintenance, a rebuild of the rows, the end of the
//   program) ends the probes still running at once and writes no further row.
//
// Each judged server goes to the alerts; whatever changed is sent when the cycle ends, also when
// it was stopped or failed (not when the program ends in it). A store failure ends the cycle
// and is told by storeFailed(). A probe that cannot run on this machine (no capture, no SSH
// client) ends the cycle with localFailure(), one message naming what to fix; no server is shown
// offline for it.
class CheckCycle : public QObject {
    Q_OBJECT

public:
    CheckCycle(StatusGrid& grid, store::ServerCursor& servers, store::ServerCursor& servers2,
               const app::Settings& settings, const remote::Client& client, remote::Session& session,
               alerts::Alerts& alerts, CycleControl& control, QWidget* promptParent);
    // Probes still running are ended and their captures removed.
    ~CheckCycle() override;
    CheckCycle(const CheckCycle&) = delete;
    CheckCycle& operator=(const CheckCycle&) = delete;

    // Starts a cycle unless one runs; returns once it waits for its first probe (or has ended).
    void CheckServers();
    bool isRunning() const { return m_running; }

    // How long each probe of the last cycle took, in store order, in milliseconds, from its start
    // to its client's end; for the benchmarks.
    const std::vector<qint64>& lastProbeTimes() const { return m_lastProbeTimes; }

signals:
    // The cycle has ended, whichever way; Checking is false again.
    void ended();
    // A close request was found at a start: the rows in flight are written, the program is to end.
    void quitReached();
    void storeFailed(const QString& message);
    void localFailure(const QString& message);

private:
    struct Slot;

    void advance();
    void advanceSteps();
    void startProbes();
    void startProbe(Slot& slot);
    int running() const;
    bool mayStart() const;
    // Writes a finished row; false when the cycle has ended meanwhile.
    bool writeRow(Slot& slot);
    void offerBaseline(const store::ServerRecord& record, const check::StatusJudgement& judgement,
                       const check::MdStatus& arrays);
    void stopForLocalFailure(const Slot& slot, const QString& message);
    // Ends the probes still running; the rows still pending stay as they are.
    void stop();
    enum class Ending { Completed, Stopped, Failed, Quit };
    void finish(Ending ending);

    StatusGrid& m_grid;
    store::ServerCursor& m_servers;
    store::ServerCursor& m_servers2;
    const app::Settings& m_settings;
    const remote::Client& m_client;
    remote::Session& m_session;
    alerts::Alerts& m_alerts;
    CycleControl& m_control;
    QWidget* m_promptParent;
    std::vector<qint64> m_lastProbeTimes;

    int m_concurrency = 1;
    bool m_running = false;
    bool m_advancing = false;  // advance() is on the stack (a prompt waits in it)
    bool m_again = false;      // a probe ended while advance() was on the stack
    int m_row = 0;             // the row of the newest started probe; 0 before the first
    int m_written = 0;         // the rows written in this cycle, the servers it checked
    bool m_unstarted = false;  // records are left whose probes have not started
    bool m_quitting = false;   // QuitRequested was found: no further probe starts
    bool m_blocked = false;    // a capture could not be made: no further probe starts
    QDateTime m_startedAt;
    // Declared before the slots: probes still running end with their clients before the folder
    // goes with every capture left in it.
    std::unique_ptr<remote::CaptureFolder> m_folder;
    std::deque<std::unique_ptr<Slot>> m_slots;  // started, not yet written, in store order
};

}  // namespace quorrin::monitor
