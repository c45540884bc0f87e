#pragma once

#include <QString>

#include <cerrno>

namespace quorrin::files {

// The system's words for an error number (strerror), in the locale's encoding; errno unless
// another number is given. Read errno before anything else can change it.
QString systemErrorText(int error = errno);

}  // namespace quorrin::files
