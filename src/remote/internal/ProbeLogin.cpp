/*
 * Decides how a probe's client gets its password and builds the invocation to start. The
 * constructor ends in one of three ways: an invocation without a channel, a refusal, or an
 * invocation that carries an open channel's path. After a refusal the invocation is left empty, so
 * refused() has to be asked first.
 */
#include "internal/ProbeLogin.h"

#include "remote/PasswordChannel.h"

namespace quorrin::remote {

ProbeLogin::ProbeLogin(const Client& client, Probe probe, const store::LoginCredentials& credentials,
                       const ServerLogin& login, int timeLimitSeconds)
{
    // A key login, or one that a live connection makes for the probe: no password to hand over.
    if (credentials.byKey() || client.throughLiveConnection(login)) {
        m_invocation = client.probeInvocation(probe, credentials, login, QString(), timeLimitSeconds);
        return;
    }
    if (std::optional<ProbeOutcome> missing = client.missingPasswordHelper(credentials)) {
        m_refused = std::move(missing);
        return;
    }
    QString refusal;
    m_channel = PasswordChannel::open(credentials.password, &refusal);
    if (!m_channel) {
        ProbeOutcome outcome;
        outcome.kind = ProbeOutcome::Other;
        outcome.detail = refusal;
        m_refused = outcome;
        return;
    }
    m_invocation = client.probeInvocation(probe, credentials, login, m_channel->path(), timeLimitSeconds);
    // Only set up here; closeOnceRead() starts it. Once the channel is drained, the timer stops
    // itself.
    m_sweep.setInterval(100);
    QObject::connect(&m_sweep, &QTimer::timeout, &m_sweep, [this]() {
        if (m_channel->drained()) {
            m_channel->close();
            m_sweep.stop();
        }
    });
}

// Defaulted here because PasswordChannel is only declared in the header, and unique_ptr needs the
// whole type to delete it.
ProbeLogin::~ProbeLogin() = default;

void ProbeLogin::closeOnceRead()
{
    if (m_channel)
        m_sweep.start();
}

void ProbeLogin::close()
{
    m_sweep.stop();
    if (m_channel)
        m_channel->close();
}

}  // namespace quorrin::remote
