#pragma once

#include <QString>

namespace quorrin::store {

// The store holds every server's root password, only enciphered: no other user may read it.

// A warning naming the file and the fix when the group or others can read it; empty when only
// its owner can, or when it does not exist.
QString readableByOthersWarning(const QString& fileName);

// Writes that warning to standard error, prefixed with the program's name, at most once per
// file in the life of the program.
void warnOnceIfReadableByOthers(const QString& fileName, const QString& program);

}  // namespace quorrin::store
