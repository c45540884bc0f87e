#include "check/ProbeJudgement.h"

#include "store/ServerCursor.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

namespace quorrin::check {

StatusJudgement judgeStatusCapture(const std::optional<QByteArray>& captured)
{
    StatusJudgement judgement;
    if (!captured)
        return judgement;
    judgement.answered = true;
    judgement.result = ParseProbeOutput(QString::fromUtf8(*captured));
    judgement.backup = EvaluateBackup(judgement.result.BackupStatus, judgement.result.BackupTime);
    judgement.mdstatBytes = mdstatBytes(*captured);
    judgement.health = readHealthSection(*captured);
    return judgement;
}

QByteArray mdstatBytes(const QByteArray& captured)
{
    // The line feed and the P are single bytes that no other byte's decoding yields, so the cut
    // falls where the parser's cut of the decoded text falls.
    const qsizetype lineFeed = captured.indexOf('\n');
    const qsizetype restStart = lineFeed < 0 ? 0 : lineFeed + 1;
    const qsizetype end = healthMarkerAt(captured);
    const qsizetype p = restStart < end ? QByteArrayView(captured).first(end).indexOf('P', restStart) : -1;
    return p < 0 ? QByteArray() : captured.sliced(p, end - p);
}

QString raidText(const QByteArray& captured)
{
    return QString::fromUtf8(captured);
}

namespace {

const QRegularExpression& bitmapCounts()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\s*bitmap:\s*)\d+/\d+(\s+pages\s*)\[\d+[KMGT]?B\])"));
    return pattern;
}

const QRegularExpression& checkProgress()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*\[[=>.]*\]\s*check\s*=\s*\d+(\.\d+)?%)"));
    return pattern;
}

// One line of a RAID text as it is compared (the volatile counts of a bitmap line left out) and
// as a person is shown it (the line as it stands). A view into the text: nothing is copied but
// a bitmap line's compared form.
struct RaidLine {
    QStringView shown;
    QString normalized;  // a bitmap line without its counts; empty for every other line
    bool ended = true;   // the line has its line feed (only a last line may lack it)

    QStringView compared() const { return normalized.isEmpty() ? shown : QStringView(normalized); }
    bool sameAs(const RaidLine& other) const { return ended == other.ended && compared() == other.compared(); }
};

// Walks the lines of a RAID text from the front, leaving out the progress lines of a running
// consistency check. Costs no memory beyond the line at hand, whatever the text's length.
class RaidLineReader {
public:
    explicit RaidLineReader(QStringView text) : m_text(text) { }

    // The next line that counts; false at the end of the text.
    bool next(RaidLine& line)
    {
        while (m_start < m_text.size()) {
            const qsizetype feed = m_text.indexOf(u'\n', m_start);
            const qsizetype end = feed < 0 ? m_text.size() : feed;
            const QStringView shown = m_text.sliced(m_start, end - m_start);
            m_start = end + 1;
            // Cheap tests first: the patterns run only on lines that may match them.
            if (shown.contains(u"check") && checkProgress().match(shown).hasMatch())
                continue;
            line.shown = shown;
            line.ended = feed >= 0;
            line.normalized.clear();
            if (shown.contains(u"bitmap:")) {
                QString normalized = shown.toString();
                normalized.replace(bitmapCounts(), QStringLiteral("\\1\\2"));
                if (normalized != shown)
                    line.normalized = normalized;
            }
            return true;
        }
        return false;
    }

private:
    QStringView m_text;
    qsizetype m_start = 0;
};

QList<RaidLine> raidLines(QStringView text)
{
    QList<RaidLine> lines;
    RaidLineReader reader(text);
    RaidLine line;
    while (reader.next(line))
        lines.append(line);
    return lines;
}

qsizetype countRaidLines(QStringView text)
{
    qsizetype count = 0;
    RaidLineReader reader(text);
    RaidLine line;
    while (reader.next(line))
        ++count;
    return count;
}

// Beyond this many line pairs, the changed middle of two texts is reported whole instead of
// being matched line by line.
constexpr qsizetype kMatchedPairsLimit = 250000;

// A RAID text of more lines than this (no real /proc/mdstat comes near it) is compared, but its
// differing lines are not listed: the lists would cost many times the text.
constexpr qsizetype kListedLinesLimit = 10000;

void shownLines(const QList<RaidLine>& lines, qsizetype from, qsizetype to, QStringList& into)
{
    for (qsizetype i = from; i < to; ++i) {
        const QString shown = lines[i].shown.toString();
        into.append(lines[i].ended ? shown : shown + QStringLiteral(" (without a line end)"));
    }
}

}  // namespace

RaidVerdict judgeRaid(const QString& mdstatText, const QString& baseline)
{
    if (baseline.isEmpty())
        return RaidVerdict::Dirty;
    // Line by line, which is the same as comparing the two comparable texts (each compared line
    // but a last one ends in its line feed), without making them.
    RaidLineReader now(mdstatText);
    RaidLineReader before(baseline);
    RaidLine nowLine;
    RaidLine beforeLine;
    for (;;) {
        const bool moreNow = now.next(nowLine);
        const bool moreBefore = before.next(beforeLine);
        if (moreNow != moreBefore)
            return RaidVerdict::Dirty;
        if (!moreNow)
            return RaidVerdict::Clean;
        if (!nowLine.sameAs(beforeLine))
            return RaidVerdict::Dirty;
    }
}

RaidDifference raidDifference(const QString& mdstatText, const QString& baseline)
{
    RaidDifference difference;
    if (baseline.isEmpty()) {
        difference.noBaseline = true;
        return difference;
    }
    difference.textLines = countRaidLines(mdstatText);
    difference.baselineLines = countRaidLines(baseline);
    if (difference.textLines > kListedLinesLimit || difference.baselineLines > kListedLinesLimit) {
        difference.unlisted = judgeRaid(mdstatText, baseline) == RaidVerdict::Dirty;
        return difference;
    }
    const QList<RaidLine> before = raidLines(baseline);
    const QList<RaidLine> now = raidLines(mdstatText);

    // The lines both share at the start and at the end; what lies between them changed.
    qsizetype head = 0;
    while (head < before.size() && head < now.size() && before[head].sameAs(now[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < now.size() - head
           && before[before.size() - 1 - tail].sameAs(now[now.size() - 1 - tail]))
        ++tail;
    const qsizetype beforeEnd = before.size() - tail;
    const qsizetype nowEnd = now.size() - tail;
    const qsizetype n = beforeEnd - head;
    const qsizetype m = nowEnd - head;
    if (n == 0 || m == 0 || n * m > kMatchedPairsLimit) {
        shownLines(before, head, beforeEnd, difference.removed);
        shownLines(now, head, nowEnd, difference.added);
        return difference;
    }

    // The longest common subsequence of the changed middles: lines outside it were removed or added.
    std::vector<int> common(size_t((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int& { return common[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            at(i, j) = before[head + i].sameAs(now[head + j]) ? at(i + 1, j + 1) + 1
                                                              : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && before[head + i].sameAs(now[head + j])) {
            ++i;
            ++j;
        } else if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
            shownLines(now, head + j, head + j + 1, difference.added);
            ++j;
        } else {
            shownLines(before, head + i, head + i + 1, difference.removed);
            ++i;
        }
    }
    return difference;
}

namespace {

constexpr qsizetype kShownLines = 4;
constexpr qsizetype kShownWidth = 80;

void describeLines(const QString& label, const QStringList& lines, QStringList& into)
{
    for (qsizetype i = 0; i < lines.size() && i < kShownLines; ++i) {
        QString line = lines[i].trimmed();
        if (line.isEmpty())
            line = QStringLiteral("(an empty line)");
        else if (line.size() > kShownWidth)
            line = line.left(kShownWidth - 1) + QChar(0x2026);
        into.append(label + line);
    }
    if (lines.size() > kShownLines) {
        const qsizetype more = lines.size() - kShownLines;
        into.append(QStringLiteral("%1 %2 more %3").arg(label.trimmed()).arg(more).arg(more == 1 ? "line" : "lines"));
    }
}

}  // namespace

QString describeRaidDifference(const RaidDifference& difference)
{
    if (difference.noBaseline)
        return QStringLiteral("No RAID baseline has been accepted yet.");
    if (!difference.differs())
        return QString();
    if (difference.unlisted)
        return QStringLiteral("Differs from the accepted baseline (the RAID status has %1 lines, the baseline %2: too "
                              "many to list the lines that differ).")
            .arg(difference.textLines)
            .arg(difference.baselineLines);
    QStringList text{QStringLiteral("Differs from the accepted baseline:")};
    describeLines(QStringLiteral("removed: "), difference.removed, text);
    describeLines(QStringLiteral("added: "), difference.added, text);
    return text.join(QLatin1Char('\n'));
}

RaidVerdict judgeRaid(const QByteArray& mdstat, const QByteArray& baseline)
{
    // Latin-1 gives every byte a character of its own, so bytes that differ stay different; the
    // volatile parts are plain ASCII and are found the same way in either form.
    return judgeRaid(QString::fromLatin1(mdstat), QString::fromLatin1(baseline));
}

RaidJudgement judgeRaidStatus(const QByteArray& mdstat, const QByteArray& baseline)
{
    return judgeRaidStatus(mdstat, baseline, readMdstat(QString::fromUtf8(mdstat)));
}

RaidJudgement judgeRaidStatus(const QByteArray& mdstat, const QByteArray& baseline, MdStatus arrays)
{
    RaidJudgement judgement;
    judgement.hasBaseline = !baseline.isEmpty();
    judgement.matchesBaseline = judgeRaid(mdstat, baseline) == RaidVerdict::Clean;
    judgement.arrays = std::move(arrays);
    judgement.health = serverHealth(judgement.arrays);
    judgement.verdict = judgement.matchesBaseline && !isFault(judgement.health) ? RaidVerdict::Clean
                                                                                : RaidVerdict::Dirty;
    return judgement;
}

QString oneLineText(const QString& text, qsizetype longest)
{
    if (longest <= 0)
        return QString();
    // White space collapses, so a few more characters than are kept are enough to look at,
    // unless the text is mostly white space; then its beginning is what there is to show.
    const qsizetype looked = std::min(text.size(), longest * 4 + 1);
    QString line = QStringView(text).first(looked).toString().simplified();
    const bool cut = line.size() > longest
        || (looked < text.size() && !QStringView(text).sliced(looked).trimmed().isEmpty());
    if (!cut)
        return line;
    line.truncate(longest - 1);
    return line.trimmed() + QChar(0x2026);
}

bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QByteArray& text)
{
    if (!cursor.FindFirst(domain))
        return false;
    cursor.Edit();
    cursor.write(store::Field::RAID_Status, text);
    cursor.Update();
    return true;
}

bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QString& text)
{
    return storeBaseline(cursor, domain, text.toUtf8());
}

}  // namespace quorrin::check
