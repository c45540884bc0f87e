// The cost of the health section: the status probe with it against the same probe without it
// (HealthChecks=0, the RAID and backup command alone), one after the other against one fixture
// server whose namespace has a health of its own. Goal: at most 1.1 times the older command's
// time, the medians of the same run.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "remote/CaptureFile.h"
#include "remote/ClientFactory.h"
#include "remote/ProbeWait.h"
#include "remote/ProgramSettings.h"
#include "remote/Session.h"
#include "support/BenchSupport.h"
#include "support/SshServers.h"

using namespace quorrin;

namespace {

constexpr int kRounds = 21;
constexpr double kGoal = 1.1;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString missing = testsupport::SshServers::missingRequirement();
    if (!missing.isEmpty()) {
        std::printf("cannot run: %s\n", qPrintable(missing));
        return 1;
    }
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    testsupport::SshServers servers;
    if (servers.start(testsupport::serverWithHealth()) < 0) {
        std::printf("cannot start the fixture server: %s\n", qPrintable(servers.errorString()));
        return 1;
    }
    const auto time = [&](bool health) {
        remote::ProgramSettings programs;
        programs.healthChecks = health;
        const std::unique_ptr<remote::Client> client = remote::makeClient(programs);
        remote::Session session;
        QElapsedTimer timer;
        timer.start();
        const remote::ProbeRunEnd end = remote::runProbe(*client, session, remote::Probe::Status,
                                                         servers.server(0).credentials(),
                                                         remote::captureFile(remote::Probe::Status), 30);
        return end.captured ? double(timer.nsecsElapsed()) / 1e6 : -1.0;
    };
    time(true);  // the first login warms the server's caches
    std::vector<double> older;
    std::vector<double> withHealth;
    for (int round = 0; round < kRounds; ++round) {
        // Each first every other round, so that neither gains from following the other.
        const bool healthFirst = round % 2 == 1;
        const double first = time(healthFirst);
        const double second = time(!healthFirst);
        const double a = healthFirst ? second : first;
        const double b = healthFirst ? first : second;
        if (a < 0 || b < 0) {
            std::printf("a probe got no answer\n");
            return 1;
        }
        older.push_back(a);
        withHealth.push_back(b);
    }
    const double base = benchsupport::median(older);
    const double health = benchsupport::median(withHealth);
    const bool met = health <= kGoal * base;
    std::printf("Status probe, median of %d rounds: without the health section %.1f ms, with it %.1f ms: %.3f x, "
                "goal <= %.1f x: %s\n",
                kRounds, base, health, health / base, kGoal, met ? "met" : "MISSED");
    benchsupport::printFigure(
        QStringLiteral("status probe with the health section / without it"),
        QStringLiteral("%1 (%2 ms / %3 ms)").arg(health / base, 0, 'f', 3).arg(health, 0, 'f', 1).arg(base, 0, 'f', 1),
        QStringLiteral("<= %1").arg(kGoal, 0, 'f', 1), met);
    return met ? 0 : 1;
}
