#pragma once

namespace quorrin::remote {

// Ends every hidden client this system started, removes every password channel still open,
// every capture file it made that is still there and every private capture folder. Their owners
// do this as they are destroyed; this is the last sweep of a program that ends without them.
void endAllClients();

}  // namespace quorrin::remote
