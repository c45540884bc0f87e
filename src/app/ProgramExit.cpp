#include "app/ProgramExit.h"

#include "remote/RemoteAccess.h"
#include "store/ServerCursor.h"

#include <cstdio>
#include <unistd.h>

namespace quorrin::app {

void endProgramNow()
{
    remote::endAllClients();
    store::ServerCursor::closeAll();
    std::fflush(nullptr);
    // _exit: the destructors of the windows and loops suspended below this call must not run.
    ::_exit(0);
}

}  // namespace quorrin::app
