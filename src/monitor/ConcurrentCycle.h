#pragma once

#include "remote/CaptureFolder.h"
#include "remote/HiddenProbeRun.h"
#include "remote/ProbeOutcome.h"
#include "store/ServerRecord.h"

#include <QDateTime>
#include <QString>
#include <deque>
#include <memory>

class QEventLoop;

namespace quorrin::monitor {

class CheckCycle;

// One check cycle whose status probes run side by side: up to `concurrency` at once, started in
// store order, each with its own capture file in a private folder of this cycle. Everything
// else is the one-by-one cycle's, in its order:
// - a row shows ">Pending..." when its probe starts (its record is read then, and QuitRequested
//   tested), and keeps it until its turn;
// - a row's other cells, its baseline prompt and store write and its alerts are written only
//   when its own probe and every row above it are done, so the grid fills top to bottom and the
//   prompts come one at a time in store order; the probes below a prompt go on meanwhile;
// - Skip ends every running probe, the time limit ends each probe on its own;
// - a close request (QuitRequested found at the next start) starts no further probe, lets the
//   ones in flight end and writes their rows, then ends the program;
// - the cursor Servers stands on the record of the newest started probe (on the last record once
//   every probe has started), so a cursor found past its end after a wait means that Server
//   Maintenance (or a row rebuild) stopped the cycle: it returns at once, writes no further row
//   and ends the probes still running;
// - the function returns only when the cycle has ended, after a nested wait.
class ConcurrentCycle {
public:
    ConcurrentCycle(CheckCycle& cycle, int concurrency);
    ConcurrentCycle(const ConcurrentCycle&) = delete;
    ConcurrentCycle& operator=(const ConcurrentCycle&) = delete;

    void visitServers();

private:
    struct Slot {
        int row = 0;
        QString statusBefore;  // the Status text before ">Pending..."
        store::ServerRecord record;
        qint64 bookmark = 0;  // the record in the cursor Servers
        bool deciphered = false;
        QString captureFile;
        std::unique_ptr<remote::HiddenProbeRun> run;
        remote::ProbeOutcome outcome;  // when no probe was started
        QDateTime endedAt;
        bool done = false;
    };

    // Starts the probes of the next records while fewer than `concurrency` run; stops starting
    // for good when QuitRequested is found at a start, or a capture cannot be made.
    void startProbes();
    void startProbe(Slot& slot);
    int running() const;
    // A further probe may start: records are left, none of the stops holds, a slot is free.
    bool mayStart() const;
    bool canGoOn() const;
    void waitForAProbe();
    // Writes a finished row; false when it stopped the cycle.
    bool writeRow(Slot& slot);
    void stopForLocalFailure(const Slot& slot, const QString& message);

    CheckCycle& m_cycle;
    const int m_concurrency;
    // Declared before the slots: probes still running end with their clients before the folder
    // goes with every capture left in it.
    std::unique_ptr<remote::CaptureFolder> m_folder;
    std::deque<std::unique_ptr<Slot>> m_slots;  // started, not yet written, in store order
    int m_row = 0;                              // the row of the newest started probe; 0 before the first
    bool m_unstarted = false;                   // records are left whose probes have not started
    bool m_quitting = false;                    // QuitRequested was found: no further probe starts
    bool m_blocked = false;                     // a capture could not be made: no further probe starts
    QEventLoop* m_wait = nullptr;
};

}  // namespace quorrin::monitor
