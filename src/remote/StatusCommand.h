#pragma once

// What the server's shell runs for the status probe. The command prints, in this order: the
// uptime in whole seconds, both backup report files and the RAID status (the output of
// kStatusCommand of ProbeCommands.h, byte for byte), then, with the health checks on, a marker
// line and the health section behind it. The RAID status that is compared with the baseline ends
// at the marker, so a baseline accepted from the shorter command still matches.
//
// The health section, read by check/HealthReader, in this order:
//   df -PkT's table   the local filesystems' blocks (pseudo filesystems included: the reader
//                     leaves them out by type)
//   df -PiT's table   their inodes, told from the first by the "Inodes" of its header
//   head's files      each behind a line "==> <file> <==": /sys/devices/system/cpu/online (the
//                     kernel's list of the processors online, "0-3"), /proc/meminfo,
//                     /proc/loadavg, and only when a reboot is pending /var/run/reboot-required
//                     and /var/run/reboot-required.pkgs (the packages that asked for it)
//   @units            then the failed systemd units, one a line
//   @end<status>      the section is whole; systemctl's exit status, 0 only where systemd runs
// A part whose tool is missing or fails is just absent, so a server without them still answers.
// Nothing in it needs root, and it starts only df, head and systemctl.

#include <QString>

namespace quorrin::remote {

// The line that ends the RAID status and opens the health section. No /proc/mdstat holds an "@".
inline constexpr char kHealthMarker[] = "@health";

// The status probe's command: kStatusCommand alone when healthChecks is false.
QString statusCommand(bool healthChecks);

}  // namespace quorrin::remote
