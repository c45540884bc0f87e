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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <optional>

using namespace quorrin;
using benchsupport::cpuTicks;
using benchsupport::statusKiB;
using testsupport::FloodAt;
using testsupport::SshServerSetup;

namespace {

struct Scenario {
    const char* name;
    FloodAt floodAt;
    qint64 bytes;  // -1: without end
    bool baseline;
};

struct Run {
    qint64 peakKiB = -1;
    double idleAfterMs = 0;
};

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

    QProcess monitor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), store.path() + QStringLiteral("/config"));
    monitor.setProcessEnvironment(environment);
    monitor.setWorkingDirectory(store.path());
    monitor.setStandardInputFile(QProcess::nullDevice());
    monitor.setStandardOutputFile(QProcess::nullDevice());
    monitor.setStandardErrorFile(QProcess::nullDevice());
    monitor.start(QStringLiteral(QUORRIN_MONITOR_PROGRAM), {});
    if (!monitor.waitForStarted(10000)) {
        *why = QStringLiteral("quorrin-monitor cannot be started");
        return std::nullopt;
    }
    const qint64 pid = monitor.processId();

    // Idle: no CPU time used for a whole second, and no capture file left (the probe is over;
    // a baseline prompt may stand open).
    QElapsedTimer clock;
    clock.start();
    qint64 lastTicks = -1;
    int quietSamples = 0;
    Run run;
    while (quietSamples < 5 && clock.elapsed() < 300000 && monitor.state() == QProcess::Running) {
        QThread::msleep(200);
        const qint64 ticks = cpuTicks(pid);
        const bool captureLeft = QFile::exists(store.path() + QStringLiteral("/~mirl.tmp"));
        quietSamples = (ticks == lastTicks && !captureLeft) ? quietSamples + 1 : 0;
        lastTicks = ticks;
    }
    run.idleAfterMs = double(clock.elapsed());
    run.peakKiB = statusKiB(pid, "VmHWM:").value_or(-1);
    const bool stillRunning = monitor.state() == QProcess::Running;
    monitor.terminate();
    if (!monitor.waitForFinished(10000)) {
        monitor.kill();
        monitor.waitForFinished(10000);
    }
    if (!stillRunning || run.peakKiB < 0) {
        *why = QStringLiteral("the monitor ended before it went idle");
        return std::nullopt;
    }
    return run;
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
        {"endless RAID status, prompt open", FloodAt::Mdstat, -1, false},
    };
    std::printf("quorrin-monitor (offscreen), peak resident memory (VmHWM) once idle after its first cycle,\n"
                "one server, capture cap %lld KiB:\n",
                static_cast<long long>(remote::kCaptureCap / 1024));
    qint64 ordinary = -1;
    for (const Scenario& scenario : scenarios) {
        QString why;
        const std::optional<Run> run = runMonitor(scenario, &why);
        if (!run) {
            std::fprintf(stderr, "%s: %s\n", scenario.name, qPrintable(why));
            return 1;
        }
        if (ordinary < 0)
            ordinary = run->peakKiB;
        std::printf("  %-34s %7.1f MiB peak (%+6.1f MiB), idle %.1f s after start\n", scenario.name,
                    double(run->peakKiB) / 1024, double(run->peakKiB - ordinary) / 1024, run->idleAfterMs / 1000);
        std::fflush(stdout);
    }
    std::printf("goal: each within a few MiB (a few times the cap) of the ordinary answer\n");
    return 0;
}
