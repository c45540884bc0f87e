/*
 * Defines the cycle's logging category, whose debug lines stay silent until logging rules enable
 * them.
 */
#include "monitor/CycleLog.h"

namespace quorrin::monitor {

Q_LOGGING_CATEGORY(lcCycle, "quorrin.cycle", QtWarningMsg)

}  // namespace quorrin::monitor
