/*
 * Starts programs and sends SIGTERM to running ones. Hidden runs are waited for in an event loop,
 * visible ones are detached and left to themselves. KillProcess picks by name among the tracked
 * processes and their descendants, while endHiddenClients signals the running clients directly;
 * both return without waiting for the processes to go.
 */
#include "remote/ProcessRunner.h"

#include "internal/HiddenClients.h"
#include "internal/HiddenCommandRun.h"
#include "remote/ProcessTable.h"

#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace quorrin::remote {

CommandEnd RunCommand(const QString& program, const QStringList& arguments, const QString& captureFile,
                      int timeLimitSeconds)
{
    HiddenCommandRun run;
    run.start(program, arguments, captureFile, timeLimitSeconds);
    if (!run.hasEnded()) {
        QEventLoop wait;
        QObject::connect(&run, &HiddenCommandRun::ended, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return run.end();
}

void addEnvironment(QProcess& process, const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    // Setting an environment replaces the inherited one, so the entries are laid over a full copy
    // of it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : entries) {
        // The first equals sign splits: "A=b=c" sets A to "b=c". An entry without one, or starting
        // with one, is passed over.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(environment);
}

LaunchResult LaunchVisible(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    LaunchResult result;
    result.program = program;

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    addEnvironment(process, environment);
    qint64 pid = 0;
    if (program.isEmpty() || !process.startDetached(&pid)) {
        result.error = process.errorString();
        if (result.error.isEmpty() || program.isEmpty())
            result.error = QStringLiteral("the program was not found or cannot be run");
        return result;
    }
    result.started = true;
    result.pid = pid;
    return result;
}

void KillProcess(const QString& nameText)
{
    if (nameText.isEmpty())
        return;
    pruneTracked();
    if (trackedProcesses().isEmpty())
        return;
    // One snapshot serves both the killing and the marking below: once a parent ends, its children
    // get another parent, and a later list would no longer connect them.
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
        // An end already put down to another cause, such as the time limit, keeps it.
        if (!client->entry || client->endedBy != CommandEnd::EndedBy::Itself)
            continue;
        // If client 100 has child 120 and just 120 was terminated, the client still counts as
        // skipped.
        const QList<qint64> tree = reachableProcesses(all, {*client->entry});
        if (std::any_of(tree.begin(), tree.end(), [&](qint64 pid) { return terminated.contains(pid); }))
            client->endedBy = CommandEnd::EndedBy::Skip;
    }
}

void endHiddenClients()
{
    for (HiddenClient* client : hiddenClients()) {
        // Process id 0 means not running, and kill(0, ...) would signal this program's own process
        // group.
        if (client->process->processId() > 0)
            ::kill(static_cast<pid_t>(client->process->processId()), SIGTERM);
    }
}

}  // namespace quorrin::remote
