#pragma once

// The capture files of the two probes. captureFile() and ReadCapture() are declared in
// RemoteAccess.h; this adds what the process runner needs.

#include "remote/RemoteAccess.h"

namespace quorrin::remote {

// Creates the capture file empty, replacing any file of that name. False when it cannot be
// created (its later read then gives no answer).
bool createEmptyCapture(const QString& file);

}  // namespace quorrin::remote
