#pragma once

// The seam between whoever runs probes (the check cycle, the grid's RAID re-read, quorrin-check)
// and the SSH client that runs them: a caller asks a ProbeStarter for a probe and gets a
// StartedProbe, whose finished() tells the end. The programs use ClientProbeStarter
// (remote/ClientProbeStarter.h), which starts ProbeRuns; the tests of a caller's own logic use a
// scripted stand-in that ends each probe as a test says.

#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace quorrin::remote {

// What a caller asks of one probe.
struct ProbeRequest {
    Probe probe = Probe::Status;
    store::LoginCredentials credentials;
    QString captureFile;
    int timeLimitSeconds = 0;
};

// One started probe. finished() always follows from the event loop (also when nothing could
// start); destroying it ends its client tree and removes its capture unread.
class StartedProbe : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isFinished() const = 0;
    // Known at once: the capture file could not be made, and nothing was started.
    virtual const std::optional<CaptureError>& captureError() const = 0;
    // Once finished: how it ended, the captured bytes (none: no answer), when it ended and how
    // long it ran, in milliseconds.
    virtual const ProbeOutcome& outcome() const = 0;
    virtual const std::optional<QByteArray>& captured() const = 0;
    virtual const QDateTime& endedAt() const = 0;
    virtual qint64 elapsedMs() const = 0;
    // Skip: ends this run's own client tree; finished() follows, outcome Skipped ("ended by
    // Skip"). Nothing is killed by name.
    virtual void skip() = 0;

signals:
    void finished();
};

class ProbeStarter {
public:
    virtual ~ProbeStarter() = default;
    virtual std::unique_ptr<StartedProbe> start(const ProbeRequest& request) = 0;
};

}  // namespace quorrin::remote
