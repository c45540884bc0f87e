#include "internal/ProbeLogin.h"

#include "remote/CaptureFile.h"
#include "remote/PasswordChannel.h"

namespace quorrin::remote {

ProbeLogin::ProbeLogin(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                       const QString& captureFile)
{
    if (credentials.byKey()) {
        m_invocation = probe == Probe::Status ? statusProbeInvocation(credentials, QString(), programs)
                                              : raidProbeInvocation(credentials, QString(), programs);
        return;
    }
    m_channel = PasswordChannel::open(credentials.password, &m_refusal);
    if (!m_channel) {
        m_refused = true;
        m_emptyCaptureError = createEmptyCapture(captureFile);
        return;
    }
    m_invocation = probe == Probe::Status ? statusProbeInvocation(credentials, m_channel->path(), programs)
                                          : raidProbeInvocation(credentials, m_channel->path(), programs);
    m_sweep.setInterval(100);
    QObject::connect(&m_sweep, &QTimer::timeout, &m_sweep, [this]() {
        if (m_channel->drained()) {
            m_channel->close();
            m_sweep.stop();
        }
    });
}

ProbeLogin::~ProbeLogin() = default;

ProbeOutcome ProbeLogin::refusedOutcome() const
{
    ProbeOutcome outcome;
    outcome.captureError = m_emptyCaptureError;
    outcome.detail = m_refusal;
    return outcome;
}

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
