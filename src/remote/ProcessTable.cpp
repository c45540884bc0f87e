/*
 * Reads the process table from /proc and picks processes out of it by descent and by name.
 * listProcesses() takes a snapshot, and reachableProcesses() narrows it to the tracked processes
 * and what descends from them. terminateMatching() walks such a list of ids, with reading a name
 * and ending a process handed in as callbacks. A process can end between two reads, so a failed
 * read yields nullopt or leaves the process out. Nothing is remembered between calls.
 */
#include "remote/ProcessTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <unistd.h>

namespace quorrin::remote {

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so callers test only
// for emptiness.
QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.readAll();
}

// Parses /proc/<pid>/stat. The command name in parentheses may itself hold spaces and
// parentheses, so the fields are counted from the last ')'.
std::optional<ProcessInfo> parseStat(qint64 pid, const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // For "42 (a) b) S 7 ..." the text after the last ')' is " S 7 ...". simplified() drops the
    // leading space, so that fields[0] is "S" and fields[1] is "7" rather than everything being
    // shifted by an empty field.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state), fields[1] field 4 (parent id), fields[19] field 22 (start time).
    if (fields.size() < 20)
        return std::nullopt;
    bool parentOk = false;
    bool startOk = false;
    ProcessInfo info;
    info.pid = pid;
    info.parentPid = fields[1].toLongLong(&parentOk);
    info.startTime = fields[19].toULongLong(&startOk);
    // A field that is not a number rejects the process, since a 0 in its place would pass for a
    // real parent id or start time.
    if (!parentOk || !startOk)
        return std::nullopt;
    return info;
}

std::optional<ProcessInfo> readProcessInfo(qint64 pid)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return std::nullopt;
    return parseStat(pid, stat);
}

}  // namespace

std::optional<quint64> processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<ProcessInfo> info = readProcessInfo(pid);
    if (!info)
        return std::nullopt;
    return info->startTime;
}

QList<ProcessInfo> listProcesses()
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        // Entries such as "self" or "sys" are not numbers and are skipped.
        if (isNumber && pid > 0)
            pids.append(pid);
    }
    // The directory listing is sorted as text, with "10" before "9"; this puts the ids in numeric
    // order.
    std::sort(pids.begin(), pids.end());

    QList<ProcessInfo> processes;
    processes.reserve(pids.size());
    for (qint64 pid : pids) {
        if (const std::optional<ProcessInfo> info = readProcessInfo(pid))
            processes.append(*info);
    }
    return processes;
}

std::optional<QString> processName(qint64 pid)
{
    const QByteArray exeLink = QStringLiteral("/proc/%1/exe").arg(pid).toLocal8Bit();
    char target[4096];
    const ssize_t length = ::readlink(exeLink.constData(), target, sizeof target);
    // readlink adds no terminating zero and cuts a long target without notice. A result that fills
    // the whole buffer may be cut, so it is treated like a failure and the command name is used.
    if (length > 0 && static_cast<size_t>(length) < sizeof target) {
        const QByteArray path(target, length);
        return QString::fromLocal8Bit(path.mid(path.lastIndexOf('/') + 1));
    }
    QByteArray comm = readProcFile(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.isEmpty())
        return std::nullopt;
    if (comm.endsWith('\n'))
        comm.chop(1);
    return QString::fromLocal8Bit(comm);
}

QList<qint64> reachableProcesses(const QList<ProcessInfo>& all, const QList<TrackedProcess>& tracked)
{
    QSet<qint64> reachable;
    for (const TrackedProcess& t : tracked) {
        for (const ProcessInfo& p : all) {
            // Both values must agree: a process that was given a tracked id later has another
            // start time and must not be reached.
            if (p.pid == t.pid && p.startTime == t.startTime)
                reachable.insert(p.pid);
        }
    }
    // Descendants: repeat until no process joins any more (a child may stand before its parent).
    bool grown = !reachable.isEmpty();
    while (grown) {
        grown = false;
        // With 7 tracked and the list 5 (parent 9), 9 (parent 7), 7, the first round adds 9, the
        // second adds 5 and the third adds nothing, which ends the loop.
        for (const ProcessInfo& p : all) {
            if (!reachable.contains(p.pid) && p.pid != p.parentPid && reachable.contains(p.parentPid)) {
                reachable.insert(p.pid);
                grown = true;
            }
        }
    }
    QList<qint64> ordered;
    for (const ProcessInfo& p : all) {
        if (reachable.contains(p.pid))
            ordered.append(p.pid);
    }
    return ordered;
}

bool nameMatches(const QString& name, const QString& nameText)
{
    return name.trimmed().toLower().contains(nameText.toLower());
}

int terminateMatching(const QList<qint64>& pids, const QString& nameText,
                      const std::function<std::optional<QString>(qint64)>& nameOf,
                      const std::function<bool(qint64)>& terminate)
{
    int terminated = 0;
    for (qint64 pid : pids) {
        const std::optional<QString> name = nameOf(pid);
        if (!name)
            return terminated;
        // If 10 was terminated and the name of 11 cannot be read, the result is 1 and 12 is not
        // visited.
        if (nameMatches(*name, nameText)) {
            if (!terminate(pid))
                return terminated;
            ++terminated;
        }
    }
    return terminated;
}

}  // namespace quorrin::remote
