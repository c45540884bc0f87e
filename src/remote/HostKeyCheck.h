#pragma once

// The host-key check of one server, as the configured client makes it (Client::hostKeyCheck):
// read() learns the key the server presents and whether the client knows it, and store() puts
// a key that was shown to the user where the client looks it up, only when the client is
// presented that same key again (same type, same fingerprint) at the moment it is stored. A
// known key that differs is replaced only when the caller says the replacement was confirmed.
// Everything runs on the event loop: the client's programs by QProcess signals, each with a
// time limit of its own on a timer; nothing waits.

#include "remote/HostKeyText.h"
#include "remote/Invocations.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace quorrin::remote {

class Client;

struct HostKeyReading {
    enum class State {
        Known,    // the client accepts the key the server presents
        Unknown,  // the client knows no key of the server: it may be accepted
        Changed,  // the client knows another key of that type: replacing it needs a confirmation
        Failed,   // the key could not be read: failure says why
    };
    State state = State::Failed;
    PresentedKey key;        // the key the server presented (every state but Failed)
    QString oldFingerprint;  // Changed: the fingerprint of the key the client knows; empty when
                             // it cannot be read
    QString destination;     // the host and port the client reaches ("web1.example.org port 22")
    QString place;           // the file where the client keeps the host keys
    QString failure;         // Failed: why, in the words of the grid's reasons
};

struct HostKeyStoring {
    enum class Result {
        Stored,          // the key is stored, and the client now accepts it
        NotShown,        // the server presented another key than the one shown: nothing stored
        NeedsConfirmed,  // the key would replace another one, and that was not confirmed
        Failed,          // failure says why
    };
    Result result = Result::Failed;
    PresentedKey presented;  // NotShown: the key the server presented instead (type may be empty)
    QString place;           // where it was, or would have been, stored
    QString failure;
};

class HostKeyCheck : public QObject {
    Q_OBJECT

public:
    ~HostKeyCheck() override;
    HostKeyCheck(const HostKeyCheck&) = delete;
    HostKeyCheck& operator=(const HostKeyCheck&) = delete;

    // Each starts its programs and returns at once; its signal tells the end. One at a time: a
    // call while the other runs ends that one first, without its signal.
    void read();
    void store(const PresentedKey& shown, bool replaceConfirmed);
    bool running() const;

    // The longest one program of a check may run.
    static constexpr int kStepMs = 30000;

signals:
    void readingEnded(const quorrin::remote::HostKeyReading& reading);
    void storingEnded(const quorrin::remote::HostKeyStoring& storing);

protected:
    HostKeyCheck(const Client& client, store::LoginCredentials credentials);

    struct StepEnd {
        bool started = false;
        QString startError;
        bool timedOut = false;
        int exitStatus = -1;
        QByteArray output;
        QByteArray errorOutput;
    };
    using Then = std::function<void(const StepEnd& end)>;
    // Given the error output so far, the bytes to type at the client's question, once: its
    // standard input is closed after them. None: not yet.
    using Answer = std::function<std::optional<QByteArray>(const QByteArray& errorOutput)>;

    // Runs the client program hidden, in a session of its own (no terminal to ask on), without
    // input unless an answer is given, then calls then from the event loop.
    void runStep(const Invocation& invocation, Then then, Answer answer = {});
    // Why a step's client failed, as the grid words a probe's end.
    QString failureOf(const StepEnd& end) const;
    QString destinationText(const QString& host, const QString& port) const;

    void endReading(const HostKeyReading& reading);
    void endStoring(const HostKeyStoring& storing);

    virtual void startReading() = 0;
    virtual void startStoring(const PresentedKey& shown, bool replaceConfirmed) = 0;

    const Client& m_client;
    const store::LoginCredentials m_credentials;

private:
    void stopStep();
    void finishStep();

    std::unique_ptr<QProcess> m_process;
    QTimer m_limit;
    Then m_then;
    Answer m_answer;
    StepEnd m_end;
    bool m_running = false;
};

}  // namespace quorrin::remote
