#pragma once

// What the server's shell runs for the status probe. The command prints, in this order: the
// uptime in whole seconds, both backup report files and the RAID status (kStatusCommand of
// ProbeCommands.h, byte for byte), then, with the health checks on, a marker line and the health
// section behind it. The RAID status that is compared with the baseline ends at the marker, so a
// baseline accepted from the shorter command still matches.
//
// The health section is a list of parts, each opened by a tag line of its own:
//   @df       df -PkT (local filesystems, pseudo and read-only image filesystems left out)
//   @inodes   df -PiT, the same filesystems' inodes
//   @meminfo  /proc/meminfo
//   @loadavg  /proc/loadavg
//   @cpus     the kernel's list of the processors online (/sys/devices/system/cpu/online)
//   @units    the failed systemd units, one a line (only when the server runs systemd)
//   @reboot   /var/run/reboot-required exists; then the packages of reboot-required.pkgs
//   @end      the section is whole
// A part whose tool is missing or fails is just empty (GNU df's -x and -l fall back to a plain
// df -P), so a server without them still answers. Nothing in it needs root, and besides df and
// systemctl it starts no process: the shell reads /proc and /sys itself.

#include <QString>

namespace quorrin::remote {

// The line that ends the RAID status and opens the health section. No /proc/mdstat holds an "@".
inline constexpr char kHealthMarker[] = "@@quorrin-health@@";

// The status probe's command: kStatusCommand alone when healthChecks is false.
QString statusCommand(bool healthChecks);

}  // namespace quorrin::remote
