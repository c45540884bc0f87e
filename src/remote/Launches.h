#pragma once

// The two visible launches: the administrator's terminal and the verification login on the
// console terminal, in the configured client's invocations (remote/Client.h). Neither waits: the
// server's login is asked first without waiting (remote/LoginQuery.h), then the client starts,
// and done() tells how the start went, always from the event loop. The password reaches the
// client through a channel kept until the client has read it.

#include "remote/LaunchResult.h"
#include "store/LoginCredentials.h"

#include <functional>

class QObject;

namespace quorrin::remote {

class Client;
class Session;

// Told how a launch went. Not called when the launch's context is destroyed first.
using LaunchDone = std::function<void(const LaunchResult& result)>;

// The client's terminal (putty's own window, or ssh inside the console terminal). No run owns it,
// so Skip never reaches it. The client and the session outlive the context.
void launchTerminal(const Client& client, Session& session, const store::LoginCredentials& credentials,
                    QObject* context, LaunchDone done);
// The client's verification login ("echo Server Verified!;sleep 2") inside the console terminal,
// where the client may ask the one at the terminal. The editor's own verification runs hidden
// instead and reads its outcome (maintenance/ServerVerification.h).
void launchVerificationLogin(const Client& client, Session& session, const store::LoginCredentials& credentials,
                             QObject* context, LaunchDone done);

}  // namespace quorrin::remote
