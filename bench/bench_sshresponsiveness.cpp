// Responsiveness of the window's thread while the SSH client's slow steps run: the largest delay
// of a 10 ms timer in the event loop
// - with SshClient=openssh and a `Match exec "sleep 2"` line in the user's ssh configuration, so
//   that ssh's own reading of it ("ssh -G", and the probe's ssh) takes 2 s each, through a whole
//   status probe of a server;
// - while the kept connection of a hung server is ended after the time limit ("-O exit", TERM,
//   KILL), from the probe's start until the connection has gone;
// - at the start of a cycle of 64 probes at once (64 plink probes of a server that never answers,
//   started in one go as the cycle starts them), until they have ended by the time limit.
// Goal: under 20 ms in each. Needs root for the fixture's servers (as the tests).
// Run: bench_sshresponsiveness

#include "remote/CaptureFolder.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ProbeRun.h"
#include "remote/Session.h"
#include "support/BenchSupport.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace quorrin;

namespace {

constexpr int kIntervalMs = 10;
constexpr double kGoalMs = 20;

// Runs the event loop until done() says so (or 60 s pass), with a 10 ms timer whose largest
// lateness is returned; begin() runs from the loop's first turn.
double worstDelayMs(const std::function<void()>& begin, const std::function<bool()>& done)
{
    QEventLoop loop;
    QElapsedTimer since;
    double worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kIntervalMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        worst = std::max(worst, double(since.nsecsElapsed()) / 1e6 - kIntervalMs);
        since.restart();
        if (done())
            loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        since.start();
        tick.start();
        begin();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return worst;
}

bool report(const char* what, double worst, bool ran)
{
    std::printf("%-52s %8.1f ms  (goal under %.0f ms)%s\n", what, worst, kGoalMs, ran ? "" : "  DID NOT RUN AS MEANT");
    benchsupport::printFigure(QString::fromUtf8(what).simplified(),
                              ran ? QStringLiteral("%1 ms").arg(worst, 0, 'f', 1)
                                  : QStringLiteral("did not run as meant"),
                              QStringLiteral("< %1 ms").arg(kGoalMs, 0, 'f', 0), ran && worst < kGoalMs);
    return ran;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (const QString missing = testsupport::SshServers::missingRequirement(); !missing.isEmpty()) {
        std::printf("SKIP  %s\n", qPrintable(missing));
        return 0;
    }
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    testsupport::SshServerSetup hung;
    hung.hangAt = testsupport::HangAt::BackupReport;
    benchsupport::OpenSshBench fixture;
    if (!fixture.start({testsupport::SshServerSetup(), hung}))
        return 1;
    testsupport::SshServers& ssh = fixture.ssh();
    testsupport::OpenSshHome& home = fixture.home();
    remote::ProgramSettings sshPrograms;
    sshPrograms.sshClient = remote::SshClient::OpenSsh;
    sshPrograms.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
    const std::unique_ptr<remote::Client> openSsh = remote::makeClient(sshPrograms);
    bool allRan = true;

    // ssh's configuration takes 2 s to read, each time ssh reads it.
    {
        home.writeSshFile(QStringLiteral("config"), "Match exec \"sleep 2\"\n");
        remote::Session session;
        remote::ProbeRun run(*openSsh, session);
        const double worst = worstDelayMs(
            [&] { run.start(remote::Probe::Status, ssh.server(0).credentials(), QStringLiteral("~mirl.tmp"), 30); },
            [&] { return run.isFinished(); });
        allRan = report("Match exec \"sleep 2\": one status probe", worst,
                        run.outcome().kind == remote::ProbeOutcome::Answered && run.elapsedMs() >= 4000)
            && allRan;
        home.writeSshFile(QStringLiteral("config"), QByteArray());
        home.endKeptConnections();
    }

    // The hung server's kept connection is ended after the time limit.
    {
        remote::Session session;
        remote::ProbeRun run(*openSsh, session);
        const double worst = worstDelayMs(
            [&] { run.start(remote::Probe::Status, ssh.server(1).credentials(), QStringLiteral("~mirl.tmp"), 2); },
            [&] { return run.isFinished() && !session.endingConnections(); });
        allRan = report("hung server: time limit and the connection's end", worst,
                        run.outcome().kind == remote::ProbeOutcome::TimedOut && !run.login().controlPath.isEmpty())
            && allRan;
    }

    // 64 probes at once, as a cycle with ConcurrentProbes=64 starts them.
    {
        quint16 port = 0;
        const int listener = benchsupport::silentListener(&port, 128);
        if (listener < 0) {
            std::fprintf(stderr, "no listening socket\n");
            return 1;
        }
        const std::unique_ptr<remote::Client> plink = remote::makeClient(remote::ProgramSettings());
        remote::Session session;
        const std::unique_ptr<remote::CaptureFolder> folder = remote::CaptureFolder::make();
        std::vector<std::unique_ptr<remote::ProbeRun>> runs;
        double startMs = 0;
        const double worst = worstDelayMs(
            [&] {
                QElapsedTimer startClock;
                startClock.start();
                for (int row = 1; row <= 64; ++row) {
                    runs.push_back(std::make_unique<remote::ProbeRun>(*plink, session));
                    runs.back()->start(
                        remote::Probe::Status,
                        {QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("Bench-Password-1")},
                        folder->captureFile(row), 2);
                }
                startMs = double(startClock.nsecsElapsed()) / 1e6;
            },
            [&] {
                return runs.size() == 64
                    && std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->isFinished(); });
            });
        const bool timedOut = std::all_of(runs.begin(), runs.end(), [](const auto& run) {
            return run->outcome().kind == remote::ProbeOutcome::TimedOut;
        });
        ::close(listener);
        allRan = report("64 probes at once: start to end", worst, runs.size() == 64 && timedOut) && allRan;
        std::printf("  (of which starting the 64 runs took %.1f ms in one turn of the loop)\n", startMs);
    }
    return allRan ? 0 : 1;
}
