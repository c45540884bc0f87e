// Peak memory of the real quorrin-monitor when one server answers with far more than any status:
// a 100 MB or an endless backup report, a 100 MB or an endless RAID status (against an accepted
// baseline, and without one, so that the baseline prompt stands open with the text). Each run
// starts one real SSH server (root and unshare needed) and the monitor on the offscreen platform
// in a folder of its own; once the monitor has gone idle after its first cycle, its peak resident
// set (VmHWM of /proc/<pid>/status) is read. For comparison the same with a server that answers
// as servers do. Goal: within a few times the 1 MiB cap above the ordinary answer's peak.
//
// Run: bench_longanswer

#include "remote/CaptureCap.h"
#include "support/BenchSupport.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <optional>

using namespace quorrin;
using testsupport::FloodAt;
using testsupport::SshServerSetup;

namespace {

struct Scenario {
    const char* name;
    FloodAt floodAt;
    qint64 bytes;  // -1: without end
    bool baseline;
};

using Run = benchsupport::IdleMonitor;

std::optional<Run> runMonitor(const Scenario& scenario, QString* why)
{
    testsupport::SshServers servers;  // HOME and PuTTY's host keys for the monitor too
    SshServerSetup setup;
    setup.floodAt = scenario.floodAt;
    setup.floodBytes = scenario.bytes;
    if (servers.start(setup) < 0) {
        *why = servers.errorString();
        return std::nullopt;
    }
    testsupport::TestStore store;
    const testsupport::SshServer& server = servers.server(0);
    store.addServer(QStringLiteral("floods"), QStringLiteral("127.0.0.1"), server.portText(), server.setup.password,
                    scenario.baseline ? QString::fromLatin1(testsupport::kDefaultMdstat) : QString());

    const QString config = store.path() + QStringLiteral("/config/Quorrin");
    QDir().mkpath(config);
    QFile settings(config + QStringLiteral("/RemoteServerMonitor.ini"));
    if (!settings.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write the settings file");
        return std::nullopt;
    }
    settings.write(testsupport::settingsIni(store.settings.cipher, "ProbeTimeLimit=0\nDesktopNotifications=0\n"));
    settings.close();
    settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), store.path() + QStringLiteral("/config"));
    return benchsupport::runMonitorUntilIdle(QStringLiteral(QUORRIN_MONITOR_PROGRAM), store.path(), environment, 300000,
                                             why);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const QString missing = testsupport::SshServers::missingRequirement(); !missing.isEmpty()) {
        std::fprintf(stderr, "SKIP: %s\n", qPrintable(missing));
        return 0;
    }
    const Scenario scenarios[] = {
        {"ordinary answer", FloodAt::Nowhere, 0, true},
        {"100 MB backup report", FloodAt::BackupSuccess, 100000000, true},
        {"endless backup report", FloodAt::BackupSuccess, -1, true},
        {"100 MB RAID status, baseline", FloodAt::Mdstat, 100000000, true},
        {"endless RAID status, baseline", FloodAt::Mdstat, -1, true},
        // A RAID status cut at the cap is never offered as a baseline: no prompt opens.
        {"endless RAID status, no baseline", FloodAt::Mdstat, -1, false},
    };
    std::printf("quorrin-monitor (offscreen), peak resident memory (VmHWM) once idle after its first cycle,\n"
                "one server, capture cap %lld KiB:\n",
                static_cast<long long>(remote::kCaptureCap / 1024));
    qint64 ordinary = -1;
    qint64 largest = 0;
    for (const Scenario& scenario : scenarios) {
        QString why;
        const std::optional<Run> run = runMonitor(scenario, &why);
        if (!run) {
            std::fprintf(stderr, "%s: %s\n", scenario.name, qPrintable(why));
            return 1;
        }
        if (ordinary < 0)
            ordinary = run->peakKiB;
        largest = std::max(largest, run->peakKiB - ordinary);
        std::printf("  %-34s %7.1f MiB peak (%+6.1f MiB), idle %.1f s after start\n", scenario.name,
                    double(run->peakKiB) / 1024, double(run->peakKiB - ordinary) / 1024, run->idleAfterMs / 1000);
        std::fflush(stdout);
    }
    std::printf("goal: each within a few MiB (a few times the cap) of the ordinary answer\n");
    const qint64 capKiB = remote::kCaptureCap / 1024;
    benchsupport::printFigure(QStringLiteral("peak memory of the longest answer beyond the ordinary one"),
                              QStringLiteral("%1 MiB").arg(double(largest) / 1024, 0, 'f', 1),
                              QStringLiteral("<= 8 x the cap (%1 MiB)").arg(8 * capKiB / 1024), largest <= 8 * capKiB);
    return 0;
}
