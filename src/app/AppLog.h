#pragma once

#include <QLoggingCategory>

namespace quorrin::app {

// quorrin.app: the settings file read or made. Off by default; on with
// QT_LOGGING_RULES="quorrin.app.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcApp)

}  // namespace quorrin::app
