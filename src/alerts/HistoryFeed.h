#pragma once

// What a probe's observation puts into the history: the state of each aspect it saw, in the
// words of the alert command, and the server's uptime, which tells a reboot since the last one.

#include "alerts/AlertTracker.h"
#include "history/History.h"

namespace quorrin::alerts {

// Records the observation's aspects and uptime; returns it with its uptime aspect: running, or
// rebooted with the reason "up 3 min" (the reboot is recorded as a change too).
ServerObservation recordInHistory(history::History& history, const ServerObservation& observation);

}  // namespace quorrin::alerts
