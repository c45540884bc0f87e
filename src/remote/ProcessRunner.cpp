#include "remote/ProcessRunner.h"

#include "remote/CaptureFile.h"
#include "remote/ProcessTable.h"

#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace quorrin::remote {

namespace {

// Processes this system started and that may still run: the hidden clients and the visible
// launches. The start time tells a process id that the kernel has given to another process apart.
QList<TrackedProcess>& trackedProcesses()
{
    static QList<TrackedProcess> processes;
    return processes;
}

// The hidden clients that a RunCommand is waiting for, innermost last.
std::vector<QProcess*>& hiddenClients()
{
    static std::vector<QProcess*> clients;
    return clients;
}

// Forgets processes that have ended (or whose id now belongs to another process).
void pruneTracked()
{
    QList<TrackedProcess>& tracked = trackedProcesses();
    tracked.removeIf([](const TrackedProcess& t) { return processStartTime(t.pid) != t.startTime; });
}

std::optional<TrackedProcess> track(qint64 pid)
{
    pruneTracked();
    const std::optional<quint64> startTime = processStartTime(pid);
    if (!startTime)
        return std::nullopt;
    const TrackedProcess entry{pid, *startTime};
    trackedProcesses().append(entry);
    return entry;
}

void untrack(const TrackedProcess& entry)
{
    trackedProcesses().removeIf(
        [&entry](const TrackedProcess& t) { return t.pid == entry.pid && t.startTime == entry.startTime; });
}

}  // namespace

std::optional<CaptureError> RunCommand(const QString& program, const QStringList& arguments, const QString& captureFile)
{
    CaptureCreation created = createCapture(captureFile);
    if (!created.capture)
        return created.error;
    const int captureFd = created.capture->fd();

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([captureFd] {
        // Standard output goes into the capture file that was made for this run, by its
        // descriptor: the name is never opened again.
        ::dup2(captureFd, STDOUT_FILENO);
        // A hidden client has no use once this program is gone.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });

    QEventLoop wait;
    bool ended = false;
    QObject::connect(&process, &QProcess::finished, &wait, [&]() {
        ended = true;
        wait.quit();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            ended = true;
            wait.quit();
        }
    });

    process.start();
    std::optional<TrackedProcess> entry;
    if (process.processId() > 0)
        entry = track(process.processId());
    hiddenClients().push_back(&process);

    if (!ended && process.state() != QProcess::NotRunning)
        wait.exec();

    auto& clients = hiddenClients();
    clients.erase(std::remove(clients.begin(), clients.end(), &process), clients.end());
    if (entry)
        untrack(*entry);
    return std::nullopt;
}

LaunchResult LaunchVisible(const QString& program, const QStringList& arguments)
{
    LaunchResult result;
    result.program = program;

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = 0;
    if (program.isEmpty() || !process.startDetached(&pid)) {
        result.error = process.errorString();
        if (result.error.isEmpty() || program.isEmpty())
            result.error = QStringLiteral("the program was not found or cannot be run");
        return result;
    }
    result.started = true;
    result.pid = pid;
    track(pid);
    return result;
}

void KillProcess(const QString& nameText)
{
    if (nameText.isEmpty())
        return;
    pruneTracked();
    if (trackedProcesses().isEmpty())
        return;
    const QList<qint64> reachable = reachableProcesses(listProcesses(), trackedProcesses());
    terminateMatching(reachable, nameText, processName,
                      [](qint64 pid) { return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0; });
}

void endHiddenClients()
{
    for (QProcess* client : hiddenClients()) {
        if (client->processId() > 0)
            ::kill(static_cast<pid_t>(client->processId()), SIGTERM);
    }
}

}  // namespace quorrin::remote
