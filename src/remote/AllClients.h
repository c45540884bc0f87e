#pragma once

namespace quorrin::remote {

class Session;

// Ends every hidden client of the session, removes every password channel still open, every
// capture file this program made that is still there and every private capture folder. Their
// owners do this as they are destroyed; this is the last sweep of a program that ends without
// them.
void endAllClients(Session& session);

}  // namespace quorrin::remote
