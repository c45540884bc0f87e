/*
 * Defines the store's log category; its warning threshold keeps debug lines silent.
 */
#include "store/StoreLog.h"

namespace quorrin::store {

Q_LOGGING_CATEGORY(lcStore, "quorrin.store", QtWarningMsg)

}  // namespace quorrin::store
