#include "remote/ProbeRun.h"

#include "internal/HiddenCommandRun.h"
#include "internal/ProbeLogin.h"
#include "remote/CaptureFile.h"
#include "remote/ControlConnections.h"
#include "remote/OpenSshInvocations.h"
#include "remote/RemoteLog.h"

namespace quorrin::remote {

ProbeRun::ProbeRun(QObject* parent) : StartedProbe(parent), m_command(std::make_unique<HiddenCommandRun>())
{ }

ProbeRun::~ProbeRun()
{
    // The command kills a client still running and waits for it, without telling its end.
    m_command.reset();
    if (m_state == State::Running && !m_captureFile.isEmpty()) {
        qCDebug(lcRemote) << "probe ended unfinished, its capture removed:" << m_captureFile;
        removeCreatedCapture(m_captureFile);
    }
}

void ProbeRun::start(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                     const QString& captureFile, int timeLimitSeconds)
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    m_captureFile = captureFile;
    m_timeLimitSeconds = timeLimitSeconds;
    m_clock.start();

    m_byKey = credentials.byKey();
    m_client = programs.sshClient;
    m_login = std::make_unique<ProbeLogin>(probe, credentials, programs, captureFile, timeLimitSeconds);
    if (m_login->refused()) {
        m_captureError = m_login->emptyCaptureError();
        qCDebug(lcRemote) << "probe of" << credentials.host << "not started: the password cannot be passed on";
        finishSoon();
        return;
    }
    const Invocation& invocation = m_login->invocation();
    m_program = invocation.program;
    if (m_client == SshClient::OpenSsh) {
        m_programs = programs;
        m_controlPath = openSshLogin(credentials, programs).controlPath;
    }

    // An end is told at once; a client that could not start is told from the event loop.
    connect(m_command.get(), &HiddenCommandRun::ended, this, [this]() {
        if (m_command->end().started)
            finish();
        else
            finishSoon();
    });
    m_command->start(invocation.program, invocation.arguments, captureFile, timeLimitSeconds, invocation.environment);
    if (!m_command->end().captureCreated) {
        m_captureError = m_command->end().captureError;
        m_login->close();
        finishSoon();
        return;
    }
    qCDebug(lcRemote) << (probe == Probe::Status ? "status" : "RAID") << "probe of" << credentials.host << "port"
                      << credentials.port << "started, capture" << captureFile << "time limit" << timeLimitSeconds
                      << "s";
    m_login->closeOnceRead();
    if (m_command->hasEnded())
        finishSoon();
}

void ProbeRun::skip()
{
    if (m_state == State::Running)
        m_command->skip();
}

// Told from the event loop, never from inside start().
void ProbeRun::finishSoon()
{
    QMetaObject::invokeMethod(this, &ProbeRun::finish, Qt::QueuedConnection);
}

void ProbeRun::finish()
{
    if (m_state != State::Running)
        return;
    m_state = State::Finished;
    m_elapsedMs = m_clock.elapsed();
    m_endedAt = QDateTime::currentDateTime();
    m_login->close();

    if (m_login->refused()) {
        // The password could not be passed on: no answer, and why.
        m_outcome = m_login->refusedOutcome();
    } else {
        m_end = m_command->end();
        m_outcome = classifyProbeEnd(m_program, m_end, m_timeLimitSeconds, m_byKey, m_client);
    }
    // A kept connection that did not answer within the time limit is ended, so that the next
    // probe logs in anew rather than waiting on it again.
    if (m_outcome.kind == ProbeOutcome::TimedOut && !m_controlPath.isEmpty())
        endConnection(m_controlPath, m_programs);
    // A capture that could not be made was never ours to read.
    if (!m_captureError)
        m_captured = ReadCapture(m_captureFile);
    qCDebug(lcRemote) << "probe ended after" << m_elapsedMs << "ms:" << reasonText(m_outcome)
                      << (m_captured ? "with" : "without") << "an answer of" << (m_captured ? m_captured->size() : 0)
                      << "bytes";
    emit finished();
}

}  // namespace quorrin::remote
