#pragma once

#include <QString>

namespace quorrin::files {

// A text as one word of a shell's command line, for a message to copy from: as it is when it
// holds only characters that no shell reads specially, else in single quotes (an empty text is
// '').
QString shellWord(const QString& text);

}  // namespace quorrin::files
