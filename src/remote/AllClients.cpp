/*
 * Sweeps up at program end, ending the hidden clients first and only then removing the channels
 * and capture files.
 */
#include "remote/AllClients.h"

#include "remote/CaptureFile.h"
#include "remote/CaptureFolder.h"
#include "remote/PasswordChannel.h"
#include "remote/Session.h"

namespace quorrin::remote {

void endAllClients(Session& session)
{
    session.endHiddenClients();
    PasswordChannel::closeAll();
    removeCreatedCaptures();
    CaptureFolder::removeAll();
}

}  // namespace quorrin::remote
