#pragma once

// The SSH client that the settings choose, as one interface: plink with putty (PlinkClient) or
// OpenSSH's ssh (OpenSshClient), made once from the settings by makeClient()
// (remote/ClientFactory.h). Everything that differs between the two lives behind it: the
// invocations (the probes, the verification login, the terminal, the host-key step of an engine's
// setup), what a probe must learn before its client starts (ssh: the login its configuration
// gives the server), the reading of the client's own error output into reasons and their
// wording, the setting and program to name when it cannot start, and what follows a time limit.
// Nothing outside the two implementations and the factory asks which client is configured.

#include "remote/Invocations.h"
#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace quorrin::remote {

class HostKeyCheck;
class Session;

// How the client reaches one server: the destination it is given and, with a connection kept
// between probes, the socket of that connection (empty: none is kept); for ssh with a password,
// the login its password prompt names ("user@host", the host as its configuration gives it).
struct ServerLogin {
    QString destination;
    QString controlPath;
    QString promptLogin;
};

class Client {
public:
    explicit Client(ProgramSettings programs) : m_programs(std::move(programs)) { }
    virtual ~Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const ProgramSettings& programs() const { return m_programs; }

    // The program the hidden probes and the verification login run.
    virtual QString probeProgram() const = 0;
    // The client program of the administrator's terminal.
    virtual QString terminalProgram() const = 0;
    // What to tell when the probe program cannot be started: the setting that names it and
    // what to set it to.
    virtual StartRemedy startRemedy() const = 0;
    // A password login needs a helper program that cannot be run: why, as a NotStarted outcome
    // (detail: the helper; startCause: why; remedy: what to do). None when nothing is missing.
    virtual std::optional<ProbeOutcome> missingPasswordHelper(const store::LoginCredentials& credentials) const;

    // The login is known without asking anyone: from the credentials alone, or from an answer
    // the session keeps. None: ask loginQuery() first.
    virtual std::optional<ServerLogin> knownLogin(const store::LoginCredentials& credentials,
                                                  const Session& session) const = 0;
    // The program and arguments that tell the login (run without input; its standard output is
    // given to readLoginAnswer()).
    virtual Invocation loginQuery(const store::LoginCredentials& credentials) const;
    // The login from the query's output (ok false: the query failed or did not end in time), kept
    // in the session as the rules of the client say.
    virtual ServerLogin learnLogin(const store::LoginCredentials& credentials, const QByteArray& output, bool ok,
                                   Session& session) const;

    // A connection kept for the login is open and listening: a probe over it logs in with no
    // password, so no password channel is made for it.
    virtual bool throughLiveConnection(const ServerLogin& login) const;

    // The hidden probe, with its password channel (empty for a key login) and its time limit in
    // seconds (0: none).
    virtual Invocation probeInvocation(Probe probe, const store::LoginCredentials& credentials,
                                       const ServerLogin& login, const QString& passwordFile,
                                       int timeLimitSeconds) const = 0;
    // The verification login as a console program for consoleInvocation() (launchVerificationLogin,
    // where the client may ask the one at the terminal); the editor's own verification runs
    // hidden, as the probe Probe::Verification.
    virtual Invocation verificationInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                              const QString& passwordFile) const = 0;
    // The administrator's terminal, as it is launched (putty's own window, or ssh in the console).
    virtual Invocation terminalInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                          const QString& passwordFile) const = 0;
    // The host-key step of an engine's setup: the verification login on the terminal in the
    // foreground, where the client may ask about an unknown host key.
    virtual Invocation hostKeyLoginInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                              const QString& passwordFile) const = 0;
    // A second login that may not ask (batch mode), which succeeds only when the host key is
    // cached: whether the host-key step cached it.
    virtual Invocation hostKeyCheckInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                              const QString& passwordFile) const = 0;

    // The check of the server's host key as this client keeps it (remote/HostKeyCheck.h): the key
    // the server presents, whether the client accepts it, and the storing of a key that was
    // shown where the client looks it up.
    virtual std::unique_ptr<HostKeyCheck> hostKeyCheck(const store::LoginCredentials& credentials) const = 0;
    // The port the client reaches the server on, from the login query's output (ssh: the port
    // of its configuration when the store holds none); the stored port without one.
    virtual QString portUsed(const store::LoginCredentials& credentials, const QByteArray& queryOutput) const;

    // Judges how a probe's client ended. Ended by Skip, the time limit or the capture cap counts
    // as such even after partial output; otherwise output means Answered, and without output
    // readErrorOutput() tells the reason from the client's error output.
    ProbeOutcome readEnd(const CommandEnd& end, int timeLimitSeconds, bool byKey) const;

    // After a probe that the time limit ended: a kept connection that did not answer is ended
    // (in the session, on timers), so that the next probe logs in anew.
    virtual void afterTimeLimit(const ServerLogin& login, Session& session) const;
    // A server's login changed (its host, port, user or password): the connection kept for the
    // login it had is ended (in the session, on timers) and what the client learnt of it is
    // forgotten, so that the next probe logs in anew with what it has now.
    virtual void forgetServer(const store::LoginCredentials& before, Session& session) const;
    // Starts the end of every connection the session's probes kept, side by side, each step of
    // each end waiting stepMs at most (remote/Session.h); the program's end waits for them.
    virtual void endKeptConnections(Session& session, int stepMs) const;

protected:
    // Reads the client's error output (text, line ends as '\n') into the outcome's kind.
    virtual void readErrorOutput(ProbeOutcome& outcome, const QString& errorText, bool byKey) const = 0;

private:
    ProgramSettings m_programs;
};

// The longest the login query may take before it counts as failed.
inline constexpr int kLoginQueryMs = 3000;

}  // namespace quorrin::remote
