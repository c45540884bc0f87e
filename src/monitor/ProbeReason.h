#pragma once

#include "store/LoginCredentials.h"

#include <QString>

namespace quorrin::monitor {

// The reason that goes with a server's status in its alerts, the same for the check cycle and
// the RAID re-check; empty when it is not known.
//
// This is the one place where the outcome of a probe becomes words for the alerts. The probe
// reports no outcome beyond its capture yet, so the only reasons known here are an answer and a
// stored password that cannot be read; once the probe classifies its end (refused, timed out,
// access denied, ended by its time limit...), that outcome's text is returned here instead.
QString probeReason(store::CredentialsProblem credentials, bool answered);

}  // namespace quorrin::monitor
