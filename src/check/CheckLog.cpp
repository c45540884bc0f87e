/*
 * Defines the check's logging category, with debug messages off by default.
 */
#include "check/CheckLog.h"

namespace quorrin::check {

Q_LOGGING_CATEGORY(lcCheck, "quorrin.check", QtWarningMsg)

}  // namespace quorrin::check
