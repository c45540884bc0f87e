#pragma once

// The one way a probe runs: a hidden client started without waiting for it, whose end is told by
// finished(), a StartedProbe (remote/ProbeStarter.h). ClientProbeStarter makes them for the check
// cycle, which runs up to ConcurrentProbes of them side by side, and for the RAID re-read from the
// grid, which runs one; runProbe (remote/ProbeWait.h) waits for one where a caller must block.
//
// Its steps, each from the event loop: the capture file is made (new and exclusively, as every
// capture file); when the client must learn the server's login first (remote/Client.h: ssh's "ssh
// -G", whose answer the session keeps), that query runs without being waited for; then the client
// starts, in its turn of the session's starts, with the probe's invocation, its password through a
// channel of its own (removed as soon as the client has read it; none for a key login or a live
// kept connection), standard input from the null device, standard output into the capture, the last
// kKeptErrorOutput bytes of its error output kept in memory, and the capture cap. The time limit
// counts from start() and covers every step; it ends this client and its descendants only, as does
// skip(), which is told as an end by Skip. After a time limit the client does what follows one
// (ssh: its kept connection is ended, on timers, in the session).
//
// The run owns its capture: when the client has ended it reads the capture back (ReadCapture,
// which deletes it) and hands the bytes over with the outcome; a run destroyed before that ends
// its client and removes the capture unread.

#include "remote/Client.h"
#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "remote/ProbeStarter.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace quorrin::remote {

class CreatedCapture;
class HiddenCommandRun;
class LoginQuery;
class ProbeLogin;
class Session;

class ProbeRun : public StartedProbe {
    Q_OBJECT

public:
    // The client and the session outlive the run.
    ProbeRun(const Client& client, Session& session, QObject* parent = nullptr);
    // A client still running is killed with its descendants and waited for, and its capture
    // removed; finished() is not emitted then.
    ~ProbeRun() override;
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    // Starts the probe and returns at once; call once. finished() always follows from the event
    // loop, also when nothing could be started: a capture file that cannot be made (the outcome
    // then carries the capture error, as captureError() does at once), a password that cannot be
    // passed on (no answer) or a client program that cannot be started.
    void start(Probe probe, const store::LoginCredentials& credentials, const QString& captureFile,
               int timeLimitSeconds);

    bool isRunning() const { return m_state == State::Running; }
    bool isFinished() const override { return m_state == State::Finished; }
    // Known as soon as start() has returned.
    const std::optional<CaptureError>& captureError() const override { return m_captureError; }
    // Once finished: how the client ended (what the process runner saw, and what that means),
    // the captured bytes (none: the server gave no answer), when it ended and how long it ran,
    // from start() to the client's end, in milliseconds.
    const CommandEnd& end() const { return m_end; }
    const ProbeOutcome& outcome() const override { return m_outcome; }
    const std::optional<QByteArray>& captured() const override { return m_captured; }
    const QDateTime& endedAt() const override { return m_endedAt; }
    qint64 elapsedMs() const override { return m_elapsedMs; }
    const QString& captureFile() const { return m_captureFile; }
    // The login the client used (known once the client has started).
    const ServerLogin& login() const { return m_login; }

    // Ends this run's client and its descendants (or its login query); the end is told as one by
    // Skip (unless the time limit or the cap came first). A run that has ended, or whose client
    // never started, is left as it is.
    void skip() override;

private:
    enum class State { Idle, Running, Finished };

    void startQuery();
    void queryEnded();
    // The query did not end: by the time limit, Skip or its own longest time.
    void queryCut(CommandEnd::EndedBy why);
    // Waits for the session's turn to start a client (Session::queueStart), then starts it.
    void launch(const ServerLogin& login);
    void startClient();
    void finishSoon();
    void finish();

    const Client& m_client;
    Session& m_session;
    State m_state = State::Idle;
    Probe m_probe = Probe::Status;
    store::LoginCredentials m_credentials;
    QString m_captureFile;
    int m_timeLimitSeconds = 0;
    ServerLogin m_login;
    bool m_waitingTurn = false;
    std::optional<CaptureError> m_captureError;
    std::unique_ptr<CreatedCapture> m_capture;  // until the client takes it
    std::unique_ptr<LoginQuery> m_query;
    QTimer m_queryLimit;  // the time limit, when it comes before the query's own
    std::unique_ptr<ProbeLogin> m_probeLogin;
    std::unique_ptr<HiddenCommandRun> m_command;  // goes before the login's channel
    CommandEnd m_end;
    ProbeOutcome m_outcome;
    std::optional<QByteArray> m_captured;
    QDateTime m_endedAt;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = 0;
};

}  // namespace quorrin::remote
