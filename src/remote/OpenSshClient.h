#pragma once

// OpenSSH's ssh (the SshClient setting "openssh") for the probes, the verification login and the
// terminal, with the user's ~/.ssh/config, known_hosts and agent. The destination is the store's
// (ServerHost, else Domain) with the user the store names; without one, the user that the
// configuration gives the host (learnt with "ssh -G", once per server), else root. "-p" only when
// the store holds a port, so that the configuration's Port applies otherwise. Host keys come from
// known_hosts only (StrictHostKeyChecking=yes). A server without a password logs in by key, in
// batch mode for the hidden probes; a password reaches ssh through our askpass program, which
// reads it from a password channel whose path alone stands in the environment (one prompt at
// most), and only for the target's own prompt: the login that ssh -G gives (its user, and its
// HostKeyAlias or HostName) stands beside it, so that a jump host's prompt gets nothing. The probes keep their
// connection open for ReuseConnections seconds (remote/ControlConnections.h); a probe over a live connection needs no
// password channel.

#include "remote/Client.h"

namespace quorrin::remote {

// The environment variable that names the password channel for quorrin-askpass.
inline constexpr char kAskpassChannelVariable[] = "QUORRIN_ASKPASS_FIFO";
// Set to 1, it lets quorrin-askpass ask the controlling terminal any question but the password's.
inline constexpr char kAskpassTerminalVariable[] = "QUORRIN_ASKPASS_TERMINAL";
// The login whose prompt alone quorrin-askpass answers ("user@host").
inline constexpr char kAskpassLoginVariable[] = "QUORRIN_ASKPASS_LOGIN";
// The program that starts the hidden ssh: an ssh that another one started (a jump host's) and
// that asks for a password is ended by quorrin-askpass.
inline constexpr char kAskpassOwnerVariable[] = "QUORRIN_ASKPASS_OWNER";

class OpenSshClient : public Client {
public:
    using Client::Client;

    QString probeProgram() const override { return programs().sshProgram; }
    QString terminalProgram() const override { return programs().sshProgram; }
    StartRemedy startRemedy() const override;
    std::optional<ProbeOutcome> missingPasswordHelper(const store::LoginCredentials& credentials) const override;

    // Known at once with a stored user and a key; else from the session's answer for the server
    // (a password login asks too: its prompt names the host as the configuration gives it).
    std::optional<ServerLogin> knownLogin(const store::LoginCredentials& credentials,
                                          const Session& session) const override;
    // ssh -G ["-p" port] -- host: what ssh makes of its configuration, without connecting.
    Invocation loginQuery(const store::LoginCredentials& credentials) const override;
    // A Host entry that names its own User keeps it; otherwise the user is root, as with plink
    // (ssh's own default, the local user's name, counts as none).
    ServerLogin learnLogin(const store::LoginCredentials& credentials, const QByteArray& output, bool ok,
                           Session& session) const override;
    bool throughLiveConnection(const ServerLogin& login) const override;

    Invocation probeInvocation(Probe probe, const store::LoginCredentials& credentials, const ServerLogin& login,
                               const QString& passwordFile, int timeLimitSeconds) const override;
    Invocation verificationInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                      const QString& passwordFile) const override;
    // ssh without a command inside the console terminal: the administrator's interactive session.
    Invocation terminalInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                  const QString& passwordFile) const override;
    // StrictHostKeyChecking=ask on the terminal; quorrin-askpass hands ssh's question about the
    // key to the one at the terminal, the password still comes from the channel.
    Invocation hostKeyLoginInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                      const QString& passwordFile) const override;
    // A hidden login as the checks make it, running "true".
    Invocation hostKeyCheckInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                      const QString& passwordFile) const override;

    void afterTimeLimit(const ServerLogin& login, Session& session) const override;
    void forgetServer(const store::LoginCredentials& before, Session& session) const override;
    void endKeptConnections(Session& session, int stepMs) const override;

    // The key under which the session keeps a server's answer: every setting the answer depends on.
    QString loginKey(const store::LoginCredentials& credentials) const;

    std::unique_ptr<HostKeyCheck> hostKeyCheck(const store::LoginCredentials& credentials) const override;
    // The "port" of ssh -G's answer.
    QString portUsed(const store::LoginCredentials& credentials, const QByteArray& queryOutput) const override;

protected:
    void readErrorOutput(ProbeOutcome& outcome, const QString& errorText, bool byKey) const override;

private:
    enum class View { Hidden, Console, Window };

    ServerLogin loginTo(const QString& destination, const store::LoginCredentials& credentials,
                        const Session& session) const;
    QStringList options(const store::LoginCredentials& credentials, const ServerLogin& login, View view,
                        int timeLimitSeconds) const;
    QStringList passwordEnvironment(const store::LoginCredentials& credentials, const ServerLogin& login,
                                    const QString& passwordFile, View view) const;
};

}  // namespace quorrin::remote
