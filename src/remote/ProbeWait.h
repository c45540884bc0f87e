#pragma once

// For the callers that must block until a probe has ended (quorrin-check, which has no window to
// keep serving): one ProbeRun, waited for.

#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::remote {

// What an ended probe left: how it ended, the captured bytes (none: no answer) and how long its
// client ran, in milliseconds.
struct ProbeRunEnd {
    ProbeOutcome outcome;
    std::optional<QByteArray> captured;
    qint64 elapsedMs = 0;
};

// Runs the probe as a ProbeRun does, with its capture in captureFile, and returns once it has
// ended; events are served meanwhile. A time limit of 0 sets none.
ProbeRunEnd runProbe(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                     const QString& captureFile, int timeLimitSeconds);

}  // namespace quorrin::remote
