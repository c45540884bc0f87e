/*
 * Defines the history's log category, which lets through warnings and worse by default.
 */
#include "history/HistoryLog.h"

namespace quorrin::history {

Q_LOGGING_CATEGORY(lcHistory, "quorrin.history", QtWarningMsg)

}  // namespace quorrin::history
