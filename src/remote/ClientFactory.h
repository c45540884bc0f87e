#pragma once

// Makes the SSH client that the settings choose (SshClient): the one place, besides the two
// clients themselves and the settings' reading of the text, that knows which clients there are.

#include "remote/Client.h"
#include "remote/ProgramSettings.h"

#include <memory>

namespace quorrin::remote {

std::unique_ptr<Client> makeClient(const ProgramSettings& programs);

}  // namespace quorrin::remote
