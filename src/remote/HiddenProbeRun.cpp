#include "remote/HiddenProbeRun.h"

#include "remote/CaptureFile.h"
#include "remote/HiddenClients.h"
#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"

#include <csignal>

namespace quorrin::remote {

HiddenProbeRun::HiddenProbeRun(QObject* parent) : QObject(parent), m_client(std::make_unique<HiddenClient>())
{
    m_client->process = &m_process;
}

HiddenProbeRun::~HiddenProbeRun()
{
    m_sweep.stop();
    if (m_limit)
        m_limit->stop();
    m_process.disconnect(this);
    if (m_state == State::Running && m_process.state() != QProcess::NotRunning) {
        endClientTree(*m_client, SIGKILL);
        m_process.waitForFinished(kTerminationGraceMs);
    }
    if (m_enlisted)
        dismiss(*m_client);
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

    CaptureCreation created = createCapture(captureFile);
    if (!created.capture) {
        m_end.captureCreated = false;
        m_end.captureError = created.error;
        m_captureError = created.error;
        m_channel->close();
        finishSoon();
        return;
    }
    m_capture = std::make_unique<CreatedCapture>(std::move(*created.capture));

    prepareHiddenClient(m_process, invocation.program, invocation.arguments, m_capture->fd());
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this]() { keepErrorTail(m_end.errorOutput, m_process.readAllStandardError()); });
    m_limit = std::make_unique<ClientLimits>(*m_client, timeLimitSeconds, m_capture->fd());
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit)
            m_end.exitStatus = exitCode;
        m_end.started = true;
        finish();
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_state == State::Running) {
            m_end.started = false;
            m_end.startError = m_process.errorString();
            m_limit->stop();
            finishSoon();
        }
    });

    // The channel goes as soon as the client has read the password, not only when it ends.
    m_sweep.setInterval(100);
    connect(&m_sweep, &QTimer::timeout, this, [this]() {
        if (m_channel && m_channel->drained()) {
            m_channel->close();
            m_sweep.stop();
        }
    });
    m_sweep.start();

    m_process.start();
    enlist(*m_client);
    m_enlisted = true;
    m_limit->start();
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
    if (m_limit)
        m_limit->stop();
    if (m_channel)
        m_channel->close();

    if (!m_channel) {
        // The password could not be passed on: no answer, and why.
        m_outcome = ProbeOutcome{};
        m_outcome.captureError = m_captureError;
        m_outcome.detail = m_refusal;
    } else {
        if (m_end.started)
            keepErrorTail(m_end.errorOutput, m_process.readAllStandardError());
        if (m_enlisted) {
            m_end.endedBy = m_client->endedBy;
            dismiss(*m_client);
            m_enlisted = false;
        }
        if (m_capture)
            m_end.wroteOutput = captureHoldsOutput(m_capture->fd());
        m_capture.reset();
        m_outcome = classifyProbeEnd(m_program, m_end, m_timeLimitSeconds);
    }
    emit finished(m_end);
}

}  // namespace quorrin::remote
