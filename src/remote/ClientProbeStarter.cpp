/*
 * Gives each request its own ProbeRun, whose start() has been called before the caller receives
 * it.
 */
#include "remote/ClientProbeStarter.h"

#include "remote/ProbeRun.h"

namespace quorrin::remote {

std::unique_ptr<StartedProbe> ClientProbeStarter::start(const ProbeRequest& request)
{
    // Owned before start() runs, so an exception there still frees it.
    auto run = std::make_unique<ProbeRun>();
    run->start(request.probe, request.credentials, m_programs, request.captureFile, request.timeLimitSeconds);
    return run;
}

}  // namespace quorrin::remote
