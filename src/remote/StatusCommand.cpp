#include "remote/StatusCommand.h"

#include "remote/Invocations.h"

namespace quorrin::remote {

namespace {

// One POSIX shell list, appended to the status command after a ";". Each df tries GNU's form
// first (local filesystems only, so that a hung network mount cannot hold the probe, and without
// the filesystems that are no disk); when that prints nothing, the plain POSIX form. The last
// command is "echo @end", so the client's exit status tells nothing about the parts.
constexpr char kHealthCommand[] =
    "echo @@quorrin-health@@;"
    "x='-x tmpfs -x devtmpfs -x ramfs -x overlay -x squashfs -x iso9660 -x udf -x efivarfs -x nsfs';"
    "echo @df;d=`df -PkTl $x 2>/dev/null`;[ -n \"$d\" ]||d=`df -Pk 2>/dev/null`;printf '%s\\n' \"$d\";"
    "echo @inodes;d=`df -PiTl $x 2>/dev/null`;[ -n \"$d\" ]||d=`df -Pi 2>/dev/null`;printf '%s\\n' \"$d\";"
    "echo @meminfo;cat /proc/meminfo 2>/dev/null;"
    "echo @loadavg;cat /proc/loadavg 2>/dev/null;"
    "echo @cpus;getconf _NPROCESSORS_ONLN 2>/dev/null||grep -c ^processor /proc/cpuinfo 2>/dev/null;"
    "[ -d /run/systemd/system ]&&u=`systemctl list-units --state=failed --no-legend --plain --no-pager 2>/dev/null`"
    "&&printf '@units\\n%s\\n' \"$u\";"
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
