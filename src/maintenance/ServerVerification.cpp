#include "maintenance/ServerVerification.h"

#include "remote/CaptureFolder.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ClientProbeStarter.h"
#include "remote/ProbeCommands.h"
#include "remote/ProbeStarter.h"
#include "remote/Session.h"

namespace quorrin::maintenance {

ServerVerification::ServerVerification(QString domain, const remote::ProgramSettings& programs, int timeLimitSeconds,
                                       QObject* parent)
    : QObject(parent), m_client(remote::makeClient(programs)),
      m_session(std::make_unique<remote::Session>(remote::ConnectionLife::NotKept)),
      m_starter(std::make_unique<remote::ClientProbeStarter>(*m_client, *m_session)),
      m_timeLimitSeconds(timeLimitSeconds), m_domain(std::move(domain))
{ }

// The probe goes before the folder that holds its capture, and before the session and client
// it runs in.
ServerVerification::~ServerVerification()
{
    m_probe.reset();
    m_folder.reset();
}

void ServerVerification::start(const store::LoginCredentials& credentials)
{
    if (m_started)
        return;
    m_started = true;
    m_credentials = credentials;
    begin();
}

void ServerVerification::again()
{
    if (!m_started || m_state == State::Verifying)
        return;
    m_probe.reset();
    m_folder.reset();
    m_state = State::Verifying;
    m_outcome = remote::ProbeOutcome();
    m_failure.clear();
    begin();
}

void ServerVerification::begin()
{
    remote::CaptureError whyNot;
    m_folder = remote::CaptureFolder::make(&whyNot);
    if (!m_folder) {
        m_outcome.kind = remote::ProbeOutcome::Other;
        m_outcome.captureError = whyNot;
        m_outcome.detail = whyNot.message();
        QMetaObject::invokeMethod(
            this,
            [this]() {
                m_state = State::Failed;
                emit ended();
            },
            Qt::QueuedConnection);
        return;
    }
    remote::ProbeRequest request;
    request.probe = remote::Probe::Verification;
    request.credentials = *m_credentials;
    request.captureFile = m_folder->captureFile(0);
    request.timeLimitSeconds = m_timeLimitSeconds;
    m_probe = m_starter->start(request);
    connect(m_probe.get(), &remote::StartedProbe::finished, this, &ServerVerification::finish);
}

void ServerVerification::finish()
{
    m_outcome = m_probe->outcome();
    const std::optional<QByteArray>& captured = m_probe->captured();
    const bool verified = m_outcome.kind == remote::ProbeOutcome::Answered && captured
        && captured->contains(remote::kVerifiedLine);
    if (!verified && m_outcome.kind == remote::ProbeOutcome::Answered)
        m_failure = QStringLiteral("the server answered, but not \"%1\"").arg(QLatin1String(remote::kVerifiedLine));
    m_state = verified ? State::Verified : State::Failed;
    emit ended();
}

bool ServerVerification::hostKeyAtFault() const
{
    return m_state == State::Failed && m_outcome.hostKeyRefused();
}

QString ServerVerification::text() const
{
    switch (m_state) {
    case State::Verifying: return QStringLiteral("Verifying %1...").arg(m_domain);
    case State::Verified: return QString::fromLatin1(remote::kVerifiedLine);
    case State::Failed: break;
    }
    return QStringLiteral("Not verified: %1").arg(m_failure.isEmpty() ? remote::reasonText(m_outcome) : m_failure);
}

}  // namespace quorrin::maintenance
