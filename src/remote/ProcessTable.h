#pragma once

// The local process list as KillProcess sees it: which processes this system may reach, and
// how a process's name is matched.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace quorrin::remote {

struct ProcessInfo {
    qint64 pid = 0;
    qint64 parentPid = 0;
    quint64 startTime = 0;  // clock ticks after boot; tells a reused process id apart
};

// A process that this system started, as it was when it started.
struct TrackedProcess {
    qint64 pid = 0;
    quint64 startTime = 0;
};

// Start time of a running process (field 22 of /proc/<pid>/stat); nullopt when it has gone.
std::optional<quint64> processStartTime(qint64 pid);

// Every process in /proc, in ascending process id order. Processes that end while the list is
// read are left out.
QList<ProcessInfo> listProcesses();

// Base name of the process's executable, else its command name; nullopt when neither can be read.
std::optional<QString> processName(qint64 pid);

// The processes of `all` that are one of `tracked` (same id and the same start time) or a
// descendant of one, in the order of `all`.
QList<qint64> reachableProcesses(const QList<ProcessInfo>& all, const QList<TrackedProcess>& tracked);

// The name trimmed and lower-cased holds the lower-cased name text.
bool nameMatches(const QString& name, const QString& nameText);

// Visits `pids` in order: reads each name and terminates the matching ones. Stops at once at the
// first name that cannot be read or the first termination that fails; later processes are left
// alone. Returns how many processes were terminated.
int terminateMatching(const QList<qint64>& pids, const QString& nameText,
                      const std::function<std::optional<QString>(qint64)>& nameOf,
                      const std::function<bool(qint64)>& terminate);

}  // namespace quorrin::remote
