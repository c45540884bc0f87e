// A check cycle with hanging servers under the probe time limit: 20 fixture servers (real sshd,
// real plink), 2 of which log the client in and then never answer, with ProbeTimeLimit 3 s. The
// cycle should take about 2 x 3 s plus the 18 normal probes; it is timed beside a sequential
// loop of the bare plink over the 18 answering servers, in the same run.
//
// Rounds alternate cycle and loop; the figures are medians. Needs root and unshare (the
// fixture's servers). Run: bench_timelimit [servers] [hanging] [limit seconds] [rounds]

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
    const int count = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    const int hanging = argc > 2 ? std::clamp(atoi(argv[2]), 0, count - 1) : 2;
    const int limit = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 3;

    if (!benchsupport::serversCanRun())
        return 0;
    std::vector<bool> hangs;
    const QList<testsupport::SshServerSetup> setups = benchsupport::setupsWithHanging(count, hanging, &hangs);
    testsupport::SshServers ssh;
    if (!benchsupport::startServers(ssh, setups))
        return 1;
    testsupport::TestStore store;
    store.settings.probeTimeLimit = limit;
    benchsupport::storeEveryServer(store, ssh, count);

    testsupport::RealProbeStarter starter(store.settings.programs);
    monitor::Main window(store.settings, starter, benchsupport::windowOptions(store));
    window.show();
    // Showing the window activates it: the rows are built and the first cycle runs (warm-up).
    benchsupport::waitForFirstCycle(window, count);

    const auto cycleOk = [&] {
        if (benchsupport::statusesAsExpected(window, hangs))
            return true;
        std::fprintf(stderr, "a server's status is not what it should be after the cycle\n");
        return false;
    };
    const auto bareLoop = [&] { return benchsupport::bareLoop(ssh, count, store.settings.programs, hangs); };
    std::vector<double> cycles;
    std::vector<double> loops;
    if (!benchsupport::alternateRounds(rounds, window, cycleOk, bareLoop, &cycles, &loops))
        return 1;

    const double cycle = median(cycles);
    const double loop = median(loops);
    const double expected = hanging * limit * 1000.0 + loop;
    std::printf("%d fixture servers, %d of them hanging, ProbeTimeLimit %d s, %d rounds (alternating)\n", count,
                hanging, limit, rounds);
    std::printf("%-44s", "check cycle (RefreshBut_Click) ms:");
    for (double ms : cycles)
        std::printf(" %8.1f", ms);
    std::printf("\n%-44s", "bare plink loop over the answering ones ms:");
    for (double ms : loops)
        std::printf(" %8.1f", ms);
    std::printf("\n\nmedian cycle %.1f ms; median loop over %d answering servers %.1f ms\n", cycle, count - hanging,
                loop);
    std::printf("expected %d x %d s + loop = %.1f ms; cycle - expected = %+.1f ms (%+.1f %%)\n", hanging, limit,
                expected, cycle - expected, (cycle - expected) / expected * 100.0);
    // "About" the expected time: within 5 % of it.
    benchsupport::printFigure(QStringLiteral("cycle with %1 of %2 servers hanging, limit %3 s / (%1 x limit + loop)")
                                  .arg(hanging)
                                  .arg(count)
                                  .arg(limit),
                              QStringLiteral("%1 (%2 ms / %3 ms)")
                                  .arg(cycle / expected, 0, 'f', 3)
                                  .arg(cycle, 0, 'f', 0)
                                  .arg(expected, 0, 'f', 0),
                              QStringLiteral("1 +/- 0.05"), std::abs(cycle / expected - 1) <= 0.05);
    std::fflush(stdout);
    return 0;
}
