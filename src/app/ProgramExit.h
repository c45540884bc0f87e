#pragma once

namespace quorrin::app {

// Ends the program at once with the given exit status, from wherever it is called, also from
// inside nested event loops: every hidden client is ended, every password channel and capture
// file removed, every store closed, and no further step of any suspended handler runs.
[[noreturn]] void endProgramNow(int status = 0);

// SIGTERM, SIGHUP and SIGINT (a logout, a kill, Ctrl+C in the starting terminal) end the program
// as an accepted close does, through endProgramNow, as soon as the event loop that runs (a probe's
// wait included) sees them: with status 0 for SIGTERM and SIGHUP, 130 for SIGINT. Needs a
// QCoreApplication; call once.
void endProgramOnSignals();

// The exit status for an ending signal: 0 for SIGTERM and SIGHUP, 128 + the number otherwise.
int exitStatusForSignal(int signal);

}  // namespace quorrin::app
