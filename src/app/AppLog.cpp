/*
 * Defines the application's logging category; by default only warnings and worse are written.
 */
#include "app/AppLog.h"

namespace quorrin::app {

Q_LOGGING_CATEGORY(lcApp, "quorrin.app", QtWarningMsg)

}  // namespace quorrin::app
