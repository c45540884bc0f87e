#pragma once

// The probe starter of the programs: each probe is a ProbeRun of the configured SSH client.

#include "remote/ProbeStarter.h"
#include "remote/ProgramSettings.h"

namespace quorrin::remote {

class ClientProbeStarter : public ProbeStarter {
public:
    // The settings are read at each start; they must outlive the starter.
    explicit ClientProbeStarter(const ProgramSettings& programs) : m_programs(programs) { }

    std::unique_ptr<StartedProbe> start(const ProbeRequest& request) override;

private:
    const ProgramSettings& m_programs;
};

}  // namespace quorrin::remote
