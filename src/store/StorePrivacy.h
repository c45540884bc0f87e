#pragma once

#include <QString>

namespace quorrin::store {

// The store holds every server's root password, only enciphered: no other user may read it.

// A warning naming the file and the fix when the group or others can read it; empty when only
// its owner can, or when it does not exist.
QString readableByOthersWarning(const QString& fileName);

// The same warning at most once per file in the life of the program: empty when there is none or
// when it was given before. The program shows it; the store prints nothing.
QString readableByOthersWarningOnce(const QString& fileName);

}  // namespace quorrin::store
