// Probes with OpenSSH's ssh (SshClient=openssh), each scenario beside the bare ssh doing the same
// work over the same fixture servers (real sshd), in the same run, rounds alternating:
//
//   reuse       the second and later cycles over the servers one by one, over kept connections,
//               divided by a bare loop of "ssh -S <live master>" over the same servers (goal at
//               most 1.05)
//   concurrent  the same with every probe of the cycle at once (ConcurrentProbes = servers),
//               divided by "xargs -P <servers>" of the same bare commands (goal at most 1.15)
//   first       the first cycle (no connection kept yet) divided by a bare loop of fresh ssh
//               logins with the same key exchange and the password from an askpass program
//               (goal at most 1.05)
//
// For comparison only: the first cycle with "KexAlgorithms ^curve25519-sha256" in ~/.ssh/config
// (plink's key exchange) and the same cycle with plink. The cycle is the probes' own
// (remote::ProbeRun, as the check cycle runs them), without the window. Needs root, unshare and ssh
// (the fixture's servers).
// Run: bench_openssh [rounds] [servers]

#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ControlConnections.h"
#include "remote/Invocations.h"
#include "remote/ProbeRun.h"
#include "remote/ProbeWait.h"
#include "remote/Session.h"
#include "remote/StatusCommand.h"
#include "support/BenchSupport.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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

// The plainest ssh for the status probe of each server: over the live master of the probes'
// kept connection ("ssh -S"), or a fresh login that takes the password from an askpass program
// which prints it from a file of mode 0600.
class BareSsh {
public:
    BareSsh(const testsupport::SshServers& ssh, const remote::Client& client, const remote::Session& session)
        : m_ssh(ssh)
    {
        const QString password = m_dir.filePath(QStringLiteral("password"));
        const QString askpass = m_dir.filePath(QStringLiteral("askpass"));
        QFile passwordFile(password);
        QFile askpassFile(askpass);
        if (!m_dir.isValid() || !passwordFile.open(QIODevice::WriteOnly)
            || !passwordFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || !askpassFile.open(QIODevice::WriteOnly))
            return;
        passwordFile.write(ssh.server(0).setup.password.toUtf8() + '\n');
        askpassFile.write("#!/bin/sh\nexec cat '" + QFile::encodeName(password) + "'\n");
        askpassFile.close();
        askpassFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_fresh = QProcessEnvironment::systemEnvironment();
        m_fresh.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        m_fresh.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        // The probes of the warm-up have taught the session each server's login and socket.
        for (int index = 0; index < ssh.count(); ++index) {
            const std::optional<remote::ServerLogin> login = client.knownLogin(ssh.server(index).credentials(),
                                                                               session);
            m_sockets << (login ? login->controlPath : QString());
        }
        m_program = client.programs().sshProgram;
        m_valid = !m_sockets.contains(QString());
    }

    bool isValid() const { return m_valid; }

    QStringList keptArguments(int index) const
    {
        return {QStringLiteral("-S"),
                m_sockets[index],
                QStringLiteral("-o"),
                QStringLiteral("ControlMaster=no"),
                QStringLiteral("-p"),
                QString::number(m_ssh.server(index).port),
                QStringLiteral("root@127.0.0.1"),
                remote::statusCommand(remote::ProgramSettings().healthChecks)};
    }

    QStringList freshArguments(int index) const
    {
        return {QStringLiteral("-o"),
                QStringLiteral("ControlPath=none"),
                QStringLiteral("-o"),
                QStringLiteral("NumberOfPasswordPrompts=1"),
                QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=yes"),
                QStringLiteral("-p"),
                QString::number(m_ssh.server(index).port),
                QStringLiteral("root@127.0.0.1"),
                remote::statusCommand(remote::ProgramSettings().healthChecks)};
    }

    // A loop over every server, one ssh after the other; its time, or -1 when one got no answer.
    double loopMs(bool kept) const
    {
        QElapsedTimer clock;
        clock.start();
        for (int index = 0; index < m_ssh.count(); ++index) {
            QProcess ssh;
            ssh.setProcessEnvironment(m_fresh);
            ssh.setStandardInputFile(QProcess::nullDevice());
            ssh.setStandardOutputFile(m_dir.filePath(QStringLiteral("bare.out")), QIODevice::Truncate);
            ssh.setStandardErrorFile(QProcess::nullDevice());
            ssh.start(m_program, kept ? keptArguments(index) : freshArguments(index));
            if (!ssh.waitForFinished(-1) || ssh.exitCode() != 0)
                return -1;
        }
        return double(clock.nsecsElapsed()) / 1e6;
    }

    // The kept commands of every server at once under "xargs -0 -P <servers>"; -1 when one failed.
    double xargsKeptMs() const
    {
        QByteArray list;
        for (int index = 0; index < m_ssh.count(); ++index)
            for (const QString& argument : keptArguments(index))
                list += argument.toUtf8() + '\0';
        QFile file(m_dir.filePath(QStringLiteral("arguments")));
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            return -1;
        file.close();
        QProcess xargs;
        xargs.setStandardInputFile(QProcess::nullDevice());
        xargs.setStandardOutputFile(QProcess::nullDevice());
        xargs.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        xargs.start(QStringLiteral("xargs"),
                    {QStringLiteral("-0"), QStringLiteral("-P"), QString::number(m_ssh.count()), QStringLiteral("-n"),
                     QString::number(keptArguments(0).size()), QStringLiteral("-a"), file.fileName(), m_program});
        if (!xargs.waitForFinished(-1) || xargs.exitCode() != 0)
            return -1;
        return double(clock.nsecsElapsed()) / 1e6;
    }

private:
    const testsupport::SshServers& m_ssh;
    QTemporaryDir m_dir;
    QProcessEnvironment m_fresh;
    QStringList m_sockets;
    QString m_program;
    bool m_valid = false;
};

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
    benchsupport::OpenSshBench fixture;
    if (!fixture.start(QList<testsupport::SshServerSetup>(servers)))
        return 1;
    testsupport::SshServers& ssh = fixture.ssh();
    testsupport::OpenSshHome& home = fixture.home();
    const std::unique_ptr<remote::Client> openSsh = remote::makeClient(sshPrograms());
    const std::unique_ptr<remote::Client> plinkPrograms = remote::makeClient(remote::ProgramSettings());
    remote::Session session;
    bool answered = true;
    // Warm-up: every server answers both clients once, and ssh's configuration is known.
    answered = cycleOneByOne(ssh, *plinkPrograms, session) && cycleOneByOne(ssh, *openSsh, session);

    const BareSsh bare(ssh, *openSsh, session);
    if (!bare.isValid()) {
        std::fprintf(stderr, "the bare ssh cannot be prepared: no kept connection's socket\n");
        return 1;
    }
    std::vector<double> reuse, reuseLoop, atOnce, atOnceXargs, first, firstLoop, firstPlink, firstClassic, plinkLoop;
    const auto bareFigure = [&answered](double ms) {
        answered = answered && ms >= 0;
        return ms;
    };
    for (int round = 0; round < rounds; ++round) {
        // The probes of the warm-up or of the round before left the connections live.
        reuseLoop.push_back(bareFigure(bare.loopMs(true)));
        reuse.push_back(timedMs([&] { return cycleOneByOne(ssh, *openSsh, session); }, &answered));
        atOnceXargs.push_back(bareFigure(bare.xargsKeptMs()));
        atOnce.push_back(timedMs([&] { return cycleAtOnce(ssh, *openSsh, session); }, &answered));
        remote::endKeptConnections(*openSsh, session);
        firstLoop.push_back(bareFigure(bare.loopMs(false)));
        first.push_back(timedMs([&] { return cycleOneByOne(ssh, *openSsh, session); }, &answered));
        firstPlink.push_back(timedMs([&] { return cycleOneByOne(ssh, *plinkPrograms, session); }, &answered));
        plinkLoop.push_back(bareLoopMs(ssh));
        // ssh's own default key exchange (sntrup761x25519, resistant to quantum computers) costs
        // most of the difference to plink: the same first cycle with curve25519 first, as plink
        // uses it.
        remote::endKeptConnections(*openSsh, session);
        home.writeSshFile(QStringLiteral("config"), "KexAlgorithms ^curve25519-sha256\n");
        firstClassic.push_back(timedMs([&] { return cycleOneByOne(ssh, *openSsh, session); }, &answered));
        home.writeSshFile(QStringLiteral("config"), QByteArray());
        // The next round's kept scenarios begin with live connections again.
        answered = cycleOneByOne(ssh, *openSsh, session) && answered;
    }
    remote::endKeptConnections(*openSsh, session);
    if (!answered) {
        std::fprintf(stderr, "a probe did not answer\n");
        return 1;
    }
    const double reuseRatio = median(reuse) / median(reuseLoop);
    const double atOnceRatio = median(atOnce) / median(atOnceXargs);
    const double firstRatio = median(first) / median(firstLoop);
    std::printf("%d servers, %d rounds (medians, ms)\n", servers, rounds);
    std::printf("reuse, one by one:   cycle %8.1f  bare ssh -S loop   %8.1f  ratio %.3f (goal at most 1.05)\n",
                median(reuse), median(reuseLoop), reuseRatio);
    std::printf("reuse, all at once:  cycle %8.1f  bare ssh -S xargs  %8.1f  ratio %.3f (goal at most 1.15)\n",
                median(atOnce), median(atOnceXargs), atOnceRatio);
    std::printf("first cycle:         cycle %8.1f  bare ssh login loop %7.1f  ratio %.3f (goal at most 1.05)\n",
                median(first), median(firstLoop), firstRatio);
    std::printf("for comparison: first cycle with curve25519 first in ~/.ssh/config %8.1f; plink cycle %8.1f, "
                "bare plink loop %8.1f\n",
                median(firstClassic), median(firstPlink), median(plinkLoop));
    const auto ratioText = [](double ratio, double cycle, double bareMs) {
        return QStringLiteral("%1 (%2 ms / %3 ms)").arg(ratio, 0, 'f', 3).arg(cycle, 0, 'f', 0).arg(bareMs, 0, 'f', 0);
    };
    benchsupport::printFigure(
        QStringLiteral("OpenSSH, kept connections one by one / ssh -S loop, %1 servers").arg(servers),
        ratioText(reuseRatio, median(reuse), median(reuseLoop)), QStringLiteral("<= 1.05"), reuseRatio <= 1.05);
    benchsupport::printFigure(
        QStringLiteral("OpenSSH, kept connections all at once / xargs -P %1 of ssh -S").arg(servers),
        ratioText(atOnceRatio, median(atOnce), median(atOnceXargs)), QStringLiteral("<= 1.15"), atOnceRatio <= 1.15);
    benchsupport::printFigure(QStringLiteral("OpenSSH, first cycle / loop of fresh ssh logins"),
                              ratioText(firstRatio, median(first), median(firstLoop)), QStringLiteral("<= 1.05"),
                              firstRatio <= 1.05);
    return 0;
}
