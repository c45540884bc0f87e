// The time the History window takes to open on a year of history of 200 servers (one change per
// server per day, a check cycle every five minutes), against the goal of 300 ms: from the click
// to the window shown and painted, the history read, the strips and percentages worked out and
// the list of changes filled. On Qt's offscreen platform; the median of the rounds is the figure;
// the goal is for an optimised build. QUORRIN_BENCH_PARTS=1 prints the time of the read, the
// strips and the list first. Then the peak memory of this process (VmHWM: the history, the
// window and Qt, without the rest of the monitor), against the goal of 80 MiB for the whole
// monitor with the window open, which without it takes 35 to 40 MiB.

#include "history/History.h"
#include "monitor/HistoryWindow.h"

#include "support/BenchSupport.h"
#include "support/HistoryYear.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace quorrin;

namespace {

constexpr int kServers = benchsupport::kHistoryServers;
constexpr int kDays = benchsupport::kHistoryDays;
constexpr int kRounds = 7;
constexpr double kGoalMs = 300.0;
constexpr double kPeakGoalMiB = 80.0;

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("history.sqlite"));
    const QDateTime now = QDateTime::currentDateTime();
    if (!folder.isValid() || !benchsupport::writeHistoryYear(file, now)) {
        std::printf("the history file %s cannot be prepared\n", qPrintable(file));
        return 2;
    }
    history::History history({file, kDays + 1, {}});
    QStringList domains;
    for (int server = 0; server < kServers; ++server)
        domains << benchsupport::historyDomain(server);

    if (qEnvironmentVariableIsSet("QUORRIN_BENCH_PARTS")) {
        QElapsedTimer parts;
        parts.start();
        const history::Extract extract = history.read(now.addDays(-7));
        std::printf("read %.1f ms\n", double(parts.nsecsElapsed()) / 1e6);
        parts.restart();
        monitor::AvailabilityModel model;
        model.reset(domains, extract, now);
        std::printf("strips %.1f ms\n", double(parts.nsecsElapsed()) / 1e6);
        parts.restart();
        monitor::ChangeListModel list;
        list.reset(extract.changes);
        std::printf("list %.1f ms\n", double(parts.nsecsElapsed()) / 1e6);
    }
    const std::optional<qint64> before = benchsupport::statusKiB(QCoreApplication::applicationPid(), "VmRSS:");
    std::vector<double> rounds;
    qsizetype listed = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        monitor::HistoryWindow window(history);
        window.reload(domains, now);
        window.show();
        window.repaint();
        QCoreApplication::processEvents();
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
        listed = window.changes().rowCount();
    }
    const double ms = benchsupport::median(rounds);
    const bool met = ms < kGoalMs;
    std::printf("Opening the History window on %d days of %d servers (%lld changes listed), median of %d rounds: "
                "%.1f ms, goal < %.0f ms: %s\n",
                kDays, kServers, static_cast<long long>(listed), kRounds, ms, kGoalMs, met ? "met" : "MISSED");
    const std::optional<qint64> peak = benchsupport::statusKiB(QCoreApplication::applicationPid(), "VmHWM:");
    const double peakMiB = peak ? double(*peak) / 1024.0 : -1;
    const bool peakMet = peak && peakMiB < kPeakGoalMiB;
    std::printf("Peak memory of this process with the window open: %.1f MiB (%.1f MiB before it opened), "
                "goal < %.0f MiB: %s\n",
                peakMiB, before ? double(*before) / 1024.0 : -1.0, kPeakGoalMiB, peakMet ? "met" : "MISSED");
    return met && peakMet ? 0 : 1;
}
