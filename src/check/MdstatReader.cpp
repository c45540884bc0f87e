#include "check/MdstatReader.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorrin::check {

namespace {

bool isSpace(QChar c)
{
    // Carriage return counts as space, so lines ending in CR LF read the same; line feed is left
    // out because readMdstat cuts the lines there.
    return c == u' ' || c == u'\t' || c == u'\r';
}

QStringView trimmed(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isSpace(text[from]))
        ++from;
    while (to > from && isSpace(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// The first position of c in text at or after from, -1 when there is none. The words and lines
// searched here are short, a few dozen characters: a plain loop beats the library's call, which
// is made for long texts.
qsizetype find(QStringView text, char16_t c, qsizetype from = 0)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i].unicode() == c)
            return i;
    }
    return -1;
}

// The whole number at the start of text; -1 when it does not start with a digit. `used` is the
// count of digits.
qint64 leadingNumber(QStringView text, qsizetype* used = nullptr)
{
    qint64 value = 0;
    qsizetype i = 0;
    // Eighteen digits always fit a qint64, so the value cannot overflow; further digits stay
    // unread, and a caller that compares `used` with the length it expects then refuses the
    // number.
    while (i < text.size() && text[i].isDigit() && i < 18)
        value = value * 10 + (text[i++].unicode() - u'0');
    if (used)
        *used = i;
    return i == 0 ? -1 : value;
}

// A decimal number as the kernel prints a progress, "8.5" or "100.0"; nullopt when text is none.
// Read by hand, without the locale machinery of a general conversion: the digits before and
// after the point are whole numbers, so their quotient is the correctly rounded value, the same
// as a general conversion gives.
std::optional<double> decimalNumber(QStringView text)
{
    qsizetype used = 0;
    const qint64 whole = leadingNumber(text, &used);
    if (whole < 0)
        return std::nullopt;
    if (used == text.size())
        return double(whole);
    if (text[used] != u'.' || used + 1 == text.size() || text.size() - used - 1 > 9)
        return std::nullopt;
    qsizetype fractionDigits = 0;
    const qint64 fraction = leadingNumber(text.sliced(used + 1), &fractionDigits);
    if (fractionDigits != text.size() - used - 1)
        return std::nullopt;
    qint64 scale = 1;
    for (qsizetype i = 0; i < fractionDigits; ++i)
        scale *= 10;
    return double(whole * scale + fraction) / double(scale);
}

// Splits a line into its tokens at runs of spaces and tabs.
template<typename Visit> void forEachToken(QStringView line, Visit visit)
{
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        // Trailing spaces leave i at start and give no token; a visitor that returns false ends
        // the walk.
        if (i > start && !visit(line.sliced(start, i - start)))
            return;
    }
}

MdAction actionNamed(QStringView word)
{
    if (word == u"resync")
        return MdAction::Resync;
    if (word == u"recovery")
        return MdAction::Recovery;
    if (word == u"reshape")
        return MdAction::Reshape;
    if (word == u"check")
        return MdAction::Check;
    if (word == u"repair")
        return MdAction::Repair;
    // None doubles as "not an action", by which the line readers refuse a line.
    return MdAction::None;
}

bool isLevel(QStringView word)
{
    return word.startsWith(u"raid") || word == u"linear" || word == u"multipath" || word == u"faulty";
}

// "sdb1[1](F)(S)" as one member; false when the token is not one.
bool readMember(QStringView token, MdMember& member)
{
    const qsizetype open = find(token, u'[');
    if (open <= 0)
        return false;
    const qsizetype close = find(token, u']', open);
    if (close < 0)
        return false;
    qsizetype used = 0;
    const qint64 slot = leadingNumber(token.sliced(open + 1, close - open - 1), &used);
    if (slot < 0 || used != close - open - 1)
        return false;
    member.device = token.first(open).toString();
    member.slot = int(slot);
    QStringView flags = token.sliced(close + 1);
    while (flags.size() >= 3 && flags[0] == u'(' && flags[2] == u')') {
        switch (flags[1].unicode()) {
        case u'F': member.failed = true; break;
        case u'S': member.spare = true; break;
        case u'W': member.writeMostly = true; break;
        case u'J': member.journal = true; break;
        case u'R': member.replacement = true; break;
        default: return false;
        }
        flags = flags.sliced(3);
    }
    return flags.isEmpty();
}

// The position of " : " in a line (of its space before the colon), -1 when there is none: a
// search for the colon alone, which is fast, then a look at its neighbours.
qsizetype separatorAt(QStringView line)
{
    for (qsizetype colon = find(line, u':'); colon > 0; colon = find(line, u':', colon + 1)) {
        if (line[colon - 1] == u' ' && colon + 1 < line.size() && line[colon + 1] == u' ')
            return colon - 1;
    }
    return -1;
}

// Texts that recur from array to array ("raid1", "1.2", a bitmap line) are kept once and shared
// (Qt's strings are implicitly shared), so that a status of thousands of arrays does not make
// thousands of copies of the same few words.
struct Recurring {
    QString level;
    QString superblock;
    QString bitmap;
};

// The text, as the last one of its kind when it is the same.
const QString& sharedText(QString& last, QStringView text)
{
    if (last != text)
        last = text.toString();
    return last;
}

// "md0 : active (auto-read-only) raid1 sdb1[1] sda1[0]"; false when the line is no array's header.
bool readHeader(QStringView line, MdArray& array, Recurring& recurring)
{
    const qsizetype colon = separatorAt(line);
    if (colon <= 0)
        return false;
    const QStringView device = trimmed(line.first(colon));
    if (device.isEmpty() || find(device, u' ') >= 0)
        return false;
    bool first = true;
    bool fine = true;
    MdArray& read = array;
    read.device = device.toString();
    // One allocation for the members: there are at most as many as there are spaces after the
    // separator.
    read.members.reserve(line.sliced(colon + 3).count(u' ') + 1);
    forEachToken(line.sliced(colon + 3), [&](QStringView token) {
        if (first) {
            first = false;
            if (token == u"active")
                read.activity = MdActivity::Active;
            else if (token == u"inactive")
                read.activity = MdActivity::Inactive;
            else
                fine = false;
            return fine;
        }
        if (token.front() == u'(') {
            if (token == u"(read-only)") {
                read.activity = MdActivity::ReadOnly;
                return true;
            }
            if (token == u"(auto-read-only)") {
                read.activity = MdActivity::AutoReadOnly;
                return true;
            }
        }
        MdMember member;
        if (readMember(token, member)) {
            read.members.append(std::move(member));
            return true;
        }
        if (read.level.isEmpty() && read.members.isEmpty() && isLevel(token)) {
            read.level = sharedText(recurring.level, token);
            return true;
        }
        fine = false;
        return false;
    });
    return !first && fine;
}

// "975585280 blocks super 1.2 [2/1] [U_]" and the level's own words.
bool readStatusLine(QStringView line, MdArray& array, Recurring& recurring)
{
    qsizetype used = 0;
    const qint64 blocks = leadingNumber(line, &used);
    if (blocks < 0 || !line.sliced(used).startsWith(u" blocks"))
        return false;
    array.blocks = blocks;
    bool superNext = false;
    forEachToken(line.sliced(used + 7), [&](QStringView token) {
        if (superNext) {
            array.superblock = sharedText(recurring.superblock, token);
            superNext = false;
        } else if (token.size() == 5 && token == u"super") {
            superNext = true;
        } else if (token.size() >= 2 && token.front() == u'[' && token.back() == u']') {
            const QStringView inner = token.sliced(1, token.size() - 2);
            const qsizetype slash = find(inner, u'/');
            if (slash > 0) {
                qsizetype usedRequired = 0;
                qsizetype usedActive = 0;
                const qint64 required = leadingNumber(inner.first(slash), &usedRequired);
                const qint64 active = leadingNumber(inner.sliced(slash + 1), &usedActive);
                if (required >= 0 && active >= 0 && usedRequired == slash && usedActive == inner.size() - slash - 1) {
                    array.required = int(required);
                    array.active = int(active);
                }
            } else if (!inner.isEmpty()
                       && std::all_of(inner.begin(), inner.end(), [](QChar c) { return c == u'U' || c == u'_'; })) {
                array.slotMap = inner.toString();
            }
        }
        return true;
    });
    return true;
}

// "[=>....]  recovery =  8.5% (82935424/975585280) finish=17.1min speed=86738K/sec".
bool readProgressLine(QStringView line, MdArray& array)
{
    QStringView rest = line;
    if (rest.startsWith(u'[')) {
        const qsizetype close = find(rest, u']');
        if (close < 0)
            return false;
        rest = trimmed(rest.sliced(close + 1));
    }
    const qsizetype equals = find(rest, u'=');
    if (equals <= 0)
        return false;
    const MdAction action = actionNamed(trimmed(rest.first(equals)));
    if (action == MdAction::None)
        return false;
    rest = trimmed(rest.sliced(equals + 1));
    const qsizetype percentSign = find(rest, u'%');
    if (percentSign <= 0)
        return false;
    const std::optional<double> percent = decimalNumber(trimmed(rest.first(percentSign)));
    if (!percent)
        return false;
    array.action = action;
    array.percent = *percent;
    forEachToken(rest.sliced(percentSign + 1), [&](QStringView token) {
        if (token.startsWith(u'(') && token.endsWith(u')')) {
            const QStringView inner = token.sliced(1, token.size() - 2);
            const qsizetype slash = find(inner, u'/');
            if (slash > 0) {
                array.actionDone = leadingNumber(inner.first(slash));
                array.actionTotal = leadingNumber(inner.sliced(slash + 1));
            }
        } else if (token.startsWith(u"finish=")) {
            array.finish = token.sliced(7).toString();
        } else if (token.startsWith(u"speed=")) {
            array.speed = token.sliced(6).toString();
        }
        return true;
    });
    return true;
}

// "resync=PENDING" or "resync=DELAYED" (printed after a tab).
bool readWaitingLine(QStringView line, MdArray& array)
{
    const qsizetype equals = find(line, u'=');
    if (equals <= 0)
        return false;
    const MdAction action = actionNamed(line.first(equals));
    const QStringView state = line.sliced(equals + 1);
    if (action == MdAction::None || (state != u"PENDING" && state != u"DELAYED"))
        return false;
    array.waiting = action;
    array.delayed = state == u"DELAYED";
    return true;
}

// An inactive array runs no slot, so the "[n/m]" that a status line may still print is what its
// superblock last recorded, not what works now: its active members are those that carry neither
// (F) nor (S), as the node exporter counts them.
int unflaggedMembers(const MdArray& array)
{
    return int(std::count_if(array.members.begin(), array.members.end(),
                             [](const MdMember& m) { return !m.failed && !m.spare && !m.journal && !m.replacement; }));
}

void countMembers(MdArray& array)
{
    if (array.activity == MdActivity::Inactive && array.required >= 0) {
        array.active = unflaggedMembers(array);
        return;
    }
    if (array.required >= 0)
        return;
    int required = 0;
    int active = 0;
    for (const MdMember& member : std::as_const(array.members)) {
        if (member.spare || member.journal || member.replacement)
            continue;
        ++required;
        if (!member.failed)
            ++active;
    }
    array.required = required;
    array.active = active;
    array.counted = true;
}

}  // namespace

bool MdArray::isContainer() const
{
    // "external:imsm" names a metadata format, "external:/md127/0" an array that lives inside the
    // container md127; only the first, and only without a level, is a container.
    return level.isEmpty() && superblock.startsWith(u"external:") && !superblock.startsWith(u"external:/");
}

int MdArray::failedMembers() const
{
    return int(std::count_if(members.begin(), members.end(), [](const MdMember& m) { return m.failed; }));
}

int MdArray::spareMembers() const
{
    // A member flagged both (F) and (S) counts as failed only, so one disk is not reported twice.
    return int(std::count_if(members.begin(), members.end(), [](const MdMember& m) { return m.spare && !m.failed; }));
}

MdStatus readMdstat(QStringView text)
{
    MdStatus status;
    status.arrays.reserve(text.size() / 128 + 1);  // an array takes two lines or more
    Recurring recurring;
    MdArray* current = nullptr;
    qsizetype start = 0;
    const auto finishArray = [&] {
        if (current)
            countMembers(*current);
        current = nullptr;
    };
    while (start < text.size()) {
        qsizetype feed = text.indexOf(u'\n', start);
        if (feed < 0)
            feed = text.size();
        const QStringView line = text.sliced(start, feed - start);
        start = feed + 1;
        const QStringView bare = trimmed(line);
        if (bare.isEmpty())
            continue;
        const bool indented = isSpace(line.front());
        const QChar first = bare.front();
        if (!indented) {
            if (first == u'P' && bare.startsWith(u"Personalities")) {
                finishArray();
                status.readable = true;
                forEachToken(bare, [&](QStringView token) {
                    if (token.size() > 2 && token.front() == u'[' && token.back() == u']')
                        status.personalities.append(token.sliced(1, token.size() - 2).toString());
                    return true;
                });
                continue;
            }
            if (first == u'u' && bare.startsWith(u"unused devices:")) {
                finishArray();
                status.complete = true;
                continue;
            }
            // Read in place; a line that is no header takes its array out again. A header cut at
            // the end of the text is read without its last, cut word.
            finishArray();
            const bool cut = feed == text.size();
            if (readHeader(bare, status.arrays.emplaceBack(), recurring)
                || (cut && bare.lastIndexOf(u' ') > 0
                    && readHeader(bare.first(bare.lastIndexOf(u' ')), status.arrays.last() = MdArray(), recurring))) {
                status.readable = true;
                current = &status.arrays.last();
                continue;
            }
            status.arrays.removeLast();
            status.unknownLines.append(line.toString());
            continue;
        }
        if (current) {
            if (current->blocks < 0 && readStatusLine(bare, *current, recurring))
                continue;
            if (first == u'b' && bare.startsWith(u"bitmap:")) {
                current->bitmap = sharedText(recurring.bitmap, bare);
                continue;
            }
            if (readWaitingLine(bare, *current) || readProgressLine(bare, *current))
                continue;
            current->unknownLines.append(line.toString());
            continue;
        }
        status.unknownLines.append(line.toString());
    }
    finishArray();
    return status;
}

MdHealth arrayHealth(const MdArray& array)
{
    if (array.activity == MdActivity::Inactive)
        return array.isContainer() ? MdHealth::Healthy : MdHealth::Inactive;
    const bool shortOfDisks = array.required >= 0 && array.active >= 0 && array.active < array.required;
    // Tested before the recovery, so a failed disk that is still listed keeps the array degraded
    // while a rebuild onto another disk runs.
    if (array.failedMembers() > 0)
        return MdHealth::Degraded;
    // A rebuild normally runs with a disk short, so "[2/1]" with a recovery has to be caught
    // before the shortage test, or it would read as degraded.
    if (array.action == MdAction::Recovery)
        return MdHealth::Rebuilding;
    if (shortOfDisks)
        return MdHealth::Degraded;
    switch (array.action) {
    case MdAction::Resync:
    case MdAction::Reshape: return MdHealth::Syncing;
    case MdAction::Check:
    case MdAction::Repair: return MdHealth::Checking;
    default: break;
    }
    // Reached only when no action runs and no disk is short; a waiting recovery, check or repair
    // does not change the health.
    if (array.waiting == MdAction::Resync || array.waiting == MdAction::Reshape)
        return MdHealth::Syncing;
    return MdHealth::Healthy;
}

MdHealth serverHealth(const MdStatus& status)
{
    MdHealth worst = MdHealth::Healthy;
    // std::max relies on the enumerators of MdHealth going from best to worst, as do the
    // comparisons with Checking further down.
    for (const MdArray& array : status.arrays)
        worst = std::max(worst, arrayHealth(array));
    return worst;
}

bool isFault(MdHealth health)
{
    // Syncing is not a fault, though unhealthyArrayLines and unhealthyArraysReason do list a
    // syncing array.
    return health == MdHealth::Degraded || health == MdHealth::Rebuilding || health == MdHealth::Inactive;
}

QString healthWord(MdHealth health)
{
    switch (health) {
    case MdHealth::Healthy: return QStringLiteral("healthy");
    case MdHealth::Checking: return QStringLiteral("checking");
    case MdHealth::Syncing: return QStringLiteral("syncing");
    case MdHealth::Rebuilding: return QStringLiteral("rebuilding");
    case MdHealth::Degraded: return QStringLiteral("degraded");
    case MdHealth::Inactive: return QStringLiteral("inactive");
    }
    return QString();
}

QString actionWord(MdAction action)
{
    switch (action) {
    case MdAction::None: return QString();
    case MdAction::Resync: return QStringLiteral("resync");
    case MdAction::Recovery: return QStringLiteral("recovery");
    case MdAction::Reshape: return QStringLiteral("reshape");
    case MdAction::Check: return QStringLiteral("check");
    case MdAction::Repair: return QStringLiteral("repair");
    }
    return QString();
}

namespace {

// "recovery 8.5 %, about 17 min left"; "resync pending"; empty without an action.
QStringList actionParts(const MdArray& array)
{
    QStringList parts;
    if (array.action != MdAction::None) {
        parts.append(QStringLiteral("%1 %2 %").arg(actionWord(array.action), QString::number(array.percent, 'f', 1)));
        // "17.1min" loses its last three characters and 17.1 rounds to 17; a finish in another
        // form only leaves the estimate out.
        if (array.finish.endsWith(u"min")) {
            bool number = false;
            const double minutes = QStringView(array.finish).chopped(3).toDouble(&number);
            if (number)
                parts.append(QStringLiteral("about %1 min left").arg(qint64(std::llround(minutes))));
        }
    } else if (array.waiting != MdAction::None) {
        parts.append(QStringLiteral("%1 %2").arg(
            actionWord(array.waiting), array.delayed ? QStringLiteral("delayed") : QStringLiteral("pending")));
    }
    return parts;
}

void failedParts(const MdArray& array, QStringList& parts)
{
    for (const MdMember& member : array.members) {
        if (member.failed)
            parts.append(member.device + QStringLiteral(" failed"));
    }
}

}  // namespace

QString describeArray(const MdArray& array)
{
    const MdHealth health = arrayHealth(array);
    QString name = array.device;
    if (!array.level.isEmpty())
        name += u' ' + array.level;
    else if (array.isContainer())
        name += QStringLiteral(" container");
    QStringList parts{healthWord(health)};
    // The number of listed members takes the place of the counts here: an inactive container with
    // two members reads "md127 container: healthy, 2 disks listed".
    if (array.activity == MdActivity::Inactive) {
        parts.append(
            QStringLiteral("%1 %2 listed").arg(array.members.size()).arg(array.members.size() == 1 ? "disk" : "disks"));
    } else if (array.required >= 0) {
        parts.append(QStringLiteral("%1 of %2 %3")
                         .arg(array.active)
                         .arg(array.required)
                         .arg(array.required == 1 ? "disk" : "disks"));
    }
    failedParts(array, parts);
    parts += actionParts(array);
    return name + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QStringList unhealthyArrayLines(const MdStatus& status)
{
    QStringList lines;
    for (const MdArray& array : status.arrays) {
        // An array under check is busy, not unhealthy, so the lines start at Syncing.
        if (arrayHealth(array) > MdHealth::Checking)
            lines.append(describeArray(array));
    }
    return lines;
}

QString arraysSummary(const MdStatus& status)
{
    QStringList parts;
    for (const MdArray& array : status.arrays) {
        if (array.activity == MdActivity::Inactive)
            parts.append(array.device
                         + (array.isContainer() ? QStringLiteral(" container") : QStringLiteral(" inactive")));
        else
            parts.append(
                QStringLiteral("%1 %2 %3/%4").arg(array.device, array.level).arg(array.active).arg(array.required));
    }
    return parts.join(QStringLiteral(", "));
}

QString unhealthyArraysReason(const MdStatus& status)
{
    QStringList arrays;
    for (const MdArray& array : status.arrays) {
        const MdHealth health = arrayHealth(array);
        if (health <= MdHealth::Checking)
            continue;
        // Unlike describeArray, this leaves out the level and the disk counts. Commas separate the
        // parts of one array, so the arrays themselves are joined with semicolons.
        QStringList parts{array.device + u' ' + healthWord(health)};
        failedParts(array, parts);
        parts += actionParts(array);
        arrays.append(parts.join(QStringLiteral(", ")));
    }
    return arrays.join(QStringLiteral("; "));
}

}  // namespace quorrin::check
