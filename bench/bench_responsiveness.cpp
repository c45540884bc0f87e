// Responsiveness of the window while a probe runs: the largest delay of a 10 ms timer in the event
// loop while a probe run (the status probe, with its password channel, as the check cycle starts
// it through the programs' probe starter) runs a plink that hangs, because its server takes the connection and never
// says a word. Goal: under 10 ms.
//
// For comparison the same timer is measured in a plain event loop with no probe running: that is
// what this machine's scheduler gives any program. Run: bench_responsiveness [seconds]

#include "remote/CaptureFile.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ClientProbeStarter.h"
#include "remote/ProbeWait.h"
#include "remote/ProcessRunner.h"
#include "remote/Session.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace quorrin;

namespace {

constexpr int kIntervalMs = 10;

struct Delays {
    std::vector<double> ms;  // lateness of each tick past its 10 ms
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double percentile(double p) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
    }
};

// Measures the 10 ms timer for as long as `during` runs; `during` must return after `ms`.
Delays measure(const std::function<void()>& during)
{
    Delays delays;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kIntervalMs);
    qint64 last = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        delays.ms.push_back(std::max(0.0, double(now - last) / 1e6 - kIntervalMs));
        last = now;
    });
    clock.start();
    tick.start();
    during();
    tick.stop();
    return delays;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (QStandardPaths::findExecutable(QStringLiteral("plink")).isEmpty()) {
        std::printf("SKIPPED: plink (putty-tools) is not on PATH\n");
        return 0;
    }

    // plink keeps its random seed under HOME: a folder of this run, so nothing outside changes.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "no working directory\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("PUTTYDIR", QFile::encodeName(dir.path() + QStringLiteral("/.putty")));

    quint16 port = 0;
    const int listener = benchsupport::silentListener(&port, 8);
    if (listener < 0) {
        std::fprintf(stderr, "no listening socket\n");
        return 1;
    }

    const Delays idle = measure([&] {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    });

    QElapsedTimer waited;
    const std::unique_ptr<remote::Client> client = remote::makeClient(remote::ProgramSettings{});
    remote::Session session;
    remote::ClientProbeStarter starter(*client, session);
    const Delays probing = measure([&] {
        remote::ProbeRequest request;
        request.credentials = store::LoginCredentials{QStringLiteral("127.0.0.1"), QString::number(port),
                                                      QStringLiteral("Bench-Password-1")};
        request.captureFile = remote::captureFile(remote::Probe::Status);
        waited.start();
        const std::unique_ptr<remote::StartedProbe> probe = starter.start(request);
        QEventLoop loop;
        QObject::connect(probe.get(), &remote::StartedProbe::finished, &loop, &QEventLoop::quit);
        // Skip after the measured time: the wait ends with the client. A coarse timer (Qt's
        // choice for a single shot of seconds) may fire up to 5 % early.
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, probe.get(), [&probe] { probe->skip(); });
        if (!probe->isFinished())
            loop.exec();
    });
    const double waitedMs = double(waited.nsecsElapsed()) / 1e6;
    ::close(listener);
    QFile::remove(remote::captureFile(remote::Probe::Status));

    if (waitedMs < seconds * 1000 - 50) {
        std::fprintf(stderr, "the probe ended after %.0f ms by itself: its client did not hang\n", waitedMs);
        return 1;
    }
    std::printf("10 ms timer, %d s each:\n", seconds);
    std::printf("  plain event loop, no probe:      %5zu ticks, delay p99 %.2f ms, largest %.2f ms\n", idle.ms.size(),
                idle.percentile(0.99), idle.worst());
    std::printf("  a ProbeRun with a hanging plink: %5zu ticks, delay p99 %.2f ms, largest %.2f ms\n",
                probing.ms.size(), probing.percentile(0.99), probing.worst());
    std::printf("goal: largest delay under 10 ms while the probe waits\n");
    benchsupport::printFigure(QStringLiteral("largest delay of a 10 ms timer while a plink hangs, %1 s").arg(seconds),
                              QStringLiteral("%1 ms (p99 %2 ms; no probe: %3 ms)")
                                  .arg(probing.worst(), 0, 'f', 2)
                                  .arg(probing.percentile(0.99), 0, 'f', 2)
                                  .arg(idle.worst(), 0, 'f', 2),
                              QStringLiteral("< 10 ms"), probing.worst() < 10);
    std::fflush(stdout);
    return 0;
}
