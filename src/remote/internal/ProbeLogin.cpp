/*
 * Settles how one probe logs in: by key, through a password channel, or not at all. The
 * constructor decides this, so a caller checks refused() before it uses the invocation. With a
 * password, closeOnceRead() starts a timer that needs a running event loop to close the channel.
 */
#include "internal/ProbeLogin.h"

#include "remote/CaptureFile.h"
#include "remote/PasswordChannel.h"

namespace quorrin::remote {

ProbeLogin::ProbeLogin(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                       const QString& captureFile, int timeLimitSeconds)
{
    if (credentials.byKey()) {
        // A key login opens no channel, so the password path is empty and closeOnceRead() and
        // close() have nothing to close.
        m_invocation = probeInvocation(probe, credentials, QString(), programs, timeLimitSeconds);
        return;
    }
    // ssh takes the password from our askpass program; without it no password can be passed on.
    if (programs.sshClient == SshClient::OpenSsh && !isRunnableProgram(programs.askpassProgram)) {
        m_refused = true;
        m_refusedKind = ProbeOutcome::NotStarted;
        m_refusal = programs.askpassProgram.isEmpty() ? QStringLiteral("quorrin-askpass") : programs.askpassProgram;
        // An empty capture makes the refused probe read as no answer.
        m_emptyCaptureError = createEmptyCapture(captureFile);
        return;
    }
    m_channel = PasswordChannel::open(credentials.password, &m_refusal);
    if (!m_channel) {
        m_refused = true;
        m_emptyCaptureError = createEmptyCapture(captureFile);
        return;
    }
    m_invocation = probeInvocation(probe, credentials, m_channel->path(), programs, timeLimitSeconds);
    m_sweep.setInterval(100);
    QObject::connect(&m_sweep, &QTimer::timeout, &m_sweep, [this]() {
        // A password read 130 ms after the start is noticed at the 200 ms look, and the timer then
        // stops.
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
    outcome.kind = m_refusedKind;
    outcome.detail = m_refusal;
    if (m_refusedKind == ProbeOutcome::NotStarted)
        outcome.startCause = QStringLiteral("the password helper is not installed beside the program or in its "
                                            "libexec folder");
    return outcome;
}

void ProbeLogin::closeOnceRead()
{
    if (m_channel)
        m_sweep.start();
}

void ProbeLogin::close()
{
    // The timer stops first, as the channel is closed here whether or not it was read.
    m_sweep.stop();
    if (m_channel)
        m_channel->close();
}

}  // namespace quorrin::remote
