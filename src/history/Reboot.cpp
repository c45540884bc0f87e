/*
 * Judges a reboot by comparing an uptime with the one an earlier probe leads to expect.
 */
#include "history/Reboot.h"

#include "history/Duration.h"

#include <cmath>

namespace quorrin::history {

std::optional<QString> rebootBetween(double earlierSeconds, const QDateTime& earlierProbed, double seconds,
                                     const QDateTime& probed)
{
    if (!earlierProbed.isValid())
        return std::nullopt;
    const double expected = earlierSeconds + double(earlierProbed.msecsTo(probed)) / 1000.0;
    // Earlier 1000 s and 600 s between them expect 1600: 1300 s is no reboot, 1299 s is.
    if (seconds + kRebootMargin >= expected)
        return std::nullopt;
    return QStringLiteral("up ") + durationText(qint64(std::floor(seconds)));
}

}  // namespace quorrin::history
