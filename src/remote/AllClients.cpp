/*
 * Ends the hidden clients first, then removes the channels, captures and folders they might still
 * be using.
 */
#include "remote/AllClients.h"

#include "remote/CaptureFile.h"
#include "remote/CaptureFolder.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"

namespace quorrin::remote {

void endAllClients()
{
    endHiddenClients();
    PasswordChannel::closeAll();
    removeCreatedCaptures();
    CaptureFolder::removeAll();
}

}  // namespace quorrin::remote
