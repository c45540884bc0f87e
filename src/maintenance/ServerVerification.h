#pragma once

// The verification login after the editor's Accept, without a window: one hidden login of the
// configured client that prints "Server Verified!", in a client and a session of its own (so
// that neither the check's Skip nor its kept connections reach it), its capture in a private
// folder of its own (several verifications may run at once). It never waits: the login's query
// and the client run from the event loop, and ended() tells the result. What it says is worded
// as the grid words a server's reasons (remote::reasonText).

#include "remote/ProbeOutcome.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace quorrin::remote {
class CaptureFolder;
class Client;
class ClientProbeStarter;
class Session;
class StartedProbe;
}  // namespace quorrin::remote

namespace quorrin::maintenance {

class ServerVerification : public QObject {
    Q_OBJECT

public:
    enum class State { Verifying, Verified, Failed };

    // The verification of the server of domain; timeLimitSeconds: the probes' time limit (0: none).
    ServerVerification(QString domain, const remote::ProgramSettings& programs, int timeLimitSeconds,
                       QObject* parent = nullptr);
    // A login still running is ended with its client; ended() is not emitted then.
    ~ServerVerification() override;
    ServerVerification(const ServerVerification&) = delete;
    ServerVerification& operator=(const ServerVerification&) = delete;

    // Starts the login and returns at once; call once. ended() always follows from the event loop.
    void start(const store::LoginCredentials& credentials);
    // Once ended, logs in again with the same credentials (after the host key was accepted):
    // Verifying again, and ended() follows as after start(). Nothing while the login runs.
    void again();

    const QString& domain() const { return m_domain; }
    State state() const { return m_state; }
    // Once ended: how the login ended.
    const remote::ProbeOutcome& outcome() const { return m_outcome; }
    // The host key is why the login failed (unknown or changed): accepting it may let it in.
    bool hostKeyAtFault() const;
    // "Verifying web1...", "Server Verified!", or "Not verified: " and the reason the login failed.
    QString text() const;

signals:
    void ended();

private:
    void begin();
    void finish();

    std::unique_ptr<remote::Client> m_client;
    std::unique_ptr<remote::Session> m_session;
    std::unique_ptr<remote::ClientProbeStarter> m_starter;
    std::unique_ptr<remote::CaptureFolder> m_folder;
    std::unique_ptr<remote::StartedProbe> m_probe;
    int m_timeLimitSeconds = 0;
    QString m_domain;
    bool m_started = false;
    std::optional<store::LoginCredentials> m_credentials;  // until the window closes
    State m_state = State::Verifying;
    remote::ProbeOutcome m_outcome;
    QString m_failure;  // why it failed, when the outcome alone does not say
};

}  // namespace quorrin::maintenance
