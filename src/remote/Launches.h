#pragma once

// The two visible launches: the administrator's terminal and the verification login, in the
// configured client's invocations (remote/Client.h). Both return at once; the password reaches
// the client through a channel kept until the client has read it.

#include "remote/LaunchResult.h"
#include "store/LoginCredentials.h"

namespace quorrin::remote {

class Client;
class Session;

// The client's terminal (putty's own window, or ssh inside the console terminal). No run owns it,
// so Skip never reaches it; nor the verification login, which the editor owns.
LaunchResult launchTerminal(const Client& client, Session& session, const store::LoginCredentials& credentials);
// The client "echo Server Verified!;sleep 2" inside the console terminal.
LaunchResult launchVerificationLogin(const Client& client, Session& session,
                                     const store::LoginCredentials& credentials);

}  // namespace quorrin::remote
