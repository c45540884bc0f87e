#pragma once

#include <QLoggingCategory>

namespace quorrin::store {

// quorrin.store: the store's file opened and made, each record stored or removed, each failure with its number. Off by
// default; on with QT_LOGGING_RULES="quorrin.store.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcStore)

}  // namespace quorrin::store
