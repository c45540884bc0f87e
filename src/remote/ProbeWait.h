#pragma once

// For the callers that must block: one ProbeRun waited for (the tests), a server's login waited
// for (the host-key step of quorrin-check, on a terminal with no window to keep serving, and the
// tests), and the program's last wait for its kept connections to end. The only nested event
// loops of remote/; the windows never call them.

#include "remote/Client.h"
#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::remote {

class Client;
class Session;

// What an ended probe left: how it ended, the captured bytes (none: no answer) and how long its
// client ran, in milliseconds.
struct ProbeRunEnd {
    ProbeOutcome outcome;
    std::optional<QByteArray> captured;
    qint64 elapsedMs = 0;
};

// Runs the probe as a ProbeRun does, with its capture in captureFile, and returns once it has
// ended; events are served meanwhile. A time limit of 0 sets none.
ProbeRunEnd runProbe(const Client& client, Session& session, Probe probe, const store::LoginCredentials& credentials,
                     const QString& captureFile, int timeLimitSeconds);

// The server's login as a LoginQuery (remote/LoginQuery.h) gives it: the known one at once, else
// the client's query, waited for at most kLoginQueryMs while events are served.
ServerLogin loginNow(const Client& client, const store::LoginCredentials& credentials, Session& session);
// The port the client uses for the server (Client::portUsed), its login query waited for at most
// kLoginQueryMs while events are served.
QString portNow(const Client& client, const store::LoginCredentials& credentials);

// The longest the program's end waits for its kept connections, all ended side by side.
inline constexpr int kConnectionsEndMs = 2000;

// Ends every connection the session's probes kept, side by side, and returns once all have
// ended or kConnectionsEndMs have passed; events are served meanwhile.
void endKeptConnections(const Client& client, Session& session);

// Ends the kept connections as the program's main returns (the monitor's main holds one).
class KeptConnectionsEnd {
public:
    KeptConnectionsEnd(const Client& client, Session& session) : m_client(client), m_session(session) { }
    ~KeptConnectionsEnd() { endKeptConnections(m_client, m_session); }
    KeptConnectionsEnd(const KeptConnectionsEnd&) = delete;
    KeptConnectionsEnd& operator=(const KeptConnectionsEnd&) = delete;

private:
    const Client& m_client;
    Session& m_session;
};

}  // namespace quorrin::remote
