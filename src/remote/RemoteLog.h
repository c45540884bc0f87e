#pragma once

#include <QLoggingCategory>

namespace quorrin::remote {

// quorrin.remote: the probes' starts and ends, their outcomes and times. Off by default; on with
// QT_LOGGING_RULES="quorrin.remote.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcRemote)

}  // namespace quorrin::remote
