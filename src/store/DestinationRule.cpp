#include "store/DestinationRule.h"

#include <algorithm>

namespace quorrin::store {

namespace {

constexpr qsizetype kLongestHost = 253;  // the longest DNS name

bool isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A refused text as a reason quotes it: no more of it than a person can read on one line.
QString quoted(const QString& text)
{
    constexpr qsizetype kShown = 64;
    return text.size() <= kShown ? text : text.first(kShown) + QStringLiteral("...");
}

bool isHostName(const QString& host)
{
    if (host.front() == u'-' || host.front() == u'.')
        return false;
    return std::all_of(host.begin(), host.end(),
                       [](QChar c) { return isAsciiAlnum(c) || c == u'.' || c == u'-' || c == u'_'; });
}

// "fe80::1%eth0", "::ffff:192.0.2.1": two colons at least; the zone after "%" names an interface.
bool isIpv6Address(const QString& host)
{
    const qsizetype percent = host.indexOf(u'%');
    const QStringView address = percent < 0 ? QStringView(host) : QStringView(host).first(percent);
    if (address.count(u':') < 2)
        return false;
    if (!std::all_of(address.begin(), address.end(), [](QChar c) { return isHexDigit(c) || c == u':' || c == u'.'; }))
        return false;
    if (percent < 0)
        return true;
    const QStringView zone = QStringView(host).sliced(percent + 1);
    return !zone.isEmpty()
        && std::all_of(zone.begin(), zone.end(), [](QChar c) { return isAsciiAlnum(c) || c == u'_' || c == u'.'; });
}

}  // namespace

std::optional<QString> portProblem(const QString& port)
{
    if (port.isEmpty())
        return std::nullopt;
    const bool digits = std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool number = false;
    const uint value = digits ? port.toUInt(&number) : 0;
    if (number && value >= 1 && value <= 65535)
        return std::nullopt;
    return QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(quoted(port));
}

std::optional<QString> hostProblem(const QString& host)
{
    if (host.isEmpty())
        return QStringLiteral("no host is named (neither ServerHost nor the domain)");
    if (host.size() <= kLongestHost && (isHostName(host) || isIpv6Address(host)))
        return std::nullopt;
    return QStringLiteral("the host \"%1\" is no host name or address that an SSH client can use: it may hold only "
                          "letters (a to z), digits, \".\", \"-\" and \"_\", not start with \"-\" or \".\", and have "
                          "at most %2 characters, or be an IPv6 address")
        .arg(quoted(host))
        .arg(kLongestHost);
}

}  // namespace quorrin::store
