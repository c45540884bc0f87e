#include "remote/HiddenProbeRun.h"

#include "remote/HiddenCommandRun.h"
#include "remote/ProbeLogin.h"

namespace quorrin::remote {

HiddenProbeRun::HiddenProbeRun(QObject* parent) : QObject(parent), m_command(std::make_unique<HiddenCommandRun>())
{ }

HiddenProbeRun::~HiddenProbeRun()
{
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

    m_login = std::make_unique<ProbeLogin>(probe, credentials, programs, captureFile);
    if (m_login->refused()) {
        m_captureError = m_login->emptyCaptureError();
        finishSoon();
        return;
    }
    const Invocation& invocation = m_login->invocation();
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
        m_login->close();
        finishSoon();
        return;
    }
    m_login->closeOnceRead();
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
    m_login->close();

    if (m_login->refused()) {
        // The password could not be passed on: no answer, and why.
        m_outcome = m_login->refusedOutcome();
    } else {
        m_end = m_command->end();
        m_outcome = classifyProbeEnd(m_program, m_end, m_timeLimitSeconds);
    }
    emit finished(m_end);
}

}  // namespace quorrin::remote
