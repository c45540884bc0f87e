#pragma once

// What the benchmarks share: the median of their rounds, the bare SSH client they are timed
// against, the figures they read of a running process from /proc, the monitor run until idle, a
// port that never answers and the fixture's servers with an OpenSSH home.

#include "remote/ProgramSettings.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace quorrin::benchsupport {

// The middle value of the rounds (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// One figure beside its goal, as a line that scripts/bench collects into its table:
// "FIGURE<TAB>what<TAB>figure<TAB>goal<TAB>held" (or "missed").
void printFigure(const QString& what, const QString& figure, const QString& goal, bool held);

// The status probe's plink, started and waited for in the plainest way, its output into
// "bare.out" in the working directory, removed again; true when it wrote an answer.
bool bareProbe(const testsupport::SshServer& server, const remote::ProgramSettings& programs);

// The memory of a monitor that has gone idle after its first cycle.
struct IdleMonitor {
    qint64 peakKiB = -1;      // VmHWM
    qint64 residentKiB = -1;  // VmRSS
    double idleAfterMs = 0;   // from its start
};

// Starts the monitor program on the offscreen platform with `environment`, in `folder`, and waits
// until it has gone idle (no CPU time used for a whole second and no capture file ~mirl.tmp left in
// the folder; a prompt may stand open), at most limitMs; reads its memory, then ends it. Nothing,
// with the cause in *why, when it cannot be started or ends before.
std::optional<IdleMonitor> runMonitorUntilIdle(const QString& program, const QString& folder,
                                               QProcessEnvironment environment, int limitMs, QString* why);

// A "<key> <value> kB" figure of /proc/<pid>/status (VmHWM:, VmRSS:), in KiB.
std::optional<qint64> statusKiB(qint64 pid, const char* key);

// User and system CPU time of the process, in clock ticks; -1 when it cannot be read.
qint64 cpuTicks(qint64 pid);

// A port on 127.0.0.1 that completes connections (backlog of them wait in the kernel) and never
// answers: its descriptor, with the port in *port; -1 when it cannot be made.
int silentListener(quint16* port, int backlog);

// The fixture's servers with an OpenSSH home that knows all their host keys, for the benchmarks
// of the OpenSSH client.
class OpenSshBench {
public:
    // Starts the servers of these setups and prepares the home; false, with the cause on
    // standard error, when either fails.
    bool start(const QList<testsupport::SshServerSetup>& setups);
    testsupport::SshServers& ssh() { return m_ssh; }
    testsupport::OpenSshHome& home() { return *m_home; }

private:
    testsupport::SshServers m_ssh;
    std::optional<testsupport::OpenSshHome> m_home;
};

}  // namespace quorrin::benchsupport
