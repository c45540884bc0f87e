#pragma once

namespace quorrin::monitor {

// Waits the given time while the window's events are served (a timer ends a local event loop),
// so that a wait of the window never blocks it. False when the loop was ended otherwise (the
// program ends: every event loop returns), which tells the caller to stop waiting.
bool pauseServingEvents(int milliseconds);

}  // namespace quorrin::monitor
