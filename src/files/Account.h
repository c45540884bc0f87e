#pragma once

#include <QString>

namespace quorrin::files {

// The effective user's entry in the password database: its name, empty when it has none.
QString accountName();

// Its home folder, empty when it has none.
QString accountHome();

}  // namespace quorrin::files
