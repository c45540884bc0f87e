#pragma once

// PuTTY's plink for the probes and the verification login, putty for the administrator's
// terminal, with PuTTY's own host-key cache. Every argument list begins with "-P" and the port,
// then the login: for a server with a password "-pwfile" and the path of the password channel,
// for a server that logs in by key (no password) "-batch" where plink would otherwise ask for one
// (and "-v" for a probe, whose error output is judged, never shown) and "-i" with the KeyFile
// setting when it names a key; then the login user (root unless the server names another), "@"
// and the host. The password itself never stands in a list.

#include "remote/Client.h"

namespace quorrin::remote {

// Where a plink or putty runs, which decides how a key login may end when no key is accepted.
enum class PlinkView {
    Hidden,   // a probe: "-batch", and "-v" so that its error output tells whether keys were tried
    Console,  // the verification login in a console: "-batch"
    Window,   // putty, or plink on the host-key step's terminal: it may ask
};

class PlinkClient : public Client {
public:
    using Client::Client;

    // "-P", port, "-pwfile", passwordFile, user + "@" + host; for a key login (passwordFile
    // unused) "-P", port, what the view asks for, "-i" and the key file when one is set,
    // user + "@" + host.
    QStringList commonHead(const store::LoginCredentials& credentials, const QString& passwordFile,
                           PlinkView view) const;

    QString probeProgram() const override { return programs().plinkProgram; }
    QString terminalProgram() const override { return programs().puttyProgram; }
    StartRemedy startRemedy() const override;
    std::optional<ServerLogin> knownLogin(const store::LoginCredentials& credentials,
                                          const Session& session) const override;
    Invocation probeInvocation(Probe probe, const store::LoginCredentials& credentials, const ServerLogin& login,
                               const QString& passwordFile, int timeLimitSeconds) const override;
    // plink with "-no-antispoof" before user + "@" + host, in the Console view.
    Invocation verificationInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                      const QString& passwordFile) const override;
    // putty: an interactive window, so it takes no "-batch" even for a key login.
    Invocation terminalInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                  const QString& passwordFile) const override;
    // The verification login in the Window view.
    Invocation hostKeyLoginInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                      const QString& passwordFile) const override;
    // plink "-batch" ... "true": refuses a key it has not cached.
    Invocation hostKeyCheckInvocation(const store::LoginCredentials& credentials, const ServerLogin& login,
                                      const QString& passwordFile) const override;

    std::unique_ptr<HostKeyCheck> hostKeyCheck(const store::LoginCredentials& credentials) const override;

protected:
    void readErrorOutput(ProbeOutcome& outcome, const QString& errorText, bool byKey) const override;

private:
    Invocation verification(const store::LoginCredentials& credentials, const QString& passwordFile,
                            PlinkView view) const;
};

}  // namespace quorrin::remote
