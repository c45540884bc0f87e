/*
 * Judges the health section of a server's answer against thresholds and words the result as a
 * short cell text, a reason and a list of lines. judgeHealth gathers two lists side by side: a
 * line for each topic it has something to say about, healthy ones included, and a finding for
 * those at warning or critical. Both are sorted by the same rule, so the first finding supplies
 * the overall state and the cell text. Filesystem lines carry an index instead of text, and
 * lines() words them later from the copied filesystems.
 */
#include "check/HealthJudgement.h"

#include <algorithm>

namespace quorrin::check {

namespace {

// The unit is chosen from the exact byte count before rounding: 1610612736 bytes gives "1.5 GiB",
// while one byte less than 1 GiB still gives "1024 MiB".
QString sizeText(qint64 bytes)
{
    constexpr double kGiB = 1024.0 * 1024 * 1024;
    if (bytes >= qint64(1024) * 1024 * 1024 * 1024)
        return QStringLiteral("%1 TiB").arg(double(bytes) / kGiB / 1024, 0, 'f', 1);
    if (bytes >= qint64(1024) * 1024 * 1024)
        return QStringLiteral("%1 GiB").arg(double(bytes) / kGiB, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024.0 * 1024), 0, 'f', 0);
}

QString loadText(double load)
{
    // One decimal below 10 and none from there on: 3.42 gives "3.4" and 12.6 gives "13".
    return QString::number(load, 'f', load < 10 ? 1 : 0);
}

// A row of the full list while it is being sorted; order and value serve the sort and are dropped
// when the rows go into the judgement.
struct Line {
    HealthState state;
    int order;     // topic order within a state
    double value;  // higher first within a topic
    // Index into the section's filesystems, or -1 for a row whose text is already worded.
    qsizetype filesystem;
    QString text;
};

// A negative available size is shown as nothing free, and a negative inode percentage leaves the
// inode part out.
QString filesystemLine(const Filesystem& filesystem)
{
    QString line = QStringLiteral("%1 %2 % used of %3 (%4 free)")
                       .arg(filesystem.mountPoint)
                       .arg(filesystem.usedPercent)
                       .arg(sizeText(filesystem.sizeBytes), sizeText(qMax<qint64>(filesystem.availBytes, 0)));
    if (filesystem.filesUsedPercent >= 0)
        line += QStringLiteral(", inodes %1 %").arg(filesystem.filesUsedPercent);
    return line;
}

// The limits are inclusive and the critical one is tested first: with limits of 80 and 90, 80 is a
// warning and 90 is critical.
HealthState diskState(int percent, const app::HealthThresholds& thresholds)
{
    if (percent >= thresholds.diskCriticalPercent)
        return HealthState::Critical;
    if (percent >= thresholds.diskWarnPercent)
        return HealthState::Warning;
    return HealthState::Ok;
}

// Meant for findings, which are at warning or critical; Ok would read as "warning" here.
QString stateWords(HealthState state)
{
    return state == HealthState::Critical ? QStringLiteral("critical") : QStringLiteral("warning");
}

}  // namespace

QString healthStateName(HealthState state)
{
    switch (state) {
    case HealthState::Ok: return QStringLiteral("ok");
    case HealthState::Warning: return QStringLiteral("warning");
    case HealthState::Critical: return QStringLiteral("critical");
    }
    // An enumerator added without a case of its own would come out as "ok" here.
    return QStringLiteral("ok");
}

HealthJudgement judgeHealth(const HealthSection& section, const app::HealthThresholds& thresholds)
{
    HealthJudgement judgement;
    // judged stays false, so a section that is absent or not whole gives an empty cell text
    // instead of "OK".
    if (!section.present || !section.whole)
        return judgement;
    judgement.judged = true;

    QList<Line> lines;
    // Serves the topics other than filesystems: the line is kept in any state, the finding only
    // when it is not Ok.
    const auto add = [&](HealthFinding finding, const QString& line) {
        lines.append({finding.state, int(finding.topic), finding.value, -1, line});
        if (finding.state != HealthState::Ok)
            judgement.findings.append(std::move(finding));
    };

    // Copied because lines() looks the filesystems up by index later, independently of the
    // section.
    judgement.filesystems = section.filesystems;
    for (qsizetype index = 0; index < section.filesystems.size(); ++index) {
        const Filesystem& filesystem = section.filesystems[index];
        // A negative percentage counts as not known and cannot raise the state.
        const HealthState blocks = filesystem.usedPercent >= 0 ? diskState(filesystem.usedPercent, thresholds)
                                                               : HealthState::Ok;
        const HealthState inodes = filesystem.filesUsedPercent >= 0 ? diskState(filesystem.filesUsedPercent, thresholds)
                                                                    : HealthState::Ok;
        // Taking the maximum needs the enumerators to rise from Ok over Warning to Critical; the
        // sort below relies on the same order.
        const HealthState state = std::max(blocks, inodes);
        // Every filesystem is a line; the fuller ones first among the healthy too.
        lines.append({state, int(HealthTopic::Disk),
                      double(std::max(filesystem.usedPercent, filesystem.filesUsedPercent)), index, QString()});
        if (state == HealthState::Ok)
            continue;
        // Inodes give the finding its name only when they are strictly worse. With limits of 80
        // and 90, blocks at 85 and inodes at 92 make a critical inode finding, while blocks at 85
        // and inodes at 82 make a disk warning.
        const bool byInodes = inodes > blocks;
        HealthFinding finding;
        finding.state = state;
        finding.topic = byInodes ? HealthTopic::Inodes : HealthTopic::Disk;
        finding.subject = filesystem.mountPoint;
        finding.value = byInodes ? filesystem.filesUsedPercent : filesystem.usedPercent;
        const int percent = int(finding.value);
        finding.cellText = byInodes ? QStringLiteral("%1 inodes %2 %").arg(filesystem.mountPoint).arg(percent)
                                    : QStringLiteral("%1 %2 %").arg(filesystem.mountPoint).arg(percent);
        const int threshold = state == HealthState::Critical ? thresholds.diskCriticalPercent
                                                             : thresholds.diskWarnPercent;
        finding.reason = QStringLiteral("%1 (%2 at %3 %)").arg(finding.cellText, stateWords(state)).arg(threshold);
        judgement.findings.append(finding);
    }

    // Without a positive total the topic is left out, which also keeps the division below from a
    // zero divisor.
    if (section.memTotalBytes > 0 && section.memAvailableBytes >= 0) {
        const double available = 100.0 * double(section.memAvailableBytes) / double(section.memTotalBytes);
        HealthFinding finding;
        finding.topic = HealthTopic::Memory;
        finding.value = available;
        if (available < thresholds.memoryCriticalPercent)
            finding.state = HealthState::Critical;
        else if (available < thresholds.memoryWarnPercent)
            finding.state = HealthState::Warning;
        // Cut off, not rounded: 9.8 % under a limit of 10 is shown as 9, where rounding would
        // print 10 % as being below 10 %. The comparison above uses the exact value.
        const int shown = int(available);
        finding.cellText = QStringLiteral("memory %1 %").arg(shown);
        if (finding.state != HealthState::Ok) {
            const int threshold = finding.state == HealthState::Critical ? thresholds.memoryCriticalPercent
                                                                         : thresholds.memoryWarnPercent;
            finding.reason = QStringLiteral("memory available %1 % (%2 below %3 %)")
                                 .arg(shown)
                                 .arg(stateWords(finding.state))
                                 .arg(threshold);
        }
        add(finding,
            QStringLiteral("memory %1 % available (%2 of %3)")
                .arg(shown)
                .arg(sizeText(section.memAvailableBytes), sizeText(section.memTotalBytes)));
    }

    // A negative load means that there is no figure, and the topic gets no line.
    if (section.load15 >= 0) {
        HealthFinding finding;
        finding.topic = HealthTopic::Load;
        finding.value = section.load15;
        // An unknown processor count is judged as a single processor, but the texts then leave the
        // count out.
        const int cpus = section.cpus > 0 ? section.cpus : 1;
        // The limit grows with the processors: 1.5 for each of 4 gives 6.0, and a load of exactly
        // 6.0 is still healthy. Load goes no higher than a warning.
        const double limit = thresholds.loadWarnPerCpu * cpus;
        if (section.load15 > limit)
            finding.state = HealthState::Warning;
        finding.cellText = QStringLiteral("load %1").arg(loadText(section.load15));
        const QString processors = section.cpus > 0
            ? QStringLiteral(" on %1 processor%2").arg(section.cpus).arg(section.cpus == 1 ? "" : "s")
            : QString();
        if (finding.state != HealthState::Ok)
            finding.reason = QStringLiteral("load %1%2 (warning above %3)")
                                 .arg(loadText(section.load15), processors, QString::number(limit, 'f', 1));
        add(finding,
            QStringLiteral("load %1 %2 %3 (1, 5, 15 minutes)%4")
                .arg(QString::number(section.load1, 'f', 2), QString::number(section.load5, 'f', 2),
                     QString::number(section.load15, 'f', 2), processors));
    }

    // Without systemd nothing is said about units; with it, an empty list still gives a healthy
    // line.
    if (section.systemd) {
        HealthFinding finding;
        finding.topic = HealthTopic::Units;
        const qsizetype failed = section.failedUnits.size();
        finding.value = double(failed);
        if (failed > 0) {
            finding.state = HealthState::Warning;
            finding.cellText = failed == 1 ? QStringLiteral("1 failed unit")
                                           : QStringLiteral("%1 failed units").arg(failed);
            finding.reason = QStringLiteral("%1: %2").arg(finding.cellText,
                                                          section.failedUnits.join(QStringLiteral(", ")));
            add(finding, QStringLiteral("failed units: %1").arg(section.failedUnits.join(QStringLiteral(", "))));
        } else {
            add(finding, QStringLiteral("no failed units"));
        }
    }

    if (section.rebootRequired) {
        HealthFinding finding;
        finding.topic = HealthTopic::Reboot;
        finding.state = HealthState::Warning;
        finding.cellText = QStringLiteral("reboot");
        finding.reason = section.rebootPackages.isEmpty()
            ? QStringLiteral("reboot required")
            : QStringLiteral("reboot required by %1").arg(section.rebootPackages.join(QStringLiteral(", ")));
        // add takes its own copy of the finding, so moving that copy away leaves the reason passed
        // beside it intact.
        add(finding, finding.reason);
    }

    // The worst first: critical before warning before healthy; within a state by topic, and the
    // fuller filesystem (or the higher value) first. Memory's value is what is left: lower is worse.
    const auto worse = [](HealthState aState, int aOrder, double aValue, HealthState bState, int bOrder,
                          double bValue) {
        if (aState != bState)
            return aState > bState;
        if (aOrder != bOrder)
            return aOrder < bOrder;
        return aOrder == int(HealthTopic::Memory) ? aValue < bValue : aValue > bValue;
    };
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) {
        const int aOrder = a.order == int(HealthTopic::Inodes) ? int(HealthTopic::Disk) : a.order;
        const int bOrder = b.order == int(HealthTopic::Inodes) ? int(HealthTopic::Disk) : b.order;
        return worse(a.state, aOrder, a.value, b.state, bOrder, b.value);
    });
    // Inode findings rank in the disk's place, so critical inodes at 97 % come before critical
    // blocks at 93 % on another filesystem. The sort is stable, so equal findings keep the order
    // of the section.
    std::stable_sort(judgement.findings.begin(), judgement.findings.end(),
                     [&](const HealthFinding& a, const HealthFinding& b) {
                         const int aOrder = a.topic == HealthTopic::Inodes ? int(HealthTopic::Disk) : int(a.topic);
                         const int bOrder = b.topic == HealthTopic::Inodes ? int(HealthTopic::Disk) : int(b.topic);
                         return worse(a.state, aOrder, a.value, b.state, bOrder, b.value);
                     });
    judgement.order.reserve(lines.size());
    for (const Line& line : std::as_const(lines))
        judgement.order.append({line.state, line.filesystem, line.text});
    // Right only after the sort, which has put the worst finding first.
    judgement.state = judgement.findings.isEmpty() ? HealthState::Ok : judgement.findings.first().state;
    return judgement;
}

QString HealthJudgement::cellText() const
{
    if (!judged)
        return {};
    return findings.isEmpty() ? QStringLiteral("OK") : findings.first().cellText;
}

QStringList HealthJudgement::lines() const
{
    QStringList words;
    words.reserve(order.size());
    // The index refers to this judgement's own filesystems, so that list must not be reordered or
    // shortened apart from order.
    for (const HealthLine& line : order)
        words.append(line.filesystem >= 0 ? filesystemLine(filesystems[line.filesystem]) : line.text);
    return words;
}

QString HealthJudgement::description() const
{
    return lines().join(QLatin1Char('\n'));
}

QString HealthJudgement::reason() const
{
    // A judgement that was not made has no findings either, so a caller must tell the two apart by
    // judged.
    if (findings.isEmpty())
        return QStringLiteral("healthy");
    if (findings.size() == 1)
        return findings.first().reason;
    // With three findings this is the reason of the worst one followed by "and 2 more".
    return QStringLiteral("%1 and %2 more").arg(findings.first().reason).arg(findings.size() - 1);
}

}  // namespace quorrin::check
