/*
 * Words a probe's result, turning to remote::reasonText only when the server gave no answer.
 */
#include "monitor/ProbeReason.h"

namespace quorrin::monitor {

QString probeReason(const remote::ProbeOutcome& outcome, bool answered)
{
    return answered ? QStringLiteral("the server answered") : remote::reasonText(outcome);
}

}  // namespace quorrin::monitor
