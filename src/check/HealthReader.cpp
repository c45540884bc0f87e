#include "check/HealthReader.h"

#include "remote/StatusCommand.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <array>
#include <optional>

namespace quorrin::check {

namespace {

enum class Part { Filesystems, Files, Units };

// The files that head prints, each behind a line "==> name <==" of its own.
enum class Source { None, Cpus, Meminfo, Loadavg, Reboot, RebootPackages };

// The file that a line of head's opens, or nullopt for any other line.
std::optional<Source> sourceOfHeader(QByteArrayView line)
{
    if (!line.startsWith("==> ") || !line.endsWith(" <=="))
        return std::nullopt;
    static const std::array<std::pair<QByteArrayView, Source>, 5> files{{
        {"/sys/devices/system/cpu/online", Source::Cpus},
        {"/proc/meminfo", Source::Meminfo},
        {"/proc/loadavg", Source::Loadavg},
        {"/var/run/reboot-required", Source::Reboot},
        {"/var/run/reboot-required.pkgs", Source::RebootPackages},
    }};
    const QByteArrayView name = line.sliced(4, line.size() - 8);
    for (const auto& [file, source] : files) {
        if (name == file)
            return source;
    }
    return Source::None;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigits(QByteArrayView token)
{
    if (token.isEmpty() || token.size() > 18)
        return false;
    for (const char c : token) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "94%" gives 94; "-" (a filesystem without inode counts) gives -1; anything else -2.
int percentToken(QByteArrayView token)
{
    if (token == "-")
        return -1;
    if (token.size() < 2 || token.back() != '%' || !isDigits(token.chopped(1)) || token.size() > 5)
        return -2;
    return token.chopped(1).toInt();
}

struct Token {
    qsizetype start;
    qsizetype end;
};
using Tokens = QVarLengthArray<Token, 24>;

Tokens tokensOf(QByteArrayView line)
{
    Tokens tokens;
    qsizetype at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        if (at >= line.size())
            break;
        const qsizetype start = at;
        while (at < line.size() && !isBlank(line[at]))
            ++at;
        tokens.push_back({start, at});
    }
    return tokens;
}

// One line of df -P: device, the type when df printed one, three numbers, a percentage and the
// mount point to the end of the line. A device or mount point may hold spaces: the numbers are
// the first three that a percentage follows.
struct DfLine {
    QString device;
    QString type;
    QString mountPoint;
    qint64 numbers[3] = {-1, -1, -1};
    int percent = -1;
};

bool readDfLine(QByteArrayView line, bool typed, DfLine& read)
{
    const Tokens tokens = tokensOf(line);
    const qsizetype first = typed ? 2 : 1;
    const auto view = [&](qsizetype i) { return line.sliced(tokens[i].start, tokens[i].end - tokens[i].start); };
    for (qsizetype k = first; k + 4 < tokens.size(); ++k) {
        const QByteArrayView a = view(k);
        const QByteArrayView b = view(k + 1);
        const QByteArrayView c = view(k + 2);
        const int percent = percentToken(view(k + 3));
        const auto number = [](QByteArrayView t) { return t == "-" ? qint64(-1) : t.toLongLong(); };
        const auto numeric = [](QByteArrayView t) { return t == "-" || isDigits(t); };
        if (!numeric(a) || !numeric(b) || !numeric(c) || percent < -1)
            continue;
        const qsizetype deviceEnd = tokens[typed ? k - 2 : k - 1].end;
        read.device = QString::fromUtf8(line.first(deviceEnd));
        read.type = typed ? QString::fromUtf8(view(k - 1)) : QString();
        read.numbers[0] = number(a);
        read.numbers[1] = number(b);
        read.numbers[2] = number(c);
        read.percent = percent;
        read.mountPoint = QString::fromUtf8(line.sliced(tokens[k + 4].start));
        return true;
    }
    return false;
}

qint64 meminfoBytes(QByteArrayView rest)
{
    // "       16314444 kB"
    const QByteArrayView trimmed = rest.trimmed();
    const qsizetype space = trimmed.indexOf(' ');
    const QByteArrayView digits = space < 0 ? trimmed : trimmed.first(space);
    if (!isDigits(digits))
        return -1;
    const qint64 value = digits.toLongLong();
    return trimmed.endsWith("kB") ? value * 1024 : value;
}

double decimal(QByteArrayView token)
{
    bool ok = false;
    const double value = token.toDouble(&ok);
    return ok && value >= 0 ? value : -1;
}

// The processors of the kernel's list of those online ("0-3,6" is 5, "0" is 1); -1 for anything
// else.
int processorCount(QByteArrayView list)
{
    int count = 0;
    for (const QByteArrayView range : list.toByteArray().split(',')) {
        const qsizetype dash = range.indexOf('-');
        const QByteArrayView first = dash < 0 ? range : range.first(dash);
        const QByteArrayView last = dash < 0 ? range : range.sliced(dash + 1);
        if (!isDigits(first) || !isDigits(last) || first.size() > 6 || last.size() > 6)
            return -1;
        const int low = first.toInt();
        const int high = last.toInt();
        if (high < low)
            return -1;
        count += high - low + 1;
    }
    return count > 0 ? count : -1;
}

}  // namespace

bool isPseudoFilesystem(QStringView type)
{
    static const QSet<QString> pseudo{
        QStringLiteral("tmpfs"),    QStringLiteral("devtmpfs"), QStringLiteral("ramfs"),    QStringLiteral("overlay"),
        QStringLiteral("squashfs"), QStringLiteral("iso9660"),  QStringLiteral("udf"),      QStringLiteral("efivarfs"),
        QStringLiteral("nsfs"),     QStringLiteral("proc"),     QStringLiteral("sysfs"),    QStringLiteral("devpts"),
        QStringLiteral("cgroup"),   QStringLiteral("cgroup2"),  QStringLiteral("aufs"),     QStringLiteral("shm"),
        QStringLiteral("none"),     QStringLiteral("udev"),     QStringLiteral("overlayfs")};
    return pseudo.contains(type.toString());
}

qsizetype healthMarkerAt(QByteArrayView captured)
{
    // Looked for after the uptime line, where the older part's text begins.
    const qsizetype lineFeed = captured.indexOf('\n');
    const qsizetype from = lineFeed < 0 ? captured.size() : lineFeed + 1;
    const QByteArrayView marker(remote::kHealthMarker);
    qsizetype at = from;
    while ((at = captured.indexOf(marker, at)) >= 0) {
        const qsizetype after = at + marker.size();
        if ((at == from || captured[at - 1] == '\n') && after < captured.size() && captured[after] == '\n')
            return at;
        at = after;
    }
    return captured.size();
}

QByteArrayView healthBytes(QByteArrayView captured)
{
    const qsizetype at = healthMarkerAt(captured);
    if (at >= captured.size())
        return {};
    return captured.sliced(at + qsizetype(sizeof remote::kHealthMarker));  // past the marker's line feed
}

HealthSection readHealthSection(QByteArrayView captured)
{
    if (healthMarkerAt(captured) >= captured.size())
        return HealthSection{};
    return readHealthText(healthBytes(captured));
}

HealthSection readHealthText(QByteArrayView text)
{
    HealthSection section;
    section.present = true;

    // The df tables come first: the blocks, then the inodes, each typed (GNU's df) or plain.
    Part part = Part::Filesystems;
    bool inodes = false;
    bool typed = false;
    // GNU df that listed some filesystems and failed on another (one this user may not read) ends
    // with status 1, and the command's plain df then lists everything once more, the filesystems
    // that are no disk included, without their types: after a typed list, that one is left out.
    bool typedListed = false;
    bool skipping = false;
    bool unitsListed = false;
    qint64 memFree = -1;
    qint64 buffers = -1;
    qint64 cached = -1;
    QHash<QString, qsizetype> byMount;
    QSet<QString> packagesSeen;
    Source source = Source::None;
    const auto readFileLine = [&](Source from, QByteArrayView line) {
        switch (from) {
        case Source::None:
        case Source::Reboot: break;
        case Source::Cpus: section.cpus = processorCount(line.trimmed()); break;
        case Source::Meminfo: {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                break;
            const QByteArrayView key = line.first(colon);
            const QByteArrayView value = line.sliced(colon + 1);
            if (key == "MemTotal")
                section.memTotalBytes = meminfoBytes(value);
            else if (key == "MemAvailable")
                section.memAvailableBytes = meminfoBytes(value);
            else if (key == "MemFree")
                memFree = meminfoBytes(value);
            else if (key == "Buffers")
                buffers = meminfoBytes(value);
            else if (key == "Cached")
                cached = meminfoBytes(value);
            break;
        }
        case Source::Loadavg: {
            const Tokens tokens = tokensOf(line);
            if (tokens.size() < 3)
                break;
            const auto view = [&](int i) { return line.sliced(tokens[i].start, tokens[i].end - tokens[i].start); };
            section.load1 = decimal(view(0));
            section.load5 = decimal(view(1));
            section.load15 = decimal(view(2));
            break;
        }
        case Source::RebootPackages: {
            const QString package = QString::fromUtf8(line.trimmed());
            if (!packagesSeen.contains(package)) {
                packagesSeen.insert(package);
                section.rebootPackages.append(package);
            }
            break;
        }
        }
    };
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype feed = text.indexOf('\n', start);
        if (feed < 0)
            break;  // a last line without its line feed was cut: it is not read
        const QByteArrayView line = text.sliced(start, feed - start);
        start = feed + 1;
        if (line.startsWith("@end") && (line.size() == 4 || isDigits(line.sliced(4)))) {
            section.whole = true;
            // systemctl answers with 0 only where systemd runs; elsewhere its units are unknown.
            section.systemd = unitsListed && line.sliced(4) == "0";
            if (!section.systemd)
                section.failedUnits.clear();
            break;
        }
        if (line == "@units") {
            part = Part::Units;
            unitsListed = true;
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        if (part == Part::Units) {
            // "foo.service loaded failed failed Foo"; older systemd marks the line with "●" or "*".
            QByteArrayView rest = line.trimmed();
            if (rest.startsWith("\xe2\x97\x8f") || rest.startsWith('*'))
                rest = rest.sliced(rest.startsWith('*') ? 1 : 3).trimmed();
            const qsizetype end = rest.indexOf(' ');
            const QByteArrayView unit = end < 0 ? rest : rest.first(end);
            if (unit.contains('.'))
                section.failedUnits.append(QString::fromUtf8(unit));
            continue;
        }
        if (const std::optional<Source> opened = sourceOfHeader(line)) {
            part = Part::Files;  // the df tables are behind
            source = *opened;
            if (source == Source::Reboot)
                section.rebootRequired = true;  // the file exists, even empty
            continue;
        }
        if (part == Part::Files) {
            readFileLine(source, line);
            continue;
        }
        if (line.startsWith("Filesystem")) {
            const Tokens header = tokensOf(line);
            const auto headerWord = [&](qsizetype i) {
                return line.sliced(header[i].start, header[i].end - header[i].start);
            };
            bool inodeHeader = false;
            for (qsizetype i = 1; i < header.size(); ++i)
                inodeHeader = inodeHeader || headerWord(i) == "Inodes";
            if (inodeHeader != inodes)
                typedListed = false;
            inodes = inodeHeader;
            typed = header.size() > 1 && headerWord(1) == "Type";
            skipping = !typed && typedListed;
            typedListed = typedListed || typed;
            continue;
        }
        if (skipping)
            continue;
        DfLine read;
        if (!readDfLine(line, typed, read) || isPseudoFilesystem(read.type) || isPseudoFilesystem(read.device))
            continue;
        if (!inodes) {
            if (read.numbers[0] <= 0 || byMount.contains(read.mountPoint))
                continue;  // a size of 0: a filesystem that holds no data of its own
            Filesystem filesystem;
            filesystem.device = read.device;
            filesystem.type = read.type;
            filesystem.mountPoint = read.mountPoint;
            filesystem.sizeBytes = read.numbers[0] * 1024;
            filesystem.usedBytes = read.numbers[1] < 0 ? -1 : read.numbers[1] * 1024;
            filesystem.availBytes = read.numbers[2] < 0 ? -1 : read.numbers[2] * 1024;
            filesystem.usedPercent = read.percent;
            byMount.insert(filesystem.mountPoint, section.filesystems.size());
            section.filesystems.append(filesystem);
        } else if (const auto found = byMount.constFind(read.mountPoint); found != byMount.cend()) {
            Filesystem& filesystem = section.filesystems[*found];
            filesystem.files = read.numbers[0];
            filesystem.filesFree = read.numbers[2];
            filesystem.filesUsedPercent = read.numbers[0] > 0 ? read.percent : -1;
        }
    }
    if (!section.rebootRequired)
        section.rebootPackages.clear();  // a packages file left behind by a reboot already made
    if (section.memAvailableBytes < 0 && memFree >= 0)
        section.memAvailableBytes = memFree + qMax<qint64>(buffers, 0) + qMax<qint64>(cached, 0);
    return section;
}

}  // namespace quorrin::check
