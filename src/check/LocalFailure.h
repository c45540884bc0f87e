#pragma once

// A probe that could not run because of this machine, not because of the server: the capture
// file could not be made (its folder is missing, not writable, or full; a file of that name is
// in the way), or the SSH client or its password helper could not be started (the setting that
// names it names no program, a folder, or a file that is not executable; the client's own
// remedy says which setting, remote::StartRemedy). No server was contacted, so no server's state
// is known from it: the check stops and says what to fix.

#include "remote/ProbeOutcome.h"

#include <QString>
#include <optional>

namespace quorrin::check {

// The message for such a probe, naming the cause and the setting or folder to fix; std::nullopt
// when the probe ran (whatever the server answered or did not).
std::optional<QString> localFailureMessage(const remote::ProbeOutcome& outcome);

// The message of a local failure (one that says "No server was contacted.") for a check that had
// checked this many servers before it stopped: "2 servers were checked, then the check stopped
// here." in that sentence's place; the message as it is for none.
QString withServersChecked(const QString& message, int checked);

}  // namespace quorrin::check
