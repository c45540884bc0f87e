#include "check/ProbeJudgement.h"

#include "store/ServerCursor.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace quorrin::check {

StatusJudgement judgeStatusCapture(const std::optional<QByteArray>& captured)
{
    StatusJudgement judgement;
    if (!captured)
        return judgement;
    judgement.answered = true;
    judgement.result = remote::ParseProbeOutput(QString::fromUtf8(*captured));
    judgement.backup = remote::EvaluateBackup(judgement.result.BackupStatus, judgement.result.BackupTime);
    judgement.mdstatBytes = mdstatBytes(*captured);
    return judgement;
}

QByteArray mdstatBytes(const QByteArray& captured)
{
    // The line feed and the P are single bytes that no other byte's decoding yields, so the cut
    // falls where the parser's cut of the decoded text falls.
    const qsizetype lineFeed = captured.indexOf('\n');
    const qsizetype restStart = lineFeed < 0 ? 0 : lineFeed + 1;
    const qsizetype p = captured.indexOf('P', restStart);
    return p < 0 ? QByteArray() : captured.mid(p);
}

QString raidText(const QByteArray& captured)
{
    return QString::fromUtf8(captured);
}

namespace {

// One line of a RAID text: what is compared (the line with its line feed, the volatile counts
// left out) and what a person is shown (the line as it stands).
struct RaidLine {
    QString compared;
    QString shown;
    bool ended = true;  // the line has its line feed (only a last line may lack it)
};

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

QList<RaidLine> raidLines(const QString& text)
{
    QList<RaidLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = feed < 0 ? text.size() : feed;
        const QString line = text.mid(start, end - start);
        start = end + 1;
        if (checkProgress().match(line).hasMatch())
            continue;
        RaidLine entry;
        entry.shown = line;
        entry.ended = feed >= 0;
        entry.compared = line;
        entry.compared.replace(bitmapCounts(), QStringLiteral("\\1\\2"));
        if (entry.ended)
            entry.compared += QLatin1Char('\n');
        lines.append(entry);
    }
    return lines;
}

// Beyond this many line pairs, the changed middle of two texts is reported whole instead of
// being matched line by line.
constexpr qsizetype kMatchedPairsLimit = 250000;

void shownLines(const QList<RaidLine>& lines, qsizetype from, qsizetype to, QStringList& into)
{
    for (qsizetype i = from; i < to; ++i)
        into.append(lines[i].ended ? lines[i].shown : lines[i].shown + QStringLiteral(" (without a line end)"));
}

}  // namespace

QString comparableRaidText(const QString& mdstatText)
{
    QString text;
    for (const RaidLine& line : raidLines(mdstatText))
        text += line.compared;
    return text;
}

RaidVerdict judgeRaid(const QString& mdstatText, const QString& baseline)
{
    return !baseline.isEmpty() && comparableRaidText(mdstatText) == comparableRaidText(baseline) ? RaidVerdict::Clean
                                                                                                 : RaidVerdict::Dirty;
}

RaidDifference raidDifference(const QString& mdstatText, const QString& baseline)
{
    RaidDifference difference;
    if (baseline.isEmpty()) {
        difference.noBaseline = true;
        return difference;
    }
    const QList<RaidLine> before = raidLines(baseline);
    const QList<RaidLine> now = raidLines(mdstatText);

    // The lines both share at the start and at the end; what lies between them changed.
    qsizetype head = 0;
    while (head < before.size() && head < now.size() && before[head].compared == now[head].compared)
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < now.size() - head
           && before[before.size() - 1 - tail].compared == now[now.size() - 1 - tail].compared)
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
            at(i, j) = before[head + i].compared == now[head + j].compared ? at(i + 1, j + 1) + 1
                                                                           : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && before[head + i].compared == now[head + j].compared) {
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
