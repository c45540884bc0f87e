#include "remote/StatusCommand.h"

#include "remote/ProbeCommands.h"

namespace quorrin::remote {

namespace {

// The older part's output from a shorter command: the uptime's whole seconds through the same
// arithmetic as the older command's, then the two backup report files and /proc/mdstat, each read
// as it stands.
constexpr char kShortOlderPart[] =
    "read u x</proc/uptime;echo $((${u%.*}));cat /root/backupreport /root/backupreport.success /proc/mdstat";

// The health section, appended after a ";". Every character counts: plink (0.78) does not turn
// off Nagle's algorithm for a command run without a terminal, and an exec request that passes
// about 480 bytes on the wire leaves in two segments, the second held until the server's delayed
// acknowledgement, 40 ms later, on every probe. The whole command therefore stays under 310
// characters, and the section leaves to the reader what a longer command did on the server:
// the filesystems that are no disk are dropped by their type, and the parts are told apart by
// the headers of df and head rather than by a line of their own.
//   df -PkTl, df -PiTl  local filesystems only (a hung network mount cannot hold the probe); a df
//                       without GNU's options (BusyBox) falls back to the plain POSIX form
//   head -n999 ...      the processors online, /proc/meminfo, /proc/loadavg and, when a reboot
//                       is pending, /var/run/reboot-required (empty or not) and its packages,
//                       each file behind head's "==> name <==" line
//   systemctl           the failed units; "@end" carries its exit status, 0 only where systemd
//                       runs
constexpr char kHealthCommand[] =
    "echo @health;df -PkTl||df -Pk;df -PiTl||df -Pi;"
    "head -n999 /sys/devices/system/cpu/online /proc/meminfo /proc/loadavg /var/run/reboot-required*;"
    "echo @units;systemctl --failed --plain --no-legend;echo @end$?";

constexpr qsizetype kCommandLength = qsizetype(sizeof kShortOlderPart - 1) + 1 + qsizetype(sizeof kHealthCommand - 1);
static_assert(kCommandLength < 310, "the status command with the health section must stay short");

}  // namespace

QString statusCommand(bool healthChecks)
{
    if (!healthChecks)
        return QString::fromLatin1(kStatusCommand);
    return QString::fromLatin1(kShortOlderPart) + QLatin1Char(';') + QString::fromLatin1(kHealthCommand);
}

}  // namespace quorrin::remote
