/*
 * Waits in a nested event loop and tells a timeout from an early end by the exit code.
 */
#include "monitor/EventPause.h"

#include <QEventLoop>
#include <QTimer>

namespace quorrin::monitor {

bool pauseServingEvents(int milliseconds)
{
    // Must differ from 0, the code a plain quit() gives.
    constexpr int kElapsed = 1;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, [&loop] { loop.exit(kElapsed); });
    return loop.exec() == kElapsed;
}

}  // namespace quorrin::monitor
