#pragma once

#include <functional>

namespace quorrin::app {

// SIGTERM, SIGHUP and SIGINT (a logout, a kill, Ctrl+C in the starting terminal) end the program
// as an accepted close does: as soon as the event loop that runs (a prompt's included) sees one,
// onSignal is called with the exit status, 0 for SIGTERM and SIGHUP, 130 for SIGINT. It is to
// end what runs and make every event loop return, so that main() returns and every owner
// (windows, cycles, probe runs) is destroyed: clients ended, captures and password channels
// removed. Needs a QCoreApplication; call once.
void endProgramOnSignals(std::function<void(int status)> onSignal);

// The exit status for an ending signal: 0 for SIGTERM and SIGHUP, 128 + the number otherwise.
int exitStatusForSignal(int signal);

}  // namespace quorrin::app
