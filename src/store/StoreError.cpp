/*
 * Keeps the message twice: as UTF-8 for what(), as QString for message().
 */
#include "store/StoreError.h"

namespace quorrin::store {

StoreError::StoreError(int number, const QString& message)
    : std::runtime_error(message.toStdString()), m_number(number), m_message(message)
{ }

}  // namespace quorrin::store
