#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace quorrin::monitor {

// A probe of the running cycle: its grid row (1 is the first server) and how long it has run.
struct RunningProbe {
    int row = 0;
    QString domain;
    qint64 elapsedMs = 0;
};

// What the status line under the grid and the tray's tooltip say about the cycles: while a
// cycle runs, the rows it probes now, their elapsed times and the probes' time limit; between
// cycles, when the last one ended and when the next is due.
struct CycleProgress {
    bool running = false;
    int total = 0;                     // the servers of the grid
    std::vector<RunningProbe> probes;  // in row order
    int limitSeconds = 0;              // ProbeTimeLimit; 0: no limit
    QDateTime lastEnded;               // invalid: no cycle has ended yet
    QDateTime nextDue;                 // invalid: no cycle is scheduled

    // "checking 3 of 12: web1, 12 s of 60 s", "checking 3–5 of 12: web1 12 s, db2 4 s (limit
    // 60 s)", "last cycle ended 19:40:05, next at 19:45:05".
    QString text() const;
};

}  // namespace quorrin::monitor
