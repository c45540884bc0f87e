/*
 * Blocks the caller on a single ProbeRun by serving events in a local loop until finished()
 * arrives.
 */
#include "remote/ProbeWait.h"

#include "remote/ProbeRun.h"

#include <QEventLoop>

namespace quorrin::remote {

ProbeRunEnd runProbe(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                     const QString& captureFile, int timeLimitSeconds)
{
    ProbeRun run;
    QEventLoop wait;
    QObject::connect(&run, &ProbeRun::finished, &wait, &QEventLoop::quit);
    run.start(probe, credentials, programs, captureFile, timeLimitSeconds);
    // A quit() sent before exec() is lost, so a run that finished inside start() must not enter
    // the loop.
    if (!run.isFinished())
        wait.exec();
    return ProbeRunEnd{run.outcome(), run.captured(), run.elapsedMs()};
}

}  // namespace quorrin::remote
