// The cost of recording one check cycle of 200 servers in the history, against the goal of 5 ms:
// every server's status, RAID and backup go to the alerts and into the history's memory with
// its uptime (ten servers change state each cycle), and the cycle's end writes the changes, the
// new states, the uptimes and the cycle in one transaction. The file already holds a year of
// changes and cycles. The file lies in $TMPDIR (often a tmpfs: set TMPDIR to a disk's folder to include
// the disk). The median of the cycles is the figure; the goal is for an optimised build.

#include "alerts/Alerts.h"
#include "alerts/HistoryFeed.h"
#include "alerts/ObservationSink.h"
#include "history/History.h"

#include "support/BenchSupport.h"
#include "support/HistoryYear.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace quorrin;

namespace {

constexpr int kServers = benchsupport::kHistoryServers;
constexpr int kCycles = 51;
constexpr int kChangingServers = 10;
constexpr double kGoalMs = 5.0;

alerts::ServerObservation observation(int server, int cycle, const QDateTime& time)
{
    const bool offline = server < kChangingServers && cycle % 2 == 1;
    alerts::ServerObservation seen{benchsupport::historyDomain(server), time, std::nullopt, std::nullopt, std::nullopt};
    seen.status = alerts::AspectObservation{offline ? alerts::State::Offline : alerts::State::Online,
                                            offline ? QStringLiteral("connection refused")
                                                    : QStringLiteral("the server answered")};
    if (offline)
        return seen;
    seen.raid = alerts::AspectObservation{alerts::State::RaidMatches,
                                          QStringLiteral("the RAID status equals the accepted baseline")};
    seen.backup = alerts::AspectObservation{alerts::State::BackupSucceeded,
                                            QStringLiteral("the backup report of 03:00 says it succeeded")};
    seen.uptimeSeconds = 93784.0 + 300.0 * cycle;
    return seen;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("history.sqlite"));
    const QDateTime start = QDateTime::currentDateTime();
    if (!folder.isValid() || !benchsupport::writeHistoryYear(file, start)) {
        std::printf("the history file %s cannot be prepared\n", qPrintable(file));
        return 2;
    }
    QStringList reports;
    history::History history({file, 3650, [&](const QString& line) { reports << line; }});
    alerts::Alerts alerts(app::AlertSettings{false, QString()}, alerts::AlertOptions{});
    alerts::HistoryFeed feed(history);
    alerts::ObservationFanOut observations(
        alerts::RebootRule([&feed](const QString& domain) { return feed.lastUptime(domain); }), {&feed, &alerts});

    std::vector<double> rounds;
    for (int cycle = 0; cycle < kCycles + 1; ++cycle) {
        const QDateTime started = start.addSecs(qint64(300) * cycle);
        QElapsedTimer timer;
        timer.start();
        for (int server = 0; server < kServers; ++server)
            observations.observe(observation(server, cycle, started.addMSecs(server)));
        observations.cycleEnded(started, started.addSecs(20));
        observations.observationsComplete();
        if (cycle > 0)  // the first cycle sees every server for the first time
            rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (!reports.isEmpty()) {
        std::printf("the history could not be written: %s\n", qPrintable(reports.join(QLatin1Char('\n'))));
        return 2;
    }
    const double ms = benchsupport::median(rounds);
    const bool met = ms < kGoalMs;
    std::printf("Recording a cycle of %d servers (%d changing) in %s, median of %d cycles: %.3f ms, goal < %.0f ms: "
                "%s\n",
                kServers, kChangingServers, qPrintable(file), kCycles, ms, kGoalMs, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
