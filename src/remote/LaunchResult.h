#pragma once

#include <QString>

namespace quorrin::remote {

// How the start of a visible program went.
struct LaunchResult {
    bool started = false;
    QString program;  // the program that was (or could not be) started
    QString error;    // why it could not be started
    qint64 pid = 0;   // the started process (no caller needs it; tests wait for it)
};

}  // namespace quorrin::remote
