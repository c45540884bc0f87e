// quorrin-check against the SSH client itself: "quorrin-check -H" on one fixture server timed
// against the bare plink status probe with the same arguments (goal: at most 1.10 times as
// long), and "quorrin-check --all" over 20 fixture servers against a sequential loop of the bare
// probe over the same servers, and "quorrin-check --all -j 4" against "xargs -P 4" over the same
// bare probes (goal: at most 1.10 times as long). Rounds alternate the two of each pair so that
// drift of the machine hits both alike; the figures are medians. Needs root and unshare (the
// fixture's servers). Run: bench_quorrincheck [servers] [rounds]

#include "remote/Invocations.h"
#include "remote/PlinkClient.h"
#include "support/BenchFixture.h"
#include "support/BenchSupport.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorrin;
using benchsupport::bareProbe;
using benchsupport::median;

namespace {

// Runs quorrin-check; its exit status, or -1 when it did not end normally.
int runCheck(const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess check;
    check.setProcessEnvironment(environment);
    // Both output streams go to the null device, so the parent has no pipe to drain and the
    // terminal's speed does not enter the measured time.
    check.setStandardOutputFile(QProcess::nullDevice());
    check.setStandardErrorFile(QProcess::nullDevice());
    check.start(QStringLiteral(QUORRIN_CHECK_PROGRAM), args);
    // The wait has no time limit, so a check that hangs holds up the whole bench. It also returns
    // false when the program could not be started. A crashed process has no meaningful exit code,
    // hence -1, which callers treat like any other nonzero status.
    if (!check.waitForFinished(-1) || check.exitStatus() != QProcess::NormalExit)
        return -1;
    return check.exitCode();
}

// Reads the timer without stopping it. Nanoseconds keep the fraction of a millisecond that
// elapsed() would cut off.
double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The bare status probes of the servers run by "xargs -0 -P <parallel>": one plink per probe, with
// its arguments as the monitor gives them, all reading the password from one file of mode 0600.
class BareXargs {
public:
    BareXargs(const testsupport::SshServers& ssh, int count, const remote::ProgramSettings& programs, int parallel)
    {
        if (!m_dir.isValid())
            return;
        QFile password(m_dir.filePath(QStringLiteral("password")));
        if (!password.open(QIODevice::WriteOnly)
            || !password.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return;
        password.write(ssh.server(0).setup.password.toUtf8() + '\n');
        password.close();
        QByteArray arguments;
        qsizetype perProbe = -1;
        for (int i = 0; i < count; ++i) {
            const remote::Invocation probe = remote::PlinkClient(programs).probeInvocation(
                remote::Probe::Status, ssh.server(i).credentials(), remote::ServerLogin{}, password.fileName(), 0);
            if (perProbe >= 0 && perProbe != probe.arguments.size())
                return;
            perProbe = probe.arguments.size();
            m_program = probe.program;
            for (const QString& argument : probe.arguments)
                arguments += argument.toUtf8() + '\0';
        }
        QFile list(m_dir.filePath(QStringLiteral("arguments")));
        if (!list.open(QIODevice::WriteOnly) || list.write(arguments) != arguments.size())
            return;
        m_xargs = {QStringLiteral("-0"),      QStringLiteral("-P"), QString::number(parallel), QStringLiteral("-n"),
                   QString::number(perProbe), QStringLiteral("-a"), list.fileName(),           m_program};
        m_count = count;
    }

    bool isValid() const { return !m_xargs.isEmpty(); }

    // One run of every probe; true when each answered.
    bool run() const
    {
        QProcess xargs;
        const QString out = m_dir.filePath(QStringLiteral("out"));
        xargs.setStandardInputFile(QProcess::nullDevice());
        xargs.setStandardOutputFile(out, QIODevice::Truncate);
        xargs.setStandardErrorFile(QProcess::nullDevice());
        xargs.start(QStringLiteral("xargs"), m_xargs);
        if (!xargs.waitForFinished(-1) || xargs.exitStatus() != QProcess::NormalExit || xargs.exitCode() != 0)
            return false;
        QFile answers(out);
        // Each answer holds the RAID status's last line once.
        return answers.open(QIODevice::ReadOnly) && answers.readAll().count("unused devices") == m_count;
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
    QStringList m_xargs;
    int m_count = 0;
};

// Prints the samples in the order they were measured, so drift or a single outlier stays visible
// beside the median.
void printRow(const char* title, const std::vector<double>& values)
{
    std::printf("%-28s", title);
    for (double ms : values)
        std::printf(" %7.1f", ms);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 11;

    if (!benchsupport::serversCanRun())
        return 0;
    testsupport::SshServers ssh;
    if (!benchsupport::startServers(ssh, QList<testsupport::SshServerSetup>(count, testsupport::SshServerSetup())))
        return 1;
    testsupport::TestStore store;
    benchsupport::storeEveryServer(store, ssh, count);
    QTemporaryDir config;
    QDir().mkpath(config.filePath(QStringLiteral("Quorrin")));
    QFile settings(config.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini")));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(testsupport::settingsIni(store.settings.cipher));
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    const QStringList one{QStringLiteral("-H"), QStringLiteral("server00.example"), QStringLiteral("--store"),
                          store.storeFile()};
    const QStringList all{QStringLiteral("--all"), QStringLiteral("--store"), store.storeFile()};
    const QStringList allParallel = all + QStringList{QStringLiteral("-j"), QStringLiteral("4")};
    const BareXargs xargs(ssh, count, store.settings.programs, 4);
    if (!xargs.isValid()) {
        std::fprintf(stderr, "the arguments of xargs cannot be written\n");
        return 1;
    }
    // Warm-up: the program, plink and the servers' first logins.
    if (runCheck(one, environment) != 0 || !bareProbe(ssh.server(0), store.settings.programs)) {
        std::fprintf(stderr, "the first server did not answer\n");
        return 1;
    }

    std::vector<double> checks;
    std::vector<double> bares;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        for (int half = 0; half < 2; ++half) {
            timer.start();
            if ((half == 0) == (round % 2 == 0)) {
                if (runCheck(one, environment) != 0) {
                    std::fprintf(stderr, "quorrin-check -H did not report OK\n");
                    return 1;
                }
                checks.push_back(milliseconds(timer));
            } else {
                if (!bareProbe(ssh.server(0), store.settings.programs)) {
                    std::fprintf(stderr, "the bare plink got no answer\n");
                    return 1;
                }
                bares.push_back(milliseconds(timer));
            }
        }
    }

    const int allRounds = std::max(1, rounds / 3);
    std::vector<double> allChecks;
    std::vector<double> loops;
    for (int round = 0; round < allRounds; ++round) {
        for (int half = 0; half < 2; ++half) {
            timer.start();
            if ((half == 0) == (round % 2 == 0)) {
                if (runCheck(all, environment) != 0) {
                    std::fprintf(stderr, "quorrin-check --all did not report OK\n");
                    return 1;
                }
                allChecks.push_back(milliseconds(timer));
            } else {
                for (int i = 0; i < count; ++i) {
                    if (!bareProbe(ssh.server(i), store.settings.programs)) {
                        std::fprintf(stderr, "server %d did not answer the bare plink\n", i);
                        return 1;
                    }
                }
                loops.push_back(milliseconds(timer));
            }
        }
    }
    std::vector<double> parallelChecks;
    std::vector<double> xargsRuns;
    for (int round = 0; round < rounds; ++round) {
        for (int half = 0; half < 2; ++half) {
            timer.start();
            if ((half == 0) == (round % 2 == 0)) {
                if (runCheck(allParallel, environment) != 0) {
                    std::fprintf(stderr, "quorrin-check --all -j 4 did not report OK\n");
                    return 1;
                }
                parallelChecks.push_back(milliseconds(timer));
            } else {
                if (!xargs.run()) {
                    std::fprintf(stderr, "a bare plink under xargs -P 4 got no answer\n");
                    return 1;
                }
                xargsRuns.push_back(milliseconds(timer));
            }
        }
    }

    std::printf("one fixture server, %d rounds (alternating)\n", rounds);
    printRow("quorrin-check -H ms:", checks);
    printRow("bare plink ms:", bares);
    const double check = median(checks);
    const double bare = median(bares);
    std::printf("median quorrin-check -H %.1f ms, median bare plink %.1f ms\n", check, bare);
    std::printf("quorrin-check -H / bare plink = %.3f (goal: at most 1.10)\n\n", check / bare);

    std::printf("%d fixture servers, %d rounds (alternating)\n", count, allRounds);
    printRow("quorrin-check --all ms:", allChecks);
    printRow("bare plink loop ms:", loops);
    const double allCheck = median(allChecks);
    const double loop = median(loops);
    std::printf("median --all %.1f ms (%.1f ms per server), median loop %.1f ms (%.1f ms per server)\n", allCheck,
                allCheck / count, loop, loop / count);
    std::printf("--all / loop = %.3f\n", allCheck / loop);
    std::printf("\n%d fixture servers, %d rounds (alternating)\n", count, rounds);
    printRow("quorrin-check --all -j 4 ms:", parallelChecks);
    printRow("bare plink, xargs -P 4 ms:", xargsRuns);
    const double parallel = median(parallelChecks);
    const double bareParallel = median(xargsRuns);
    std::printf("median --all -j 4 %.1f ms, median xargs -P 4 %.1f ms\n", parallel, bareParallel);
    std::printf("--all -j 4 / xargs -P 4 = %.3f (goal: at most 1.10)\n", parallel / bareParallel);

    benchsupport::printFigure(
        QStringLiteral("quorrin-check -H / bare plink"),
        QStringLiteral("%1 (%2 ms / %3 ms)").arg(check / bare, 0, 'f', 3).arg(check, 0, 'f', 0).arg(bare, 0, 'f', 0),
        QStringLiteral("<= 1.10"), check / bare <= 1.10);
    benchsupport::printFigure(QStringLiteral("quorrin-check --all -j 4 / xargs -P 4, %1 servers").arg(count),
                              QStringLiteral("%1 (%2 ms / %3 ms)")
                                  .arg(parallel / bareParallel, 0, 'f', 3)
                                  .arg(parallel, 0, 'f', 0)
                                  .arg(bareParallel, 0, 'f', 0),
                              QStringLiteral("<= 1.10"), parallel / bareParallel <= 1.10);
    std::fflush(stdout);
    return 0;
}
