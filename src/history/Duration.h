#pragma once

#include <QString>

namespace quorrin::history {

// A span of time in words, to the minute: "45 s" below a minute, "3 min", "2 h 10 min",
// "3 d 4 h" from a day on; a negative span reads as "0 s".
QString durationText(qint64 seconds);

}  // namespace quorrin::history
