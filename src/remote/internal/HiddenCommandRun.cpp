/*
 * Runs one hidden client with its output going to a capture file, and gathers how it ended in
 * m_end. start() makes the capture, prepares the process and its limits, then starts and enlists
 * the client. QProcess's signals lead to clientEnded(), which stops the limits before conclude()
 * takes the results and lets go of client and capture. An end told while start() is still at work
 * is concluded there, without ended().
 */
#include "internal/HiddenCommandRun.h"

#include "internal/HiddenClients.h"
#include "remote/CaptureFile.h"
#include "remote/ProcessRunner.h"

#include <csignal>

namespace quorrin::remote {

HiddenCommandRun::HiddenCommandRun(QObject* parent) : QObject(parent), m_client(std::make_unique<HiddenClient>())
{
    m_client->process = &m_process;
}

HiddenCommandRun::~HiddenCommandRun()
{
    if (m_limits)
        m_limits->stop();
    // Disconnected before the kill, since waitForFinished() would otherwise deliver finished() to
    // the handler and ended() would be emitted from a dying object.
    m_process.disconnect(this);
    if (!m_ended && m_process.state() != QProcess::NotRunning) {
        endClientTree(*m_client, SIGKILL);
        m_process.waitForFinished(kTerminationGraceMs);
    }
    // The list of hidden clients holds a plain pointer to m_client, so the entry has to go before
    // m_client is freed.
    if (m_enlisted)
        dismiss(*m_client);
}

void HiddenCommandRun::start(const QString& program, const QStringList& arguments, const QString& captureFile,
                             int timeLimitSeconds, const QStringList& environment)
{
    CaptureCreation created = createCapture(captureFile);
    if (!created.capture) {
        m_end.captureCreated = false;
        m_end.captureError = created.error;
        m_ended = true;
        return;
    }
    m_capture = std::make_unique<CreatedCapture>(std::move(*created.capture));
    const int captureFd = m_capture->fd();

    prepareHiddenClient(m_process, program, arguments, captureFd);
    addEnvironment(m_process, environment);
    // Only the end of the error output is kept: the reason stands in the last lines.
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this]() { keepErrorTail(m_end.errorOutput, m_process.readAllStandardError()); });
    m_limits = std::make_unique<ClientLimits>(*m_client, timeLimitSeconds, captureFd);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (m_ended)
            return;
        if (status == QProcess::NormalExit)
            m_end.exitStatus = exitCode;
        m_end.started = true;
        clientEnded();
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || m_ended)
            return;
        m_end.started = false;
        m_end.startError = m_process.errorString();
        clientEnded();
    });

    // QProcess may tell a failed start from within start(). The flag puts conclude() off until
    // enlist() has run, so that its dismiss() has an entry to remove.
    m_starting = true;
    m_process.start();
    enlist(*m_client);
    m_enlisted = true;
    m_limits->start();
    m_starting = false;

    // A client that is not running and has not told its end has nothing more to tell.
    if (!m_ended && m_process.state() == QProcess::NotRunning) {
        m_end.started = true;
        m_ended = true;
        m_limits->stop();
    }
    if (m_ended)
        conclude();
}

void HiddenCommandRun::skip()
{
    if (!m_ended && m_limits)
        m_limits->endBySkip();
}

void HiddenCommandRun::clientEnded()
{
    m_ended = true;
    // stop() takes a last look at the capture's size and may still set endedBy, so it has to come
    // before conclude() copies endedBy and closes the capture.
    m_limits->stop();
    // An end told while start() is still at work is concluded by start(), once the client is
    // enlisted; ended() is not emitted then.
    if (m_starting)
        return;
    conclude();
    emit ended();
}

void HiddenCommandRun::conclude()
{
    if (m_end.started)
        keepErrorTail(m_end.errorOutput, m_process.readAllStandardError());
    m_end.endedBy = m_client->endedBy;
    m_end.wroteOutput = captureHoldsOutput(m_capture->fd());
    dismiss(*m_client);
    m_enlisted = false;
    m_capture.reset();
}

}  // namespace quorrin::remote
