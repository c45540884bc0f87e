#include "check/MdstatReader.h"

#include <algorithm>
#include <cmath>

namespace quorrin::check {

namespace {

bool isSpace(QChar c)
{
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

// The whole number at the start of text; -1 when it does not start with a digit. `used` is the
// count of digits.
qint64 leadingNumber(QStringView text, qsizetype* used = nullptr)
{
    qint64 value = 0;
    qsizetype i = 0;
    while (i < text.size() && text[i].isDigit() && i < 18)
        value = value * 10 + (text[i++].unicode() - u'0');
    if (used)
        *used = i;
    return i == 0 ? -1 : value;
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
    return MdAction::None;
}

bool isLevel(QStringView word)
{
    return word.startsWith(u"raid") || word == u"linear" || word == u"multipath" || word == u"faulty";
}

// "sdb1[1](F)(S)" as one member; false when the token is not one.
bool readMember(QStringView token, MdMember& member)
{
    const qsizetype open = token.indexOf(u'[');
    if (open <= 0)
        return false;
    const qsizetype close = token.indexOf(u']', open);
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

// "md0 : active (auto-read-only) raid1 sdb1[1] sda1[0]"; false when the line is no array's header.
bool readHeader(QStringView line, MdArray& array)
{
    const qsizetype colon = line.indexOf(u" : ");
    if (colon <= 0)
        return false;
    const QStringView device = trimmed(line.first(colon));
    if (device.isEmpty() || device.contains(u' '))
        return false;
    bool first = true;
    bool fine = true;
    MdArray& read = array;
    read.device = device.toString();
    read.members.reserve(8);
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
        if (token == u"(read-only)") {
            read.activity = MdActivity::ReadOnly;
            return true;
        }
        if (token == u"(auto-read-only)") {
            read.activity = MdActivity::AutoReadOnly;
            return true;
        }
        MdMember member;
        if (readMember(token, member)) {
            read.members.append(member);
            return true;
        }
        if (read.level.isEmpty() && read.members.isEmpty() && isLevel(token)) {
            read.level = token.toString();
            return true;
        }
        fine = false;
        return false;
    });
    return !first && fine;
}

// "975585280 blocks super 1.2 [2/1] [U_]" and the level's own words.
bool readStatusLine(QStringView line, MdArray& array)
{
    qsizetype used = 0;
    const qint64 blocks = leadingNumber(line, &used);
    if (blocks < 0 || !line.sliced(used).startsWith(u" blocks"))
        return false;
    array.blocks = blocks;
    bool superNext = false;
    forEachToken(line.sliced(used + 7), [&](QStringView token) {
        if (superNext) {
            array.superblock = token.toString();
            superNext = false;
        } else if (token == u"super") {
            superNext = true;
        } else if (token.size() >= 2 && token.front() == u'[' && token.back() == u']') {
            const QStringView inner = token.sliced(1, token.size() - 2);
            const qsizetype slash = inner.indexOf(u'/');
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
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return false;
        rest = trimmed(rest.sliced(close + 1));
    }
    const qsizetype equals = rest.indexOf(u'=');
    if (equals <= 0)
        return false;
    const MdAction action = actionNamed(trimmed(rest.first(equals)));
    if (action == MdAction::None)
        return false;
    rest = trimmed(rest.sliced(equals + 1));
    const qsizetype percentSign = rest.indexOf(u'%');
    if (percentSign <= 0)
        return false;
    bool number = false;
    const double percent = rest.first(percentSign).toDouble(&number);
    if (!number)
        return false;
    array.action = action;
    array.percent = percent;
    forEachToken(rest.sliced(percentSign + 1), [&](QStringView token) {
        if (token.startsWith(u'(') && token.endsWith(u')')) {
            const QStringView inner = token.sliced(1, token.size() - 2);
            const qsizetype slash = inner.indexOf(u'/');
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
    const qsizetype equals = line.indexOf(u'=');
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
    return level.isEmpty() && superblock.startsWith(u"external:") && !superblock.startsWith(u"external:/");
}

int MdArray::failedMembers() const
{
    return int(std::count_if(members.begin(), members.end(), [](const MdMember& m) { return m.failed; }));
}

int MdArray::spareMembers() const
{
    return int(std::count_if(members.begin(), members.end(), [](const MdMember& m) { return m.spare && !m.failed; }));
}

MdStatus readMdstat(QStringView text)
{
    MdStatus status;
    status.arrays.reserve(text.size() / 128 + 1);  // an array takes two lines or more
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
        if (!indented) {
            if (bare.startsWith(u"Personalities")) {
                finishArray();
                status.readable = true;
                forEachToken(bare, [&](QStringView token) {
                    if (token.size() > 2 && token.front() == u'[' && token.back() == u']')
                        status.personalities.append(token.sliced(1, token.size() - 2).toString());
                    return true;
                });
                continue;
            }
            if (bare.startsWith(u"unused devices:")) {
                finishArray();
                status.complete = true;
                continue;
            }
            // Read in place; a line that is no header takes its array out again. A header cut at
            // the end of the text is read without its last, cut word.
            finishArray();
            const bool cut = feed == text.size();
            if (readHeader(bare, status.arrays.emplaceBack())
                || (cut && bare.lastIndexOf(u' ') > 0
                    && readHeader(bare.first(bare.lastIndexOf(u' ')), status.arrays.last() = MdArray()))) {
                status.readable = true;
                current = &status.arrays.last();
                continue;
            }
            status.arrays.removeLast();
            status.unknownLines.append(line.toString());
            continue;
        }
        if (current) {
            if (current->blocks < 0 && readStatusLine(bare, *current))
                continue;
            if (bare.startsWith(u"bitmap:")) {
                current->bitmap = bare.toString();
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
    if (array.failedMembers() > 0)
        return MdHealth::Degraded;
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
    if (array.waiting == MdAction::Resync || array.waiting == MdAction::Reshape)
        return MdHealth::Syncing;
    return MdHealth::Healthy;
}

MdHealth serverHealth(const MdStatus& status)
{
    MdHealth worst = MdHealth::Healthy;
    for (const MdArray& array : status.arrays)
        worst = std::max(worst, arrayHealth(array));
    return worst;
}

bool isFault(MdHealth health)
{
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
        QStringList parts{array.device + u' ' + healthWord(health)};
        failedParts(array, parts);
        parts += actionParts(array);
        arrays.append(parts.join(QStringLiteral(", ")));
    }
    return arrays.join(QStringLiteral("; "));
}

}  // namespace quorrin::check
