#pragma once

#include <QLoggingCategory>

namespace quorrin::history {

// quorrin.history: each write of the history file, what it held and why one failed. Off by default; on with
// QT_LOGGING_RULES="quorrin.history.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcHistory)

}  // namespace quorrin::history
