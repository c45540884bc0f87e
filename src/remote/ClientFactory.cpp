/*
 * Turns the sshClient setting into a new client that the caller owns.
 */
#include "remote/ClientFactory.h"

#include "remote/OpenSshClient.h"
#include "remote/PlinkClient.h"

namespace quorrin::remote {

std::unique_ptr<Client> makeClient(const ProgramSettings& programs)
{
    switch (programs.sshClient) {
    case SshClient::OpenSsh: return std::make_unique<OpenSshClient>(programs);
    // Breaking out to the final return leaves no path without a client.
    case SshClient::Plink: break;
    }
    return std::make_unique<PlinkClient>(programs);
}

}  // namespace quorrin::remote
