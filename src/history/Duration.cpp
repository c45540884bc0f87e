/*
 * Words a count of seconds with its one or two largest units and cuts off the rest without
 * rounding, so 119 s reads as "1 min".
 */
#include "history/Duration.h"

namespace quorrin::history {

QString durationText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    constexpr qint64 kMinute = 60;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    if (seconds < kMinute)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < kHour)
        return QStringLiteral("%1 min").arg(seconds / kMinute);
    // 7800 s gives 7800 / 3600 = 2 h, and the remaining 600 / 60 = 10 min.
    if (seconds < kDay)
        return QStringLiteral("%1 h %2 min").arg(seconds / kHour).arg(seconds % kHour / kMinute);
    return QStringLiteral("%1 d %2 h").arg(seconds / kDay).arg(seconds % kDay / kHour);
}

}  // namespace quorrin::history
