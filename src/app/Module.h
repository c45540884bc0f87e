#pragma once

namespace quorrin::app {

// Flags shared by the monitor window's handlers and its check cycle. One thread, no locks.
struct ModuleFlags {
    bool Checking = false;       // a check cycle is running (possibly suspended in a probe)
    bool QuitRequested = false;  // a close was requested while a cycle ran
    int TimerTicks = 0;          // timer ticks since the last due tick, 0 to 4
    bool RaidChecking = false;   // a RAID action from the grid is running
    bool Resizing = false;       // the monitor window's resize is being handled
};

ModuleFlags& moduleFlags();

}  // namespace quorrin::app
