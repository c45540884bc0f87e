#pragma once

#include <QString>

#include <sys/types.h>

namespace quorrin::files {

// What a file is, in the words every message uses: "a regular file", "a folder", "a named pipe",
// "a symbolic link", "a socket", "a device", else "a special file".
QString fileKind(mode_t mode);

// The same for a file that is no regular file; empty for a regular file.
QString irregularKind(mode_t mode);

}  // namespace quorrin::files
