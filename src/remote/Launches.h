#pragma once

// The two visible launches: the administrator's terminal and the verification login. Both return
// at once; the password reaches the client through a channel kept until the client has read it.

#include "remote/LaunchResult.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

namespace quorrin::remote {

// putty in its own window; with the SshClient setting "openssh", ssh inside the console terminal.
LaunchResult launchTerminal(const store::LoginCredentials& credentials, const ProgramSettings& programs);
// plink (or ssh) "echo Server Verified!;sleep 2" inside the console terminal.
LaunchResult launchVerificationLogin(const store::LoginCredentials& credentials, const ProgramSettings& programs);

}  // namespace quorrin::remote
