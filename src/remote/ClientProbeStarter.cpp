#include "remote/ClientProbeStarter.h"

#include "remote/ProbeRun.h"
#include "remote/Session.h"

namespace quorrin::remote {

std::unique_ptr<StartedProbe> ClientProbeStarter::start(const ProbeRequest& request)
{
    auto run = std::make_unique<ProbeRun>(m_client, m_session);
    run->start(request.probe, request.credentials, request.captureFile, request.timeLimitSeconds);
    return run;
}

void ClientProbeStarter::startCycle()
{
    m_session.startCycle();
}

}  // namespace quorrin::remote
