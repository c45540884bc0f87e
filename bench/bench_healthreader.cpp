// Time to read and judge a health section of 500 filesystems and 100 failed units, against the
// goal of 2 ms: a large server's section must never slow the check cycle. The goal is for an
// optimised build (scripts/build). The median of the rounds is the figure.

#include <cstdio>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>

#include "check/HealthJudgement.h"
#include "check/HealthReader.h"
#include "remote/StatusCommand.h"
#include "support/BenchSupport.h"

namespace {

constexpr int kRounds = 21;
constexpr double kGoalMs = 2.0;
constexpr int kFilesystems = 500;
constexpr int kFailedUnits = 100;

// Builds the input once, outside the timed part: a few leading lines and a RAID status, the
// marker, a table of blocks and one of inodes over the same filesystems, several files under
// headings, and the failed units. The reader gets the whole text, including what precedes the
// marker.
QByteArray capture()
{
    QByteArray text = "93784\n0\n03:00\nPersonalities : [raid1]\nunused devices: <none>\n";
    text += quorrin::remote::kHealthMarker;
    text += "\nFilesystem     Type 1024-blocks     Used Available Capacity Mounted on\n";
    // The mount point holds a space, so the last column cannot be taken as a single word. The
    // percentage runs from 50 to 99 and starts again every 50 rows, independent of the used blocks
    // beside it: row 49 says 99% and row 50 says 50%.
    for (int n = 0; n < kFilesystems; ++n)
        text += "/dev/mapper/vg--data-lv--volume--" + QByteArray::number(n) + " ext4 103081248 "
            + QByteArray::number(50000000 + n * 100000) + " 5184875 " + QByteArray::number(50 + n % 50)
            + "% /srv/volume " + QByteArray::number(n) + "\n";
    text += "Filesystem     Type   Inodes  IUsed    IFree IUse% Mounted on\n";
    // Devices and mount points repeat those of the first table in the same order; only the figures
    // differ, with 2 to 91% of the inodes used.
    for (int n = 0; n < kFilesystems; ++n)
        text += "/dev/mapper/vg--data-lv--volume--" + QByteArray::number(n) + " ext4 6553600 "
            + QByteArray::number(100000 + n) + " 6453600 " + QByteArray::number(2 + n % 90) + "% /srv/volume "
            + QByteArray::number(n) + "\n";
    text += "==> /sys/devices/system/cpu/online <==\n0-15\n\n==> /proc/meminfo <==\nMemTotal:       16314444 "
            "kB\nMemFree:         1218040 kB\n"
            "MemAvailable:    9301428 kB\n\n==> /proc/loadavg <==\n0.52 0.58 0.59 1/467 12345\n\n"
            "==> /var/run/reboot-required <==\n*** System restart required ***\n\n"
            "==> /var/run/reboot-required.pkgs <==\nlinux-image-6.1.0-18-amd64\n@units\n";
    for (int n = 0; n < kFailedUnits; ++n)
        text += "worker@" + QByteArray::number(n) + ".service loaded failed failed Queue worker "
            + QByteArray::number(n) + "\n";
    text += "@end0\n";
    return text;
}

}  // namespace

// Unlike a figure that is only printed, a missed goal makes the exit status 1.
int main()
{
    const QByteArray text = capture();
    // A first read outside the rounds, so that one-time costs do not fall into them. The checksum
    // collects sizes from every result and is printed at the end, which keeps the optimiser from
    // dropping the measured work.
    qsizetype checksum = quorrin::check::readHealthSection(text).filesystems.size();
    std::vector<double> rounds;
    std::vector<double> described;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const quorrin::check::HealthSection section = quorrin::check::readHealthSection(text);
        const quorrin::check::HealthJudgement judgement = quorrin::check::judgeHealth(section,
                                                                                      quorrin::app::HealthThresholds{});
        checksum += judgement.findings.size();
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The description of the cell, worded when it is shown: no goal.
        timer.restart();
        checksum += judgement.description().size();
        // Kept in a list of its own: the round's figure was stored before the timer restarted, so
        // wording the description cannot affect the verdict.
        described.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double ms = quorrin::benchsupport::median(rounds);
    // Strictly less: a median of exactly 2 ms misses. The goal is printed without decimals, so one
    // with a fraction would appear rounded.
    const bool met = ms < kGoalMs;
    std::printf("Reading and judging a health section of %d filesystems and %d failed units (%lld bytes), median of "
                "%d rounds: %.3f ms, goal < %.0f ms: %s; its description %.3f ms  (checksum %lld)\n",
                kFilesystems, kFailedUnits, static_cast<long long>(text.size()), kRounds, ms, kGoalMs,
                met ? "met" : "MISSED", quorrin::benchsupport::median(described), static_cast<long long>(checksum));
    return met ? 0 : 1;
}
