#pragma once

namespace quorrin::app {

// Ends the program at once with exit status 0, from wherever it is called, also from inside
// nested event loops: every hidden client and password channel is ended, every store is closed,
// and no further step of any suspended handler runs.
[[noreturn]] void endProgramNow();

}  // namespace quorrin::app
