#pragma once

#include <QLoggingCategory>

namespace quorrin::monitor {

// quorrin.cycle: each check cycle's start and end, its rows' probes as they start and are
// written, with their outcomes and times; the RAID re-reads from the grid. Off by default; on with
// QT_LOGGING_RULES="quorrin.cycle.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcCycle)

}  // namespace quorrin::monitor
