#pragma once

// The probe starter of the programs: each probe is a ProbeRun of the configured SSH client, in
// the program's session.

#include "remote/ProbeStarter.h"

namespace quorrin::remote {

class Client;
class Session;

class ClientProbeStarter : public ProbeStarter {
public:
    // The client and the session must outlive the starter.
    ClientProbeStarter(const Client& client, Session& session) : m_client(client), m_session(session) { }

    std::unique_ptr<StartedProbe> start(const ProbeRequest& request) override;
    void startCycle() override;

private:
    const Client& m_client;
    Session& m_session;
};

}  // namespace quorrin::remote
