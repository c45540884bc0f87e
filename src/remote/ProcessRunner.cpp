#include "remote/ProcessRunner.h"

#include "remote/CaptureCap.h"
#include "remote/CaptureFile.h"
#include "remote/ProcessTable.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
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

// A hidden client that a RunCommand is waiting for.
struct HiddenClient {
    QProcess* process = nullptr;
    std::optional<TrackedProcess> entry;
    CommandEnd::EndedBy endedBy = CommandEnd::EndedBy::Itself;  // who ended it, first one counts
};

// The hidden clients that a RunCommand is waiting for, innermost last.
std::vector<HiddenClient*>& hiddenClients()
{
    static std::vector<HiddenClient*> clients;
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

// Ends a hidden client and every process below it, whatever their names.
void endClientTree(const HiddenClient& client, int signal)
{
    if (client.process->state() == QProcess::NotRunning)
        return;
    if (!client.entry) {
        ::kill(static_cast<pid_t>(client.process->processId()), signal);
        return;
    }
    for (qint64 pid : reachableProcesses(listProcesses(), {*client.entry}))
        ::kill(static_cast<pid_t>(pid), signal);
}

// A client that has not gone this long after it was asked to end is killed.
constexpr int kTerminationGraceMs = 5000;

// How often the capture's size is looked at while a client runs.
constexpr int kCapWatchMs = 50;

}  // namespace

CommandEnd RunCommand(const QString& program, const QStringList& arguments, const QString& captureFile,
                      int timeLimitSeconds)
{
    CommandEnd end;
    CaptureCreation created = createCapture(captureFile);
    if (!created.capture) {
        end.captureCreated = false;
        end.captureError = created.error;
        return end;
    }
    const int captureFd = created.capture->fd();

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setChildProcessModifier([captureFd] {
        // Standard output goes into the capture file that was made for this run, by its
        // descriptor: the name is never opened again.
        ::dup2(captureFd, STDOUT_FILENO);
        // Nothing it writes grows past the cap, even between two looks at the capture.
        limitCaptureInChild();
        // A hidden client has no use once this program is gone.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });

    // Only the end of the error output is kept: the reason stands in the last lines.
    const auto keepErrorOutput = [&]() {
        end.errorOutput += process.readAllStandardError();
        if (end.errorOutput.size() > kKeptErrorOutput)
            end.errorOutput.remove(0, end.errorOutput.size() - kKeptErrorOutput);
    };
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, keepErrorOutput);

    QEventLoop wait;
    bool ended = false;
    bool failedToStart = false;
    HiddenClient client;
    client.process = &process;
    QTimer limit;
    QTimer grace;
    QTimer capWatch;
    QObject::connect(&process, &QProcess::finished, &wait, [&](int exitCode, QProcess::ExitStatus status) {
        ended = true;
        limit.stop();
        grace.stop();
        capWatch.stop();
        if (status == QProcess::NormalExit)
            end.exitStatus = exitCode;
        wait.quit();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            ended = true;
            failedToStart = true;
            end.startError = process.errorString();
            wait.quit();
        }
    });

    // Ends this client and its descendants for a reason (the first one counts); one that is
    // still there after the grace period is killed.
    const auto endClient = [&](CommandEnd::EndedBy why) {
        if (ended)
            return;
        if (client.endedBy == CommandEnd::EndedBy::Itself)
            client.endedBy = why;
        endClientTree(client, SIGTERM);
        if (!grace.isActive())
            grace.start();
    };
    grace.setSingleShot(true);
    grace.setInterval(kTerminationGraceMs);
    QObject::connect(&grace, &QTimer::timeout, &wait, [&]() {
        if (!ended)
            endClientTree(client, SIGKILL);
    });

    process.start();
    if (process.processId() > 0)
        client.entry = track(process.processId());
    hiddenClients().push_back(&client);

    if (timeLimitSeconds > 0) {
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        limit.setInterval(std::chrono::seconds(timeLimitSeconds));
        QObject::connect(&limit, &QTimer::timeout, &wait, [&]() { endClient(CommandEnd::EndedBy::TimeLimit); });
        limit.start();
    }
    // An answer past the cap ends the client; what it wrote up to then is read as any answer.
    capWatch.setInterval(kCapWatchMs);
    QObject::connect(&capWatch, &QTimer::timeout, &wait, [&]() {
        if (!captureOverCap(captureFd))
            return;
        capWatch.stop();
        endClient(CommandEnd::EndedBy::AnswerTooLong);
    });
    if (!ended)
        capWatch.start();

    if (!ended && process.state() != QProcess::NotRunning)
        wait.exec();

    end.started = !failedToStart;
    if (end.started)
        keepErrorOutput();
    // A last look: a client that ended by itself between two looks may have passed the cap too.
    if (end.started && client.endedBy == CommandEnd::EndedBy::Itself && captureOverCap(captureFd))
        client.endedBy = CommandEnd::EndedBy::AnswerTooLong;
    end.endedBy = client.endedBy;
    struct stat written { };
    end.wroteOutput = ::fstat(captureFd, &written) == 0 && written.st_size > 0;

    auto& clients = hiddenClients();
    clients.erase(std::remove(clients.begin(), clients.end(), &client), clients.end());
    if (client.entry)
        untrack(*client.entry);
    return end;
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
    const QList<ProcessInfo> all = listProcesses();
    const QList<qint64> reachable = reachableProcesses(all, trackedProcesses());
    QList<qint64> terminated;
    terminateMatching(reachable, nameText, processName, [&terminated](qint64 pid) {
        if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0)
            return false;
        terminated.append(pid);
        return true;
    });
    // A hidden client that was reached, itself or below it, ends by Skip.
    for (HiddenClient* client : hiddenClients()) {
        if (!client->entry || client->endedBy != CommandEnd::EndedBy::Itself)
            continue;
        const QList<qint64> tree = reachableProcesses(all, {*client->entry});
        if (std::any_of(tree.begin(), tree.end(), [&](qint64 pid) { return terminated.contains(pid); }))
            client->endedBy = CommandEnd::EndedBy::Skip;
    }
}

void endHiddenClients()
{
    for (HiddenClient* client : hiddenClients()) {
        if (client->process->processId() > 0)
            ::kill(static_cast<pid_t>(client->process->processId()), SIGTERM);
    }
}

}  // namespace quorrin::remote
