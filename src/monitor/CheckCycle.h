#pragma once

#include "app/Settings.h"
#include "check/BaselineWrite.h"
#include "check/ProbeJudgement.h"
#include "check/ProbeScheduler.h"
#include "monitor/CycleProgress.h"
#include "remote/ProbeOutcome.h"
#include "store/ServerRecord.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorrin::store {
class ServerCursor;
class StoreError;
}  // namespace quorrin::store

namespace quorrin::alerts {
class ObservationSink;
}

namespace quorrin::remote {
class CaptureFolder;
class ProbeStarter;
class StartedProbe;
}  // namespace quorrin::remote

namespace quorrin::monitor {

class CycleControl;
class StatusGrid;

// The check cycle of the monitor window: visits every server of the monitor's cursor once, runs
// the status probe against it and fills its grid row; offers the RAID status as the baseline the
// first time a server without one answers.
//
// The cycle advances on events: CheckServers() starts it and returns; each probe's end
// (StartedProbe::finished) moves it on, and ended() tells its end. Its probes come from the
// starter it is given and run on a check::ProbeScheduler: up to ConcurrentProbes at once,
// started in store order; rows are written in store order and prompts come in row order:
// - a row shows ">Pending..." when its probe starts (its record is read then, and QuitRequested
//   tested), and keeps it until its turn;
// - a row's other cells, its baseline prompt and store write and its alerts are written when its
//   own probe and every row above it are done; the probes already started go on during a
//   prompt, and no probe starts until the prompt is answered. Finished rows are written before
//   further probes start, so with one probe at a time row k is written, and its prompt
//   answered, before the probe of row k+1 starts;
// - Skip (skip()) ends every probe the cycle runs, each its own client; the time limit ends each
//   probe on its own;
// - a close request (QuitRequested found at the next start) starts no further probe, lets the
//   ones in flight end and writes their rows; then quitReached() asks the window to end the
//   program;
// - a stop (CycleControl::requestStop: Server Maintenance, a rebuild of the rows, the end of the
//   program) ends the probes still running at once and writes no further row.
//
// Each judged server goes to the alerts; whatever changed is sent when the cycle ends, also when
// it was stopped or failed (not when the program ends in it).
//
// checkServer() runs the same steps for one row alone (the row menu's Check now): its probe, its
// cells, its baseline prompt and its observations as a cycle's; Checking holds while it runs, so
// Skip, a stop and a close request reach it as they reach a cycle. It is no cycle of the
// history's (the other servers were not checked) and leaves lastEnded() as it was. A store failure ends the cycle
// and is told by storeFailed(). A probe that cannot run on this machine (no capture, no SSH
// client) ends the cycle with localFailure(), one message naming what to fix; no server is shown
// offline for it.
class CheckCycle : public QObject {
    Q_OBJECT

public:
    CheckCycle(StatusGrid& grid, store::ServerCursor& servers, store::ServerCursor& servers2,
               const app::Settings& settings, alerts::ObservationSink& observations, CycleControl& control,
               remote::ProbeStarter& starter, QWidget* promptParent);
    // Probes still running are ended and their captures removed.
    ~CheckCycle() override;
    CheckCycle(const CheckCycle&) = delete;
    CheckCycle& operator=(const CheckCycle&) = delete;

    // Starts a cycle unless one runs; returns once it waits for its first probe (or has ended).
    void CheckServers();
    // Checks the server of one grid row now, unless a cycle or another such check runs.
    void checkServer(int row);
    bool isRunning() const { return m_running; }
    // The row that checkServer() checks now; 0 when none does (a cycle may run).
    int checkedRow() const { return m_running ? m_onlyRow : 0; }
    // Skip: ends the probes of the cycle that still run; their rows are written as ended by Skip.
    void skip();

    // The probes that run now, in row order, with their elapsed times at `now`.
    std::vector<RunningProbe> runningProbes(const QDateTime& now) const;
    // When the last cycle ended; invalid before the first end.
    const QDateTime& lastEnded() const { return m_lastEnded; }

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
    struct Row;
    struct WrittenRow;

    // The scheduler's source and delivery: the next row to start, and a row to write.
    std::optional<check::ProbeScheduler::Next> nextRow(int index);
    void deliverRow(remote::StartedProbe* probe);
    void writeRow(const Row& row, const remote::StartedProbe* probe);
    // The rest of a row once its baseline prompt is answered and its write done.
    void finishRow(const WrittenRow& written);
    // Offers the row's RAID status as its baseline; true when the accepted baseline's write
    // waits for a store another program holds locked: the row is finished when it has ended.
    bool offerBaseline(WrittenRow& written);
    void baselineWritten();
    void tellBaselineWrite(const check::BaselineWrite& result, const QString& domain);
    void stopForLocalFailure(const Row& row, const QString& message);
    void failOnStore(const store::StoreError& error);
    // A cycle over every server (onlyRow 0) or the check of one row.
    void begin(int onlyRow);
    enum class Ending { Completed, Stopped, Failed, Quit };
    void finish(Ending ending);

    StatusGrid& m_grid;
    store::ServerCursor& m_servers;
    store::ServerCursor& m_servers2;
    const app::Settings& m_settings;
    alerts::ObservationSink& m_observations;
    CycleControl& m_control;
    QWidget* m_promptParent;
    std::vector<qint64> m_lastProbeTimes;

    int m_concurrency = 1;
    bool m_running = false;
    int m_onlyRow = 0;         // the one row checked by checkServer(); 0: every row
    int m_written = 0;         // the rows written in this cycle, the servers it checked
    bool m_unstarted = false;  // records are left whose probes have not started
    bool m_quitting = false;   // QuitRequested was found: no further probe starts
    QDateTime m_startedAt;
    QDateTime m_lastEnded;
    // Declared before the scheduler: probes still running end with their clients before the
    // folder goes with every capture left in it.
    std::unique_ptr<remote::CaptureFolder> m_folder;
    check::ProbeScheduler m_scheduler;
    std::deque<Row> m_rows;  // started, not yet written, in store order
    // The row whose accepted baseline's write waits for a lock; the scheduler is paused meanwhile.
    std::unique_ptr<WrittenRow> m_waiting;
};

}  // namespace quorrin::monitor
