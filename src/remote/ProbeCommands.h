#pragma once

// What the server's shell runs: the commands of the probes and of the verification login on a
// terminal. Every client reaches them through probeCommand() and kVerificationCommand only.

#include "remote/Probe.h"
#include "remote/StatusCommand.h"

#include <QString>

namespace quorrin::remote {

// The status probe: the uptime in whole seconds, both backup report files and the RAID status,
// in this order.
inline constexpr char kStatusCommand[] =
    R"cmd(echo $((`cut -f1 -d' ' /proc/uptime | cut -f1 -d.`));cat /root/backupreport;cat /root/backupreport.success;cat /proc/mdstat)cmd";
static_assert(sizeof kStatusCommand - 1 == 123, "the status command is 123 characters long");

inline constexpr char kRaidCommand[] = "cat /proc/mdstat";
// The line a verified login prints.
inline constexpr char kVerifiedLine[] = "Server Verified!";
// On a terminal, the line stays for 2 s before the login ends.
inline constexpr char kVerificationCommand[] = "echo Server Verified!;sleep 2";
// Hidden, the line is read from the capture.
inline constexpr char kVerificationProbeCommand[] = "echo Server Verified!";

// The command of a probe; the status probe's with the health section when healthChecks is true
// (remote/StatusCommand.h).
inline QString probeCommand(Probe probe, bool healthChecks)
{
    switch (probe) {
    case Probe::Status: return statusCommand(healthChecks);
    case Probe::Raid: return QString::fromLatin1(kRaidCommand);
    case Probe::Verification: break;
    }
    return QString::fromLatin1(kVerificationProbeCommand);
}

}  // namespace quorrin::remote
