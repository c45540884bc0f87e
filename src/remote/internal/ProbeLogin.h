#pragma once

// How one probe's client logs in, once its login is known (remote/Client.h): its password
// through a channel of its own, removed as soon as the client has read it, and the probe's
// invocation with that channel. A server without a password logs in by key, and a probe over a
// live kept connection logs in not at all: neither gets a channel. Internal to remote/; runs on
// the UI thread.

#include "remote/Client.h"
#include "remote/Invocations.h"
#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "store/LoginCredentials.h"

#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace quorrin::remote {

class PasswordChannel;

class ProbeLogin {
public:
    // Opens the channel when one is needed. A password that cannot be passed on (no helper, no
    // channel) allows no login: the probe ends as refusedOutcome() says.
    ProbeLogin(const Client& client, Probe probe, const store::LoginCredentials& credentials, const ServerLogin& login,
               int timeLimitSeconds);
    ~ProbeLogin();
    ProbeLogin(const ProbeLogin&) = delete;
    ProbeLogin& operator=(const ProbeLogin&) = delete;

    bool refused() const { return m_refused.has_value(); }
    // Why the password could not be passed on, as the probe's outcome.
    const std::optional<ProbeOutcome>& refusedOutcome() const { return m_refused; }

    // The client to start, once the channel is open.
    const Invocation& invocation() const { return m_invocation; }

    // Looks every 100 ms whether the client has read the password and closes the channel then,
    // not only when the client ends.
    void closeOnceRead();
    void close();

private:
    std::optional<ProbeOutcome> m_refused;
    std::unique_ptr<PasswordChannel> m_channel;
    Invocation m_invocation;
    QTimer m_sweep;
};

}  // namespace quorrin::remote
