#pragma once

// The one way a probe runs: a hidden client started without waiting for it, whose end is told by
// finished(), a StartedProbe (remote/ProbeStarter.h). ClientProbeStarter makes them for the check
// cycle, which runs up to ConcurrentProbes of them side by side, and for the RAID re-read from the
// grid, which runs one; runProbe (remote/ProbeWait.h) waits for one where a caller must block.
//
// The client is plink or ssh with the probe's invocation, its password through a channel of its own
// (removed as soon as the client has read it), standard input from the null device, standard
// output into its capture file (made new and exclusively, as every capture file), the last
// kKeptErrorOutput bytes of its error output kept in memory, the time limit and the capture cap,
// which end this client and its descendants only. skip() ends the same tree and is told as an end
// by Skip; endHiddenClients() reaches it too. With ssh the connection may
// stay open for the next probes (remote/ControlConnections.h); one that the time limit ended is
// ended with its master process.
//
// The run owns its capture: when the client has ended it reads the capture back (ReadCapture,
// which deletes it) and hands the bytes over with the outcome; a run destroyed before that ends
// its client and removes the capture unread.

#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "remote/ProbeStarter.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace quorrin::remote {

class HiddenCommandRun;
class ProbeLogin;

class ProbeRun : public StartedProbe {
    Q_OBJECT

public:
    explicit ProbeRun(QObject* parent = nullptr);
    // A client still running is killed with its descendants and waited for, and its capture
    // removed; finished() is not emitted then.
    ~ProbeRun() override;
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    // Starts the probe and returns at once; call once. finished() always follows from the event
    // loop, also when nothing could be started: a capture file that cannot be made (the outcome
    // then carries the capture error, as captureError() does at once), a password that cannot be
    // passed on (no answer) or a client program that cannot be started.
    void start(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
               const QString& captureFile, int timeLimitSeconds);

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

    // Ends this run's client and its descendants; the end is told as one by Skip (unless the
    // time limit or the cap came first). A run that has ended, or whose client never started,
    // is left as it is.
    void skip() override;

private:
    enum class State { Idle, Running, Finished };

    void finishSoon();
    void finish();

    State m_state = State::Idle;
    QString m_program;
    QString m_captureFile;
    int m_timeLimitSeconds = 0;
    bool m_byKey = false;
    SshClient m_client = SshClient::Plink;
    ProgramSettings m_programs;  // with ssh: the settings that end a kept connection
    QString m_controlPath;       // with ssh: the socket of the kept connection, if any
    std::optional<CaptureError> m_captureError;
    std::unique_ptr<ProbeLogin> m_login;
    std::unique_ptr<HiddenCommandRun> m_command;  // goes before the login's channel
    CommandEnd m_end;
    ProbeOutcome m_outcome;
    std::optional<QByteArray> m_captured;
    QDateTime m_endedAt;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = 0;
};

}  // namespace quorrin::remote
