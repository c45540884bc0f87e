#pragma once

// The invocations of OpenSSH's ssh (the SshClient setting "openssh"). The destination is the
// store's (ServerHost, else Domain), with the user the store names; without one, the user that
// the administrator's ~/.ssh/config gives the host, else root. "-p" only when the store holds a
// port, so that the configuration's Port applies otherwise. Host keys come from known_hosts
// only (StrictHostKeyChecking=yes). A server without a password logs in by key, in batch mode
// for the hidden probes; a password reaches ssh through our askpass program, which reads it from
// a password channel whose path alone stands in the environment (one prompt at most). The
// probes keep their connection open for ReuseConnections seconds (remote/ControlConnections.h).

#include "remote/Invocations.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QString>
#include <QStringList>

namespace quorrin::remote {

// The environment variable that names the password channel for quorrin-askpass.
inline constexpr char kAskpassChannelVariable[] = "QUORRIN_ASKPASS_FIFO";
// Set to 1, it lets quorrin-askpass ask the controlling terminal any question but the password's.
inline constexpr char kAskpassTerminalVariable[] = "QUORRIN_ASKPASS_TERMINAL";

// How ssh reaches one server: the destination it is given and the socket of the connection it
// keeps open (empty when none is kept, or ssh could not tell it).
struct OpenSshLogin {
    QString destination;
    QString controlPath;
};

// Works out the destination and the socket from what ssh itself makes of its configuration
// (ssh -G), once per server in the life of the program.
OpenSshLogin openSshLogin(const store::LoginCredentials& credentials, const ProgramSettings& programs);

// The options before the destination: "-p" and the port when stored, "-i" and the key file when
// set, and -o options for the view: batch mode for a hidden probe of a key server, at most one
// password prompt for a password server, strict host keys, the connect timeout within the time
// limit (seconds; 0: ssh's own), and for the hidden probes the kept connection.
QStringList openSshOptions(const store::LoginCredentials& credentials, const ProgramSettings& programs, ClientView view,
                           int timeLimitSeconds);

// The environment entries ("NAME=value") that a password login adds: our askpass program, forced,
// and the password channel's path. None for a key login.
QStringList openSshPasswordEnvironment(const store::LoginCredentials& credentials, const QString& passwordFile,
                                       const ProgramSettings& programs);

// ssh with the command of the probe.
Invocation openSshProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                  const ProgramSettings& programs, const QString& command, int timeLimitSeconds);
// ssh with the verification command; the view decides whether it may ask (Console: strict host
// keys; Window: the host-key step of an engine's setup, which asks about an unknown key).
Invocation openSshVerificationInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                         const ProgramSettings& programs, ClientView view);
// ssh without a command: the administrator's interactive session, shown through
// consoleInvocation().
Invocation openSshTerminalInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                     const ProgramSettings& programs);

}  // namespace quorrin::remote
