// Time per megabyte of taking status probe captures apart, for captures of 1, 2, 4 and 8 MB.
// The cost should grow linearly with the capture's length: the time per megabyte stays flat.
// A megabyte here is 2^20 characters, one byte of the capture file each.
//
// Two kinds of capture: a normal report followed by a /proc/mdstat text of many arrays, and one
// whose backup time is megabytes of blanks before its digits (the longest scan of the leading
// number).

#include "check/ProbeParser.h"
#include "support/BenchSupport.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

constexpr qsizetype kMegabyte = qsizetype(1024) * 1024;
constexpr int kRuns = 8;

QString mdstatCapture(qsizetype size)
{
    QString text = QStringLiteral("93784\n0\n2024-05-01 03:00\n"
                                  "Personalities : [raid1] [raid6] [raid5] [raid4]\n");
    text.reserve(size + 256);
    for (int array = 0; text.size() < size; ++array) {
        const QString n = QString::number(array);
        text += QStringLiteral("md") + n + QStringLiteral(" : active raid1 sdb") + n + QStringLiteral("[1] sda") + n
            + QStringLiteral("[0]\n      976630336 blocks super 1.2 [2/2] [UU]\n"
                             "      bitmap: 0/8 pages [0KB], 65536KB chunk\n\n");
    }
    text += QStringLiteral("unused devices: <none>\n");
    return text;
}

QString blankBackupTimeCapture(qsizetype size)
{
    QString text = QStringLiteral("93784\n0\n");
    text.reserve(size + 64);
    while (text.size() < size)
        text += QStringLiteral(" \t\n ");
    text += QStringLiteral("20240501\nPersonalities : []\n");
    return text;
}

void measure(const char* title, const std::function<QString(qsizetype)>& makeCapture)
{
    std::printf("%s\n", title);
    std::printf("  %8s  %6s  %12s  %12s\n", "size MB", "runs", "total ms", "ms per MB");
    qsizetype checksum = 0;
    for (const int megabytes : {1, 2, 4, 8}) {
        const QString capture = makeCapture(megabytes * kMegabyte);
        // One run before timing, so that first-touch costs do not count.
        checksum += quorrin::check::ParseProbeOutput(capture).MdstatText.size();

        QElapsedTimer timer;
        timer.start();
        for (int run = 0; run < kRuns; ++run) {
            const quorrin::check::ProbeResult result = quorrin::check::ParseProbeOutput(capture);
            checksum += result.MdstatText.size() + result.BackupTime.size() + result.UptimeDisplay.size();
        }
        const double totalMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double megabytesParsed = static_cast<double>(capture.size()) * kRuns / static_cast<double>(kMegabyte);
        std::printf("  %8d  %6d  %12.2f  %12.3f\n", megabytes, kRuns, totalMs, totalMs / megabytesParsed);
        if (megabytes == 1)
            quorrin::benchsupport::printFigure(QStringLiteral("parser, %1").arg(QString::fromUtf8(title)),
                                               QStringLiteral("%1 ms per MB").arg(totalMs / megabytesParsed, 0, 'f', 3),
                                               QStringLiteral("-"), true);
    }
    std::printf("  (checksum %lld)\n\n", static_cast<long long>(checksum));
}

}  // namespace

int main()
{
    measure("Capture with a large RAID text", mdstatCapture);
    measure("Capture with a backup time of megabytes of blanks", blankBackupTimeCapture);
    return 0;
}
