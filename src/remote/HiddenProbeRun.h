#pragma once

// One probe's client run hidden without waiting for it, so that several probes can run side by
// side: what runProbe does, except that start() returns at once and finished() tells the end.
//
// The client is plink with the probe's invocation, its password through a channel of its own
// (removed as soon as the client has read it), standard input from the null device, standard
// output into its own capture file (made new and exclusively, as every capture file), the last
// kKeptErrorOutput bytes of its error output kept in memory, and the time limit, which ends this
// client and its descendants only. It is a hidden client like RunCommand's: KillProcess (Skip)
// and endHiddenClients() reach it, and an end by Skip is told as such.

#include "remote/ProbeOutcome.h"
#include "remote/ProgramSettings.h"
#include "remote/RemoteAccess.h"
#include "store/LoginCredentials.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace quorrin::remote {

class HiddenCommandRun;
class ProbeLogin;

class HiddenProbeRun : public QObject {
    Q_OBJECT

public:
    explicit HiddenProbeRun(QObject* parent = nullptr);
    // A client still running is killed with its descendants and waited for; finished() is not
    // emitted then.
    ~HiddenProbeRun() override;
    HiddenProbeRun(const HiddenProbeRun&) = delete;
    HiddenProbeRun& operator=(const HiddenProbeRun&) = delete;

    // Starts the probe and returns at once; call once. finished() always follows from the event
    // loop, also when nothing could be started: a capture file that cannot be made (the outcome
    // then carries the capture error, as captureError() does at once), a password that cannot be
    // passed on (an empty capture: no answer) or a client program that cannot be started. The
    // capture is read afterwards with ReadCapture(captureFile).
    void start(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
               const QString& captureFile, int timeLimitSeconds);

    bool isRunning() const { return m_state == State::Running; }
    bool isFinished() const { return m_state == State::Finished; }
    // Known as soon as start() has returned.
    const std::optional<CaptureError>& captureError() const { return m_captureError; }
    // How the client ended, and what that means, once finished.
    const CommandEnd& end() const { return m_end; }
    const ProbeOutcome& outcome() const { return m_outcome; }
    // From start() to the client's end, in milliseconds, once finished.
    qint64 elapsedMs() const { return m_elapsedMs; }

signals:
    void finished(const quorrin::remote::CommandEnd& end);

private:
    enum class State { Idle, Running, Finished };

    void finishSoon();
    void finish();

    State m_state = State::Idle;
    QString m_program;
    int m_timeLimitSeconds = 0;
    std::optional<CaptureError> m_captureError;
    std::unique_ptr<ProbeLogin> m_login;
    std::unique_ptr<HiddenCommandRun> m_command;  // goes before the login's channel
    CommandEnd m_end;
    ProbeOutcome m_outcome;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = 0;
};

}  // namespace quorrin::remote
