#include "remote/StatusCommand.h"

#include "remote/ProbeCommands.h"

namespace quorrin::remote {

namespace {

// One POSIX shell list, appended to the status command after a ";". It starts few processes, so
// that it adds little to the probe's time: /proc and /sys are read by the shell's own read, and
// only df (twice) and systemctl run. Each df tries GNU's form first (local filesystems only, so
// that a hung network mount cannot hold the probe, and without the filesystems that are no
// disk); when that fails, the plain POSIX form, whose lines the reader takes only for mount
// points it has not seen. The processors online are the kernel's list ("0-3,6"). The last
// command is "echo @end", so the client's exit status tells nothing about the parts.
constexpr char kHealthCommand[] =
    "echo @@quorrin-health@@;"
    "x='-x tmpfs -x devtmpfs -x ramfs -x overlay -x squashfs -x iso9660 -x udf -x efivarfs -x nsfs';"
    "echo @df;df -PkTl $x 2>/dev/null||df -Pk 2>/dev/null;"
    "echo @inodes;df -PiTl $x 2>/dev/null||df -Pi 2>/dev/null;"
    "echo @meminfo;while read -r l;do printf '%s\\n' \"$l\";done 2>/dev/null </proc/meminfo;"
    "echo @loadavg;read -r l 2>/dev/null </proc/loadavg&&printf '%s\\n' \"$l\";"
    "echo @cpus;read -r l 2>/dev/null </sys/devices/system/cpu/online&&printf '%s\\n' \"$l\";"
    "[ -d /run/systemd/system ]&&echo @units&&systemctl list-units --state=failed --no-legend --plain --no-pager "
    "2>/dev/null;"
    "[ -f /var/run/reboot-required ]&&{ echo @reboot;cat /var/run/reboot-required.pkgs 2>/dev/null;};"
    "echo @end";

}  // namespace

QString statusCommand(bool healthChecks)
{
    QString command = QString::fromLatin1(kStatusCommand);
    if (healthChecks)
        command += QLatin1Char(';') + QString::fromLatin1(kHealthCommand);
    return command;
}

}  // namespace quorrin::remote
