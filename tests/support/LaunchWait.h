#pragma once

// A visible launch (remote/Launches.h) waited for: the tests that look at the started program
// need its result first. The client is made from the settings and kept until the launch is told.

#include "remote/LaunchResult.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

namespace quorrin::remote {
class Session;
}

namespace quorrin::testsupport {

enum class Launch { Terminal, Verification };

// How the launch went, once told (events are served meanwhile); not started, with the error
// "not told", when 20 s pass first.
remote::LaunchResult launchAndWait(Launch launch, const remote::ProgramSettings& programs, remote::Session& session,
                                   const store::LoginCredentials& credentials);

}  // namespace quorrin::testsupport
