// Time to read a RAID status of 1 MiB (the capture cap) array by array and judge its health,
// against the goal of 5 ms: a status that large must never slow the check cycle. The goal is
// for an optimised build (scripts/build); a Debug build takes several times as long. Three kinds of
// text: many healthy mirrors with bitmaps; arrays of every level busy with every action, with
// failed, spare and write-mostly members; and lines the reader does not know. The median of
// the rounds is the figure.

#include <cstdio>
#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QString>

#include "check/MdstatReader.h"
#include "remote/CaptureCap.h"
#include "support/BenchSupport.h"

namespace {

constexpr int kRounds = 21;
constexpr double kGoalMs = 5.0;

QString fill(const std::function<QString(int)>& array)
{
    QString text = QStringLiteral("Personalities : [raid1] [linear] [multipath] [raid0] [raid6] [raid5] [raid4] "
                                  "[raid10] \n");
    text.reserve(quorrin::remote::kCaptureCap + 512);
    for (int n = 0; text.size() < quorrin::remote::kCaptureCap - 64; ++n)
        text += array(n);
    text += QStringLiteral("unused devices: <none>\n");
    return text;
}

QString mirrors(int n)
{
    return QStringLiteral("md%1 : active raid1 sdb%1[1] sda%1[0]\n      976630336 blocks super 1.2 [2/2] [UU]\n"
                          "      bitmap: 0/8 pages [0KB], 65536KB chunk\n\n")
        .arg(n);
}

QString busyArrays(int n)
{
    switch (n % 4) {
    case 0:
        return QStringLiteral("md%1 : active raid1 sdc%1[2] sdb%1[1](F) sda%1[0]\n"
                              "      975585280 blocks super 1.2 [2/1] [U_]\n"
                              "      [=>...................]  recovery =  8.5% (82935424/975585280) "
                              "finish=17.1min speed=86738K/sec\n\n")
            .arg(n);
    case 1:
        return QStringLiteral("md%1 : active raid6 sde%1[4](S) sdd%1[3] sdc%1[2] sdb%1[1](W) sda%1[0]\n"
                              "      2093056 blocks super 1.2 level 6, 512k chunk, algorithm 2 [4/4] [UUUU]\n"
                              "      [======>..............]  check = 33.3% (348928/1046528) finish=0.5min "
                              "speed=23261K/sec\n"
                              "      bitmap: 1/1 pages [4KB], 65536KB chunk\n\n")
            .arg(n);
    case 2:
        return QStringLiteral("md%1 : active (auto-read-only) raid10 sdd%1[3] sdc%1[2] sdb%1[1] sda%1[0]\n"
                              "      2093056 blocks super 1.2 512K chunks 2 near-copies [4/4] [UUUU]\n"
                              "      \tresync=PENDING\n\n")
            .arg(n);
    default:
        return QStringLiteral("md%1 : inactive sdb%1[1](S) sda%1[0](S)\n      5032 blocks super external:imsm\n\n")
            .arg(n);
    }
}

QString unknownLines(int n)
{
    return QStringLiteral("md%1 : active raid1 sdb%1[1] sda%1[0]\n      976630336 blocks super 1.2 [2/2] [UU]\n"
                          "      words of a later kernel that the reader does not know %1\n"
                          "a line outside every array %1\n\n")
        .arg(n);
}

bool measure(const char* title, const QString& text)
{
    qsizetype checksum = 0;
    // One read before timing, so that first-touch costs do not count.
    checksum += quorrin::check::readMdstat(text).arrays.size();
    std::vector<double> rounds;
    std::vector<double> described;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const quorrin::check::MdStatus status = quorrin::check::readMdstat(text);
        checksum += qsizetype(quorrin::check::serverHealth(status)) + status.arrays.size();
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The lines of the arrays that are not healthy, which a cell's description shows: no
        // goal, since no real server has thousands of arrays at fault.
        timer.restart();
        checksum += quorrin::check::unhealthyArrayLines(status).size();
        described.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double ms = quorrin::benchsupport::median(rounds);
    const bool met = ms < kGoalMs;
    std::printf("%-42s %8lld chars  read and judged %8.3f ms, goal < %.0f ms: %s; lines of the arrays at fault "
                "%8.3f ms  (checksum %lld)\n",
                title, static_cast<long long>(text.size()), ms, kGoalMs, met ? "met" : "MISSED",
                quorrin::benchsupport::median(described), static_cast<long long>(checksum));
    return met;
}

}  // namespace

int main()
{
    std::printf("Reading a RAID status of 1 MiB, median of %d rounds\n", kRounds);
    bool met = measure("healthy mirrors with bitmaps", fill(mirrors));
    met = measure("every level and action, members flagged", fill(busyArrays)) && met;
    met = measure("lines the reader does not know", fill(unknownLines)) && met;
    return met ? 0 : 1;
}
