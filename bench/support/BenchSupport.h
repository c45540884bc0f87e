#pragma once

// What the benchmarks share: the median of their rounds, the bare SSH client they are timed
// against, and the figures they read of a running process from /proc.

#include "remote/ProgramSettings.h"
#include "support/SshServers.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace quorrin::benchsupport {

// The middle value of the rounds (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// The status probe's plink, started and waited for in the plainest way, its output into
// "bare.out" in the working directory; true when it wrote an answer.
bool bareProbe(const testsupport::SshServer& server, const remote::ProgramSettings& programs);

// A "<key> <value> kB" figure of /proc/<pid>/status (VmHWM:, VmRSS:), in KiB.
std::optional<qint64> statusKiB(qint64 pid, const char* key);

// User and system CPU time of the process, in clock ticks; -1 when it cannot be read.
qint64 cpuTicks(qint64 pid);

}  // namespace quorrin::benchsupport
