#include "remote/ProbeRun.h"

#include "internal/HiddenCommandRun.h"
#include "internal/ProbeLogin.h"
#include "remote/CaptureFile.h"
#include "remote/LoginQuery.h"
#include "remote/RemoteLog.h"
#include "remote/Session.h"

#include <algorithm>

namespace quorrin::remote {

namespace {

const char* probeName(Probe probe)
{
    switch (probe) {
    case Probe::Status: return "status";
    case Probe::Raid: return "RAID";
    case Probe::Verification: break;
    }
    return "verification";
}

}  // namespace

ProbeRun::ProbeRun(const Client& client, Session& session, QObject* parent)
    : StartedProbe(parent), m_client(client), m_session(session)
{
    m_queryLimit.setSingleShot(true);
    m_queryLimit.setTimerType(Qt::PreciseTimer);
    connect(&m_queryLimit, &QTimer::timeout, this, [this]() { queryCut(CommandEnd::EndedBy::TimeLimit); });
}

ProbeRun::~ProbeRun()
{
    m_session.cancelStarts(this);
    // A query still running is killed by its own end.
    m_query.reset();
    // The command kills a client still running and waits for it, without telling its end.
    m_command.reset();
    m_capture.reset();
    if (m_state == State::Running && !m_captureError) {
        qCDebug(lcRemote) << "probe ended unfinished, its capture removed:" << m_captureFile;
        removeCreatedCapture(m_captureFile);
    }
}

void ProbeRun::start(Probe probe, const store::LoginCredentials& credentials, const QString& captureFile,
                     int timeLimitSeconds)
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    m_probe = probe;
    m_credentials = credentials;
    m_captureFile = captureFile;
    m_timeLimitSeconds = timeLimitSeconds;
    m_clock.start();

    CaptureCreation created = createCapture(captureFile);
    if (!created.capture) {
        m_captureError = created.error;
        m_end.captureCreated = false;
        m_end.captureError = created.error;
        finishSoon();
        return;
    }
    m_capture = std::make_unique<CreatedCapture>(std::move(*created.capture));
    if (const std::optional<ServerLogin> known = m_client.knownLogin(credentials, m_session))
        launch(*known);
    else
        startQuery();
}

void ProbeRun::startQuery()
{
    // The query ends itself after kLoginQueryMs; a time limit that comes first cuts it.
    m_query = std::make_unique<LoginQuery>(m_client, m_session);
    connect(m_query.get(), &LoginQuery::ready, this, &ProbeRun::queryEnded);
    if (m_timeLimitSeconds > 0) {
        const qint64 leftMs = std::max<qint64>(1, qint64(m_timeLimitSeconds) * 1000 - m_clock.elapsed());
        if (leftMs <= kLoginQueryMs)
            m_queryLimit.start(int(leftMs));
    }
    m_query->start(m_credentials);
}

void ProbeRun::queryEnded()
{
    if (m_state != State::Running || !m_query || m_command)
        return;
    m_queryLimit.stop();
    const ServerLogin login = m_query->login();
    m_query.reset();
    launch(login);
}

void ProbeRun::queryCut(CommandEnd::EndedBy why)
{
    if (m_state != State::Running || !m_query || m_command)
        return;
    m_queryLimit.stop();
    m_query.reset();
    m_end.started = true;
    m_end.endedBy = why;
    finishSoon();
}

void ProbeRun::launch(const ServerLogin& login)
{
    m_login = login;
    m_waitingTurn = true;
    m_session.queueStart(this, [this]() {
        m_waitingTurn = false;
        startClient();
    });
}

void ProbeRun::startClient()
{
    const ServerLogin& login = m_login;
    m_session.noteConnection(login.controlPath);
    m_probeLogin = std::make_unique<ProbeLogin>(m_client, m_probe, m_credentials, login, m_timeLimitSeconds);
    if (m_probeLogin->refused()) {
        qCDebug(lcRemote) << "probe of" << m_credentials.host << "not started: the password cannot be passed on";
        finishSoon();
        return;
    }
    const Invocation& invocation = m_probeLogin->invocation();
    m_command = std::make_unique<HiddenCommandRun>(m_session);
    // An end is told at once; a client that could not start is told from the event loop.
    connect(m_command.get(), &HiddenCommandRun::ended, this, [this]() {
        if (m_command->end().started)
            finish();
        else
            finishSoon();
    });
    qint64 limitMs = 0;
    if (m_timeLimitSeconds > 0)
        limitMs = std::max<qint64>(1, qint64(m_timeLimitSeconds) * 1000 - m_clock.elapsed());
    m_command->start(invocation.program, invocation.arguments, std::move(*m_capture), limitMs, invocation.environment);
    m_capture.reset();
    qCDebug(lcRemote) << probeName(m_probe) << "probe of" << m_credentials.host << "port" << m_credentials.port
                      << "started, capture" << m_captureFile << "time limit" << m_timeLimitSeconds << "s";
    m_probeLogin->closeOnceRead();
    if (m_command->hasEnded())
        finishSoon();
}

void ProbeRun::skip()
{
    if (m_state != State::Running)
        return;
    if (m_command) {
        m_command->skip();
    } else if (m_waitingTurn) {
        m_session.cancelStarts(this);
        m_waitingTurn = false;
        m_end.started = true;
        m_end.endedBy = CommandEnd::EndedBy::Skip;
        finishSoon();
    } else if (m_query) {
        queryCut(CommandEnd::EndedBy::Skip);
    }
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
    if (m_probeLogin)
        m_probeLogin->close();
    m_capture.reset();

    if (m_probeLogin && m_probeLogin->refused()) {
        // The password could not be passed on: no answer, and why.
        m_outcome = *m_probeLogin->refusedOutcome();
        m_outcome.byKey = m_credentials.byKey();
    } else {
        if (m_command)
            m_end = m_command->end();
        m_outcome = m_client.readEnd(m_end, m_timeLimitSeconds, m_credentials.byKey());
    }
    if (m_outcome.kind == ProbeOutcome::TimedOut)
        m_client.afterTimeLimit(m_login, m_session);
    // A capture that could not be made was never ours to read.
    if (!m_captureError)
        m_captured = ReadCapture(m_captureFile);
    qCDebug(lcRemote) << "probe ended after" << m_elapsedMs << "ms:" << reasonText(m_outcome)
                      << (m_captured ? "with" : "without") << "an answer of" << (m_captured ? m_captured->size() : 0)
                      << "bytes";
    emit finished();
}

}  // namespace quorrin::remote
