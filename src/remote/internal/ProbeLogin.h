#pragma once

// How one probe's client logs in, whether runProbe waits for it or a ProbeRun runs it:
// its password through a channel of its own, removed as soon as the client has read it, and
// the probe's invocation with that channel (for ssh, through our askpass program); a server
// without a password logs in by key, with no channel at all. Internal to the process runner; runs on the UI
// thread.

#include "remote/Invocations.h"
#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace quorrin::remote {

class PasswordChannel;

class ProbeLogin {
public:
    // Opens the channel (none for a key login). A password that cannot be passed on allows no login: the probe ends as
    // one that got no answer, so the capture file is made empty at once (refusedOutcome()).
    ProbeLogin(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
               const QString& captureFile, int timeLimitSeconds);
    ~ProbeLogin();
    ProbeLogin(const ProbeLogin&) = delete;
    ProbeLogin& operator=(const ProbeLogin&) = delete;

    bool refused() const { return m_refused; }
    // No answer, why the password could not be passed on, and the empty capture's error.
    ProbeOutcome refusedOutcome() const;
    const std::optional<CaptureError>& emptyCaptureError() const { return m_emptyCaptureError; }

    // The client to start, once the channel is open.
    const Invocation& invocation() const { return m_invocation; }

    // Looks every 100 ms whether the client has read the password and closes the channel then,
    // not only when the client ends.
    void closeOnceRead();
    void close();

private:
    QString m_refusal;                           // why the password could not be passed on; made before the channel
    std::unique_ptr<PasswordChannel> m_channel;  // none for a key login
    bool m_refused = false;
    ProbeOutcome::Kind m_refusedKind = ProbeOutcome::Other;
    std::optional<CaptureError> m_emptyCaptureError;
    Invocation m_invocation;
    QTimer m_sweep;
};

}  // namespace quorrin::remote
