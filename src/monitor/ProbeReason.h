#pragma once

#include "remote/ProbeOutcome.h"

#include <QString>

namespace quorrin::monitor {

// The reason that goes with a server's status in its alerts, the same words the Status cell's
// tooltip shows: "the server answered", or why it did not (refused, timed out, access denied,
// ended by the time limit...).
QString probeReason(const remote::ProbeOutcome& outcome, bool answered);

}  // namespace quorrin::monitor
