// The check cycle with its probes side by side (ConcurrentProbes) beside the one-by-one cycle,
// in the same run, over the same fixture servers (real sshd, real plink), rounds alternating:
//
//   fast     20 servers, 20 at once: the cycle divided by the slowest single probe of that cycle
//            (goal at most 1.5)
//   many     200 servers, 32 at once: the cycle divided by the median single probe (goal at most
//            10); the median of the probes in the concurrent cycle, and the one-by-one cycle's
//            time per server (probes without contention)
//   hanging  20 servers of which 2 log in and never answer, ProbeTimeLimit 3 s, 20 at once:
//            about 3 s plus one probe
//
// A probe's time is the concurrent cycle's own figure for it, from its start to its client's
// end. Needs root and unshare (the fixture's servers).
// Run: bench_concurrentcycle [fast|many|hanging|all] [rounds] [servers] [at once]

#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "support/BenchFixture.h"
#include "support/BenchSupport.h"
#include "support/RealProbeStarter.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace quorrin;
using benchsupport::median;

namespace {

// The numbers of one run. Which figure is judged follows from them and not from the name: no
// hanging server and at most 20 servers compares the cycle with its slowest probe, no hanging
// server and more than 20 with its median probe, and a hanging server with the limit plus one
// probe.
struct Scenario {
    const char* name;
    int servers;
    int atOnce;
    int hanging;
    int limitSeconds;
};

// One timed cycle. The two probe figures stay 0 for a one-by-one cycle, of which only cycleMs is
// read later.
struct Round {
    double cycleMs = 0;
    double slowestProbeMs = 0;
    double medianProbeMs = 0;
};

void printRow(const char* label, const std::vector<double>& values, int decimals = 1)
{
    std::printf("%-40s", label);
    for (double value : values)
        std::printf(" %9.*f", decimals, value);
    std::printf("\n");
}

// Returns 1 when the servers do not start or a status is wrong after a cycle. A missed goal is
// only printed and still returns 0.
int run(const Scenario& scenario, int rounds)
{
    const int count = scenario.servers;
    std::vector<bool> hangs;
    // Also fills hangs, by which each cycle's statuses are checked later.
    const QList<testsupport::SshServerSetup> setups = benchsupport::setupsWithHanging(count, scenario.hanging, &hangs);
    testsupport::SshServers ssh;
    QElapsedTimer starting;
    starting.start();
    if (!ssh.start(setups)) {
        std::fprintf(stderr, "%s: the %d servers did not start: %s\n", scenario.name, count,
                     qPrintable(ssh.errorString()));
        return 1;
    }
    const double startSeconds = double(starting.elapsed()) / 1000.0;
    testsupport::TestStore store;
    // Set before the window is built, so that the warm-up cycle already runs under the scenario's
    // limit.
    store.settings.probeTimeLimit = scenario.limitSeconds;
    benchsupport::storeEveryServer(store, ssh, count);

    store.settings.concurrentProbes = scenario.atOnce;
    // Declared before the window, as are the store and the servers: locals are destroyed in
    // reverse order, so the window goes first and the things it works with outlive it.
    testsupport::RealProbeStarter starter(store.settings.programs);
    monitor::Main window(store.settings, starter, benchsupport::windowOptions(store));
    // Stopped so that the measured cycles are the ones this bench starts itself.
    window.timer()->stop();
    window.show();
    // Showing the window activates it: the rows are built and a first cycle runs (warm-up).
    benchsupport::waitForFirstCycle(window, count);

    auto asExpected = [&] { return benchsupport::statusesAsExpected(window, hangs); };
    // Runs and times one cycle, then tells whether every server shows the status it should. The
    // clock is read before the statuses are compared, so the check adds nothing to the figure.
    auto cycle = [&](int atOnce, Round& round) {
        // This assignment alone switches between the two kinds of cycle. It counts on the window,
        // built earlier from the same settings, seeing the new value when the next cycle starts.
        store.settings.concurrentProbes = atOnce;
        QElapsedTimer timer;
        timer.start();
        benchsupport::runCycle(window);
        round.cycleMs = double(timer.nsecsElapsed()) / 1e6;
        if (atOnce > 1) {
            std::vector<double> probes;
            for (qint64 ms : window.cycle().lastProbeTimes())
                probes.push_back(double(ms));
            round.slowestProbeMs = probes.empty() ? 0 : *std::max_element(probes.begin(), probes.end());
            round.medianProbeMs = median(probes);
        }
        return asExpected();
    };

    std::vector<Round> oneByOne;
    std::vector<Round> sideBySide;
    for (int r = 0; r < rounds; ++r) {
        for (int half = 0; half < 2; ++half) {
            // The order flips each round, so that drift of the machine hits both kinds alike.
            // Round 0 runs concurrent then one-by-one, round 1 one-by-one then concurrent: three
            // rounds give C O O C C O.
            const bool concurrentFirst = r % 2 == 0;
            const bool concurrent = (half == 0) == concurrentFirst;
            Round round;
            // A wrong status ends the scenario without figures, since the time of a cycle whose
            // probes failed early would say nothing about speed.
            if (!cycle(concurrent ? scenario.atOnce : 1, round)) {
                std::fprintf(stderr, "%s: a server's status is not what it should be after the cycle\n", scenario.name);
                return 1;
            }
            (concurrent ? sideBySide : oneByOne).push_back(round);
        }
    }

    std::vector<double> concurrentCycles;
    std::vector<double> sequentialCycles;
    std::vector<double> slowest;
    std::vector<double> medians;
    std::vector<double> bySlowest;
    std::vector<double> byMedian;
    for (std::vector<double>* figures : {&concurrentCycles, &slowest, &medians, &bySlowest, &byMedian})
        figures->reserve(sideBySide.size());
    sequentialCycles.reserve(oneByOne.size());
    for (const Round& round : sideBySide) {
        concurrentCycles.push_back(round.cycleMs);
        slowest.push_back(round.slowestProbeMs);
        medians.push_back(round.medianProbeMs);
        // Divided within the round, so that each cycle is held against its own probes: 300 ms with
        // a slowest probe of 250 ms gives 1.2. The median is taken over these ratios, which need
        // not equal the ratio of the medians.
        bySlowest.push_back(round.cycleMs / round.slowestProbeMs);
        byMedian.push_back(round.cycleMs / round.medianProbeMs);
    }
    for (const Round& round : oneByOne)
        sequentialCycles.push_back(round.cycleMs);

    std::printf("\n== %s: %d fixture servers (started in %.1f s), %d hanging, ProbeTimeLimit %d s, %d at once, "
                "%d rounds (alternating)\n",
                scenario.name, count, startSeconds, scenario.hanging, scenario.limitSeconds, scenario.atOnce, rounds);
    printRow("one-by-one cycle ms:", sequentialCycles);
    printRow("concurrent cycle ms:", concurrentCycles);
    printRow("  its slowest probe ms:", slowest);
    printRow("  its median probe ms:", medians);
    printRow("  cycle / slowest probe:", bySlowest, 2);
    printRow("  cycle / median probe:", byMedian, 2);
    const double sequential = median(sequentialCycles);
    const double concurrent = median(concurrentCycles);
    // An average over all servers. In a scenario with hanging servers it includes the time spent
    // waiting for their limits.
    const double perServer = sequential / count;
    std::printf("medians: one-by-one %.1f ms (%.1f ms a server), concurrent %.1f ms (%.1f times faster)\n", sequential,
                perServer, concurrent, sequential / concurrent);
    std::printf("concurrent cycle / its slowest probe %.2f; / its median probe %.2f; / one-by-one time a server "
                "%.2f\n",
                median(bySlowest), median(byMedian), concurrent / perServer);
    // A server count given on the command line can change the goal that applies: "many" with 16
    // servers is judged here, by its slowest probe.
    if (scenario.hanging == 0 && scenario.servers <= 20) {
        benchsupport::printFigure(
            QStringLiteral("%1 servers at once: cycle / its slowest probe").arg(count),
            QStringLiteral("%1 (%2 ms)").arg(median(bySlowest), 0, 'f', 2).arg(concurrent, 0, 'f', 0),
            QStringLiteral("<= 1.5"), median(bySlowest) <= 1.5);
    } else if (scenario.hanging == 0) {
        benchsupport::printFigure(
            QStringLiteral("%1 servers, %2 at once: cycle / its median probe").arg(count).arg(scenario.atOnce),
            QStringLiteral("%1 (%2 ms)").arg(median(byMedian), 0, 'f', 2).arg(concurrent, 0, 'f', 0),
            QStringLiteral("<= 10"), median(byMedian) <= 10);
    }
    if (scenario.hanging > 0) {
        // The time of one answering probe, worked out from the one-by-one cycle: each hanging
        // server costs it the whole limit, and the rest is shared by the servers that answer. With
        // 20 servers, 2 hanging, a limit of 3 s and a cycle of 9600 ms, that is (9600 - 6000) / 18
        // = 200 ms.
        const double answering = (sequential - scenario.hanging * scenario.limitSeconds * 1000.0)
            / double(count - scenario.hanging);
        std::printf("limit + one probe = %d ms + %.1f ms = %.1f ms; concurrent cycle - that = %+.1f ms\n",
                    scenario.limitSeconds * 1000, answering, scenario.limitSeconds * 1000.0 + answering,
                    concurrent - (scenario.limitSeconds * 1000.0 + answering));
        // Continuing those numbers, 3000 + 200 = 3200 ms is expected and up to 3400 ms meets the
        // goal. There is no lower bound.
        const double expected = scenario.limitSeconds * 1000.0 + answering;
        // "About" the limit plus one probe: within one more probe's time of it.
        benchsupport::printFigure(
            QStringLiteral("%1 of %2 servers hanging, limit %3 s, all at once: cycle")
                .arg(scenario.hanging)
                .arg(count)
                .arg(scenario.limitSeconds),
            QStringLiteral("%1 ms (limit + one probe: %2 ms)").arg(concurrent, 0, 'f', 0).arg(expected, 0, 'f', 0),
            QStringLiteral("about limit + one probe"), concurrent <= expected + answering);
    }
    // Output to a pipe or file is buffered, so this brings out a finished scenario before the next
    // long one starts.
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is constructed, which picks the platform plugin. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* which = argc > 1 ? argv[1] : "all";
    // atoi yields 0 for text that is no number; the lower bound turns that into one round, so that
    // the medians have a value to work on.
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    if (!benchsupport::serversCanRun())
        return 0;
    std::vector<Scenario> scenarios{
        {"fast", 20, 20, 0, 60},
        {"many", 200, 32, 0, 60},
        {"hanging", 20, 20, 2, 3},
    };
    int status = 0;
    // A copy, because the arguments below may change its counts.
    for (Scenario scenario : scenarios) {
        if (std::strcmp(which, "all") != 0 && std::strcmp(which, scenario.name) != 0)
            continue;
        // At least one server must answer, or the division by the answering servers in run() would
        // be by zero: "hanging" with 1 becomes 3.
        if (argc > 3)
            scenario.servers = std::max(scenario.hanging + 1, atoi(argv[3]));
        // The lower bound is 2 because a cycle with 1 at once records no probe times, and the
        // ratios would then divide by 0.
        if (argc > 4)
            scenario.atOnce = std::clamp(atoi(argv[4]), 2, app::Settings::kMaximumConcurrentProbes);
        // A failed scenario does not keep the later ones from running, but its 1 stays in the exit
        // status.
        status |= run(scenario, rounds);
    }
    return status;
}
