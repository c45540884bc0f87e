#include "check/ProbeParser.h"

#include "remote/StatusCommand.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include <QStringView>

namespace quorrin::check {

namespace {

constexpr char16_t kLineFeed = u'\n';

bool isSkippedBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == kLineFeed;
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

double numberAtStart(QStringView text)
{
    const char16_t* const chars = text.utf16();
    const qsizetype length = text.size();
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < length && isSkippedBlank(chars[at]))
            ++at;
    };

    skipBlanks();
    bool negative = false;
    if (at < length && (chars[at] == u'+' || chars[at] == u'-')) {
        negative = chars[at] == u'-';
        ++at;
    }

    // The number in C form, without its sign, for a locale-independent conversion. Leading zeros
    // of the whole part are left out: they change nothing and keep the buffer short.
    std::string cForm;
    bool seenDigit = false;
    bool seenDot = false;
    bool wholePartNonZero = false;
    for (;;) {
        skipBlanks();
        if (at >= length)
            break;
        const char16_t c = chars[at];
        if (isAsciiDigit(c)) {
            seenDigit = true;
            if (!seenDot && c != u'0')
                wholePartNonZero = true;
            if (seenDot || wholePartNonZero)
                cForm.push_back(static_cast<char>(c));
        } else if (c == u'.' && !seenDot) {
            seenDot = true;
            cForm.push_back('.');
        } else {
            break;
        }
        ++at;
    }

    if (!seenDigit)
        return 0.0;
    if (cForm.empty() || cForm == ".")
        return negative ? -0.0 : 0.0;  // only zeros

    double value = 0.0;
    const char* const first = cForm.data();
    const char* const last = first + cForm.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // A whole part that is not 0 means the value is at least 1, so it can only be too large;
        // otherwise it is too small to be told from 0.
        value = wholePartNonZero ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != last) {
        // Cannot happen for the digits and single dot gathered above; stay on the safe side.
        value = 0.0;
    }
    return negative ? -value : value;
}

// Days, hours and minutes of a whole number of seconds, the days rounded down.
QString daysHoursMinutes(std::int64_t seconds)
{
    constexpr std::int64_t kDay = 86400;
    constexpr std::int64_t kHour = 3600;
    constexpr std::int64_t kMinute = 60;

    // Truncating division adjusted to floor division; never overflows, even for the smallest
    // 64-bit value.
    std::int64_t days = seconds / kDay;
    std::int64_t rest = seconds % kDay;
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    const std::int64_t hours = rest / kHour;
    const std::int64_t minutes = rest % kHour / kMinute;

    QString minutesText = QString::number(minutes) + QLatin1Char('m');
    if (hours + days == 0)
        return minutesText;
    QString hoursText = QString::number(hours) + QLatin1String("h,") + minutesText;
    if (days == 0)
        return hoursText;
    return QString::number(days) + QLatin1String("d,") + hoursText;
}

// The text before the health section's marker line (the whole text without one).
QStringView beforeHealthMarker(QStringView text)
{
    const QLatin1StringView marker(remote::kHealthMarker);
    qsizetype at = 0;
    while ((at = text.indexOf(marker, at)) >= 0) {
        const qsizetype after = at + marker.size();
        if ((at == 0 || text[at - 1] == kLineFeed) && after < text.size() && text[after] == kLineFeed)
            return text.first(at);
        at = after;
    }
    return text;
}

}  // namespace

ProbeResult ParseProbeOutput(const QString& captured)
{
    ProbeResult result;
    const QStringView whole(captured);

    const qsizetype firstLineFeed = whole.indexOf(kLineFeed);
    QStringView rest;
    if (firstLineFeed < 0) {
        result.UptimeText = captured;
        rest = whole;
    } else {
        result.UptimeText = whole.first(firstLineFeed).toString();
        rest = whole.sliced(firstLineFeed + 1);
    }

    rest = beforeHealthMarker(rest);
    const qsizetype raidStart = rest.indexOf(u'P');
    QStringView backupPart = rest;
    if (raidStart >= 0) {
        result.MdstatText = rest.sliced(raidStart).toString();
        backupPart = rest.first(raidStart);
    }

    const qsizetype statusEnd = backupPart.indexOf(kLineFeed);
    if (statusEnd < 0) {
        result.BackupStatus = backupPart.toString();
        result.BackupTime = result.BackupStatus;
    } else {
        result.BackupStatus = backupPart.first(statusEnd).toString();
        result.BackupTime = backupPart.sliced(statusEnd + 1).toString();
    }
    if (numberAtStart(result.BackupTime) == 0.0)
        result.BackupTime = QStringLiteral("Time Unknown");

    result.UptimeDisplay = FormatUptime(result.UptimeText);
    return result;
}

QString FormatUptime(const QString& uptimeText)
{
    const double floored = std::floor(numberAtStart(uptimeText));
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // Every double in [-2^63, 2^63) after floor() is a whole number that a 64-bit integer holds
    // exactly.
    if (!(floored < kTwoTo63))
        return QStringLiteral(">=106751991167300d");
    if (floored < -kTwoTo63)
        return QStringLiteral("<=-106751991167301d");
    return daysHoursMinutes(static_cast<std::int64_t>(floored));
}

BackupEvaluation EvaluateBackup(const QString& backupStatus, const QString& backupTime)
{
    BackupEvaluation evaluation;
    if (backupStatus.isEmpty() || !isAsciiDigit(backupStatus.front().unicode())) {
        evaluation.verdict = BackupVerdict::NotAvailable;
        evaluation.cellText = QStringLiteral("N/A");
        return evaluation;
    }
    evaluation.verdict = numberAtStart(backupStatus) != 0.0 ? BackupVerdict::Failed : BackupVerdict::Succeeded;
    evaluation.cellText = backupTime;
    return evaluation;
}

double LeadingNumber(const QString& text)
{
    return numberAtStart(text);
}

}  // namespace quorrin::check
