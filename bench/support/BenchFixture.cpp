/*
 * Prepares servers for the cycle benchmarks and times check cycles of the monitor window against a
 * plain loop of probes. One vector, indexed by server, ties the steps together: setupsWithHanging
 * fills it, bareLoop skips by it and statusesAsExpected judges the grid by it, so servers have to
 * be started and stored in that same order. The first cycle is waited for before the rounds, which
 * keeps the warm-up out of their times.
 */
#include "BenchFixture.h"

#include "BenchSupport.h"

#include "monitor/StatusGrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>

#include <cstdio>

namespace quorrin::benchsupport {

bool serversCanRun()
{
    const QString missing = testsupport::SshServers::missingRequirement();
    if (!missing.isEmpty())
        std::printf("SKIPPED: %s\n", qPrintable(missing));
    return missing.isEmpty();
}

bool startServers(testsupport::SshServers& ssh, const QList<testsupport::SshServerSetup>& setups)
{
    if (ssh.start(setups))
        return true;
    std::fprintf(stderr, "the servers did not start: %s\n", qPrintable(ssh.errorString()));
    return false;
}

QList<testsupport::SshServerSetup> setupsWithHanging(int count, int hanging, std::vector<bool>* hangs)
{
    QList<testsupport::SshServerSetup> setups(count, testsupport::SshServerSetup());
    hangs->assign(size_t(count), false);
    for (int h = 0; h < hanging; ++h) {
        // With count 20 and hanging 2 the indexes are 20 / 3 = 6 and 40 / 3 = 13. As long as
        // hanging is below count, the step is at least 1, so no index comes twice and the last
        // stays below count.
        const int index = (h + 1) * count / (hanging + 1);
        setups[index].hangAt = testsupport::HangAt::Uptime;
        (*hangs)[size_t(index)] = true;
    }
    return setups;
}

void storeEveryServer(testsupport::TestStore& store, const testsupport::SshServers& ssh, int count)
{
    const int digits = count > 99 ? 3 : 2;
    for (int i = 0; i < count; ++i)
        store.addServer(QStringLiteral("server%1.example").arg(i, digits, 10, QLatin1Char('0')),
                        QStringLiteral("127.0.0.1"), ssh.server(i).portText(), ssh.server(i).setup.password,
                        QString::fromLatin1(testsupport::kDefaultMdstat));
}

monitor::Main::Options windowOptions(const testsupport::TestStore& store)
{
    monitor::Main::Options options;
    options.storeFile = store.storeFile();
    options.openMaintenance = [](QWidget*) {};
    options.endProgram = [](int) {};
    return options;
}

void waitForFirstCycle(monitor::Main& window, int count)
{
    // The grid has one row more than there are servers. The wait has no time limit of its own.
    while (window.grid().rows() < count + 1 || window.control().Checking() || !window.refreshButton()->isEnabled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void runCycle(monitor::Main& window)
{
    QEventLoop ended;
    // Connected before the click, because the cycle may end before the click returns. Checking()
    // is then false and exec() is skipped; entered after the signal, it would wait for one that
    // has already passed.
    QObject::connect(&window.cycle(), &monitor::CheckCycle::ended, &ended, &QEventLoop::quit);
    window.RefreshBut_Click();
    if (window.control().Checking())
        ended.exec();
}

bool alternateRounds(int rounds, monitor::Main& window, const std::function<bool()>& cycleOk,
                     const std::function<bool()>& loop, std::vector<double>* cycleMs, std::vector<double>* loopMs)
{
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        for (int half = 0; half < 2; ++half) {
            const bool cycleFirst = round % 2 == 0;
            timer.start();
            // Rounds 0 and 1 run as cycle, loop, loop, cycle.
            if ((half == 0) == cycleFirst) {
                runCycle(window);
                // Taken before cycleOk(), so that reading the grid does not count as cycle time.
                cycleMs->push_back(double(timer.nsecsElapsed()) / 1e6);
                if (!cycleOk())
                    return false;
            } else {
                if (!loop())
                    return false;
                loopMs->push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    return true;
}

bool bareLoop(const testsupport::SshServers& ssh, int count, const remote::ProgramSettings& programs,
              const std::vector<bool>& hangs)
{
    for (int i = 0; i < count; ++i) {
        // A hanging server has to be skipped, since bareProbe waits without a limit. A vector that
        // is not empty needs at least count entries.
        if (!hangs.empty() && hangs[size_t(i)])
            continue;
        if (!bareProbe(ssh.server(i), programs)) {
            std::fprintf(stderr, "server %d did not answer the bare plink\n", i);
            return false;
        }
    }
    return true;
}

bool statusesAsExpected(monitor::Main& window, const std::vector<bool>& hangs)
{
    // Server i stands in row i + 1; row 0 belongs to no server.
    for (int row = 1; row <= int(hangs.size()); ++row) {
        const QString status = window.grid().textMatrix(row, monitor::Column::Status);
        if (status != (hangs[size_t(row - 1)] ? monitor::cell::kOffline : monitor::cell::kOnline))
            return false;
    }
    return true;
}

}  // namespace quorrin::benchsupport
