#pragma once

#include <QLoggingCategory>

namespace quorrin::check {

// quorrin.check: each try of a baseline write and each check of the plugin with its state. Off by default; on with
// QT_LOGGING_RULES="quorrin.check.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcCheck)

}  // namespace quorrin::check
