// Overhead of the check cycle over the SSH client itself: one full check cycle of the monitor
// window over 20 fixture servers (real sshd, real plink), timed in the same run as a sequential
// loop of the bare plink with the same arguments against the same servers. The cycle should take
// at most 3 % longer than the loop.
//
// Rounds alternate cycle and loop so that drift of the machine hits both alike; the figures are
// medians. Needs root and unshare (the fixture's servers). Run: bench_cycleoverhead [servers] [rounds]

#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "support/BenchFixture.h"
#include "support/BenchSupport.h"
#include "support/RealProbeStarter.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorrin;
using benchsupport::median;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    if (!benchsupport::serversCanRun())
        return 0;
    testsupport::SshServers ssh;
    if (!benchsupport::startServers(ssh, QList<testsupport::SshServerSetup>(count, testsupport::SshServerSetup())))
        return 1;
    testsupport::TestStore store;
    benchsupport::storeEveryServer(store, ssh, count);

    testsupport::RealProbeStarter starter(store.settings.programs);
    monitor::Main window(store.settings, starter, benchsupport::windowOptions(store));
    window.show();
    // Showing the window activates it: the rows are built and the first cycle runs (warm-up).
    benchsupport::waitForFirstCycle(window, count);

    auto allOnline = [&] {
        for (int row = 1; row <= count; ++row)
            if (window.grid().textMatrix(row, monitor::Column::Status) != monitor::cell::kOnline
                || window.grid().textMatrix(row, monitor::Column::Raid) != monitor::cell::kClean)
                return false;
        return true;
    };

    const auto cycleOk = [&] {
        if (allOnline())
            return true;
        std::fprintf(stderr, "a server did not answer the cycle\n");
        return false;
    };
    const auto bareLoop = [&] { return benchsupport::bareLoop(ssh, count, store.settings.programs); };
    std::vector<double> cycles;
    std::vector<double> loops;
    if (!benchsupport::alternateRounds(rounds, window, cycleOk, bareLoop, &cycles, &loops))
        return 1;

    std::printf("%d fixture servers, %d rounds (cycle and loop alternating)\n", count, rounds);
    std::printf("%-34s", "check cycle (RefreshBut_Click) ms:");
    for (double ms : cycles)
        std::printf(" %8.1f", ms);
    std::printf("\n%-34s", "bare plink loop ms:");
    for (double ms : loops)
        std::printf(" %8.1f", ms);
    const double cycle = median(cycles);
    const double loop = median(loops);
    std::printf("\n\nmedian cycle %.1f ms (%.1f ms per server), median loop %.1f ms (%.1f ms per server)\n", cycle,
                cycle / count, loop, loop / count);
    std::printf("cycle / loop = %.3f (goal: at most 1.03)\n", cycle / loop);
    benchsupport::printFigure(
        QStringLiteral("cycle over %1 servers / bare plink loop").arg(count),
        QStringLiteral("%1 (%2 ms / %3 ms)").arg(cycle / loop, 0, 'f', 3).arg(cycle, 0, 'f', 0).arg(loop, 0, 'f', 0),
        QStringLiteral("<= 1.03"), cycle / loop <= 1.03);
    std::fflush(stdout);
    return 0;
}
