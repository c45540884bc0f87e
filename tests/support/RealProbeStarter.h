#pragma once

// The programs' real probe starter for a test, with an SSH client made from the settings and a
// session of its own, as a program's main holds them.

#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ClientProbeStarter.h"
#include "remote/ProgramSettings.h"
#include "remote/Session.h"

#include <memory>

namespace quorrin::testsupport {

class RealProbeStarter : public remote::ProbeStarter {
public:
    explicit RealProbeStarter(const remote::ProgramSettings& programs)
        : m_client(remote::makeClient(programs)), m_starter(*m_client, m_session)
    { }

    std::unique_ptr<remote::StartedProbe> start(const remote::ProbeRequest& request) override
    {
        return m_starter.start(request);
    }
    void startCycle() override { m_starter.startCycle(); }

    const remote::Client& client() const { return *m_client; }
    remote::Session& session() { return m_session; }

private:
    std::unique_ptr<remote::Client> m_client;
    remote::Session m_session;
    remote::ClientProbeStarter m_starter;
};

}  // namespace quorrin::testsupport
