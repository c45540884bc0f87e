#include "remote/HiddenProbeRun.h"

#include "remote/CaptureFile.h"
#include "remote/HiddenCommandRun.h"
#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"

namespace quorrin::remote {

HiddenProbeRun::HiddenProbeRun(QObject* parent) : QObject(parent), m_command(std::make_unique<HiddenCommandRun>())
{ }

HiddenProbeRun::~HiddenProbeRun()
{
    m_sweep.stop();
    // The command kills a client still running and waits for it, without telling its end.
    m_command.reset();
}

void HiddenProbeRun::start(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                           const QString& captureFile, int timeLimitSeconds)
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    m_timeLimitSeconds = timeLimitSeconds;
    m_clock.start();

    m_channel = PasswordChannel::open(credentials.password, &m_refusal);
    if (!m_channel) {
        // No login is possible: the probe ends as one that got no answer.
        m_captureError = createEmptyCapture(captureFile);
        finishSoon();
        return;
    }
    const Invocation invocation = probe == Probe::Status
        ? statusProbeInvocation(credentials, m_channel->path(), programs)
        : raidProbeInvocation(credentials, m_channel->path(), programs);
    m_program = invocation.program;

    // An end is told at once; a client that could not start is told from the event loop.
    connect(m_command.get(), &HiddenCommandRun::ended, this, [this]() {
        if (m_command->end().started)
            finish();
        else
            finishSoon();
    });
    m_command->start(invocation.program, invocation.arguments, captureFile, timeLimitSeconds);
    if (!m_command->end().captureCreated) {
        m_captureError = m_command->end().captureError;
        m_channel->close();
        finishSoon();
        return;
    }

    // The channel goes as soon as the client has read the password, not only when it ends.
    m_sweep.setInterval(100);
    connect(&m_sweep, &QTimer::timeout, this, [this]() {
        if (m_channel && m_channel->drained()) {
            m_channel->close();
            m_sweep.stop();
        }
    });
    m_sweep.start();
    if (m_command->hasEnded())
        finishSoon();
}

// Told from the event loop, never from inside start().
void HiddenProbeRun::finishSoon()
{
    QMetaObject::invokeMethod(this, &HiddenProbeRun::finish, Qt::QueuedConnection);
}

void HiddenProbeRun::finish()
{
    if (m_state != State::Running)
        return;
    m_state = State::Finished;
    m_elapsedMs = m_clock.elapsed();
    m_sweep.stop();
    if (m_channel)
        m_channel->close();

    if (!m_channel) {
        // The password could not be passed on: no answer, and why.
        m_outcome = ProbeOutcome{};
        m_outcome.captureError = m_captureError;
        m_outcome.detail = m_refusal;
    } else {
        m_end = m_command->end();
        m_outcome = classifyProbeEnd(m_program, m_end, m_timeLimitSeconds);
    }
    emit finished(m_end);
}

}  // namespace quorrin::remote
