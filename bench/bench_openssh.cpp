// Probes with OpenSSH's ssh (SshClient=openssh) beside the bare plink loop, in the same run, over
// the same fixture servers (real sshd), rounds alternating:
//
//   reuse       the second and later cycles over the servers one by one, over kept connections:
//               the cycle divided by the bare plink loop (goal at most 0.2)
//   concurrent  the same with every probe of the cycle at once (ConcurrentProbes = servers)
//   first       the first cycle with ssh (no connection kept yet) divided by the same cycle with
//               plink (goal 1 +/- 0.05); once more with "KexAlgorithms ^curve25519-sha256" in
//               ~/.ssh/config, the key exchange that plink uses
//
// The cycle is the probes' own (remote::ProbeRun, as the check cycle runs them), without the
// window. Needs root, unshare and ssh (the fixture's servers).
// Run: bench_openssh [rounds] [servers]

#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ControlConnections.h"
#include "remote/ProbeRun.h"
#include "remote/ProbeWait.h"
#include "remote/Session.h"
#include "support/BenchSupport.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace quorrin;
using benchsupport::median;

namespace {

remote::ProgramSettings sshPrograms()
{
    remote::ProgramSettings programs;
    programs.sshClient = remote::SshClient::OpenSsh;
    programs.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
    return programs;
}

// One cycle over every server, one probe after the other; false when one did not answer.
bool cycleOneByOne(const testsupport::SshServers& ssh, const remote::Client& client, remote::Session& session)
{
    bool answered = true;
    for (int index = 0; index < ssh.count(); ++index) {
        const remote::ProbeRunEnd end = remote::runProbe(
            client, session, remote::Probe::Status, ssh.server(index).credentials(), QStringLiteral("~mirl.tmp"), 60);
        answered = answered && end.outcome.kind == remote::ProbeOutcome::Answered;
    }
    return answered;
}

// One cycle with every probe at once, each with a capture of its own.
bool cycleAtOnce(const testsupport::SshServers& ssh, const remote::Client& client, remote::Session& session)
{
    std::vector<std::unique_ptr<remote::ProbeRun>> runs;
    QEventLoop wait;
    int left = ssh.count();
    for (int index = 0; index < ssh.count(); ++index) {
        runs.push_back(std::make_unique<remote::ProbeRun>(client, session));
        QObject::connect(runs.back().get(), &remote::ProbeRun::finished, &wait, [&] {
            if (--left == 0)
                wait.quit();
        });
        runs.back()->start(remote::Probe::Status, ssh.server(index).credentials(),
                           QStringLiteral("~mirl-%1.tmp").arg(index), 60);
    }
    if (left > 0)
        wait.exec();
    bool answered = true;
    for (const auto& run : runs)
        answered = answered && run->outcome().kind == remote::ProbeOutcome::Answered;
    return answered;
}

double bareLoopMs(const testsupport::SshServers& ssh)
{
    QElapsedTimer clock;
    clock.start();
    const remote::ProgramSettings plink;
    for (int index = 0; index < ssh.count(); ++index)
        benchsupport::bareProbe(ssh.server(index), plink);
    return double(clock.nsecsElapsed()) / 1e6;
}

template<typename Cycle> double timedMs(Cycle cycle, bool* answered)
{
    QElapsedTimer clock;
    clock.start();
    *answered = cycle() && *answered;
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int servers = argc > 2 ? std::atoi(argv[2]) : 20;
    if (const QString missing = testsupport::SshServers::missingRequirement(); !missing.isEmpty()) {
        std::printf("SKIP  %s\n", qPrintable(missing));
        return 0;
    }
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    testsupport::SshServers ssh;
    if (!ssh.start(QList<testsupport::SshServerSetup>(servers))) {
        std::fprintf(stderr, "servers: %s\n", qPrintable(ssh.errorString()));
        return 1;
    }
    testsupport::OpenSshHome home(ssh);
    if (!home.isValid() || !home.knowAllServers()) {
        std::fprintf(stderr, "ssh home: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    const std::unique_ptr<remote::Client> openSsh = remote::makeClient(sshPrograms());
    const std::unique_ptr<remote::Client> plinkPrograms = remote::makeClient(remote::ProgramSettings());
    remote::Session session;
    bool answered = true;
    // Warm-up: every server answers both clients once, and ssh's configuration is known.
    answered = cycleOneByOne(ssh, *plinkPrograms, session) && cycleOneByOne(ssh, *openSsh, session);

    std::vector<double> reuse, reuseLoop, atOnce, atOnceLoop, first, firstPlink, firstClassic;
    for (int round = 0; round < rounds; ++round) {
        reuseLoop.push_back(bareLoopMs(ssh));
        reuse.push_back(timedMs([&] { return cycleOneByOne(ssh, *openSsh, session); }, &answered));
        atOnceLoop.push_back(bareLoopMs(ssh));
        atOnce.push_back(timedMs([&] { return cycleAtOnce(ssh, *openSsh, session); }, &answered));
        remote::endKeptConnections(*openSsh, session);
        first.push_back(timedMs([&] { return cycleOneByOne(ssh, *openSsh, session); }, &answered));
        firstPlink.push_back(timedMs([&] { return cycleOneByOne(ssh, *plinkPrograms, session); }, &answered));
        // ssh's own default key exchange (sntrup761x25519, resistant to quantum computers) costs
        // most of the difference: the same first cycle with curve25519 first, as plink uses it.
        remote::endKeptConnections(*openSsh, session);
        home.writeSshFile(QStringLiteral("config"), "KexAlgorithms ^curve25519-sha256\n");
        firstClassic.push_back(timedMs([&] { return cycleOneByOne(ssh, *openSsh, session); }, &answered));
        home.writeSshFile(QStringLiteral("config"), QByteArray());
    }
    remote::endKeptConnections(*openSsh, session);
    if (!answered) {
        std::fprintf(stderr, "a probe did not answer\n");
        return 1;
    }
    std::printf("%d servers, %d rounds (medians, ms)\n", servers, rounds);
    std::printf("reuse, one by one:   ssh %8.1f  bare plink loop %8.1f  ratio %.3f (goal at most 0.2)\n", median(reuse),
                median(reuseLoop), median(reuse) / median(reuseLoop));
    std::printf("reuse, all at once:  ssh %8.1f  bare plink loop %8.1f  ratio %.3f\n", median(atOnce),
                median(atOnceLoop), median(atOnce) / median(atOnceLoop));
    std::printf("first cycle:         ssh %8.1f  plink cycle     %8.1f  ratio %.3f (goal 1 +/- 0.05)\n", median(first),
                median(firstPlink), median(first) / median(firstPlink));
    std::printf("first cycle, curve25519 first in ~/.ssh/config: ssh %8.1f  ratio %.3f\n", median(firstClassic),
                median(firstClassic) / median(firstPlink));
    return 0;
}
