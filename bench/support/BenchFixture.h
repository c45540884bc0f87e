#pragma once

// The fixture the cycle benchmarks share: fixture servers, some of which hang, stored under
// their own names, and the monitor window over them after its first cycle.

#include "monitor/MainWindow.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QList>

#include <functional>
#include <vector>

namespace quorrin::benchsupport {

// Whether the fixture's servers can run here; prints "SKIPPED: <what is missing>" when not.
bool serversCanRun();

// Starts the servers of these setups; false, with "the servers did not start: ..." on standard
// error, when they do not.
bool startServers(testsupport::SshServers& ssh, const QList<testsupport::SshServerSetup>& setups);

// Setups of `count` ordinary servers of which `hanging`, standing among the others (every
// count / (hanging + 1)-th one), log the client in and never answer; (*hangs)[i] tells which.
QList<testsupport::SshServerSetup> setupsWithHanging(int count, int hanging, std::vector<bool>* hangs);

// Stores every started server of `ssh` in store order as "server<NN>.example" (three digits from
// 100 servers on), on 127.0.0.1 with its port and password, and the fixture's RAID status as its
// accepted baseline.
void storeEveryServer(testsupport::TestStore& store, const testsupport::SshServers& ssh, int count);

// The options of a monitor window over the store that opens nothing else and never ends the
// program.
monitor::Main::Options windowOptions(const testsupport::TestStore& store);

// Waits until the shown window has built its `count` rows and its first cycle (which showing it
// starts) has ended: the warm-up of every cycle benchmark.
void waitForFirstCycle(monitor::Main& window, int count);

// Refresh: runs one check cycle and returns when it has ended (the cycle itself runs on events).
void runCycle(monitor::Main& window);

// Rounds of a cycle (runCycle) and of the bare loop, alternating, the cycle first in even rounds
// so that a drift of the machine hits both alike; each half's time in ms goes into *cycleMs or
// *loopMs. After each cycle cycleOk() must hold, and loop() returns false when a server did not
// answer it: either ends the rounds, and the call returns false.
bool alternateRounds(int rounds, monitor::Main& window, const std::function<bool()>& cycleOk,
                     const std::function<bool()>& loop, std::vector<double>* cycleMs, std::vector<double>* loopMs);

// The bare plink over the first count servers, one after the other, skipping those that hang
// (none when hangs is empty); false, with the server's number on standard error, when one does
// not answer.
bool bareLoop(const testsupport::SshServers& ssh, int count, const remote::ProgramSettings& programs,
              const std::vector<bool>& hangs = {});

// Every row's Status is "!!!Offline!!!" where its server hangs and "Online" elsewhere.
bool statusesAsExpected(monitor::Main& window, const std::vector<bool>& hangs);

}  // namespace quorrin::benchsupport
