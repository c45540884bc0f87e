#pragma once

// The host-key step of an engine's setup: quorrin-check --accept-host-key DOMAIN, run on a
// terminal as the engine's user, logs in to the stored server's host and port once with the SSH
// client in the foreground, so that the client asks its own question about the server's host key
// on that terminal and, when it is accepted, caches the key in that user's cache, where the
// checks look it up.

#include "store/LoginCredentials.h"
#include "store/ServerRecord.h"

#include <QString>

#include <functional>
namespace quorrin::remote {
class Client;
class Session;
}  // namespace quorrin::remote

namespace quorrin::check {

// Exit statuses of the step.
inline constexpr int kHostKeyAccepted = 0;     // the key is cached: a login in batch mode succeeded
inline constexpr int kHostKeyNotAccepted = 2;  // refused, accepted once only, or the login failed
inline constexpr int kHostKeyNotTried = 3;     // no terminal, no credentials, no client: no login was made

// Whether standard input and standard error are a terminal, on which the client can ask.
bool onTerminal();

// Logs in to the record's server as root with its stored password (through the password
// channel) and runs the verification command, the client's standard input, output and error
// being this program's own; after a login, a second one in the client's batch mode tells whether
// the key is now cached. Says what it does and how it ended through tell, a line at a time (the
// program writes them to the terminal); returns one of the statuses above.
int acceptHostKey(const store::ServerRecord& record, const store::CipherSettings& cipher,
                  const remote::Client& sshClient, remote::Session& session,
                  const std::function<void(const QString&)>& tell);

}  // namespace quorrin::check
