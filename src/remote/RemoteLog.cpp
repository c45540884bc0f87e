/*
 * Defines the logging category, with warnings and above enabled by default.
 */
#include "remote/RemoteLog.h"

namespace quorrin::remote {

Q_LOGGING_CATEGORY(lcRemote, "quorrin.remote", QtWarningMsg)

}  // namespace quorrin::remote
