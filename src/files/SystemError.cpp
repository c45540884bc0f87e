/*
 * Puts an error number into the system's words.
 */
#include "files/SystemError.h"

#include <cstring>

namespace quorrin::files {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace quorrin::files
