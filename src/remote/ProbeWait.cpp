/*
 * Turns event-driven work into blocking calls. The work is started, a local QEventLoop serves
 * events until a signal or a timer quits it, and the result is copied out before the local objects
 * go. Other handlers can run during the wait, so the client and session passed in must outlive it.
 */
#include "remote/ProbeWait.h"

#include "remote/Client.h"
#include "remote/LoginQuery.h"
#include "remote/ProbeRun.h"
#include "remote/Session.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace quorrin::remote {

ProbeRunEnd runProbe(const Client& client, Session& session, Probe probe, const store::LoginCredentials& credentials,
                     const QString& captureFile, int timeLimitSeconds)
{
    ProbeRun run(client, session);
    QEventLoop wait;
    QObject::connect(&run, &ProbeRun::finished, &wait, &QEventLoop::quit);
    run.start(probe, credentials, captureFile, timeLimitSeconds);
    // A quit sent before exec() starts is lost, so waiting for a run that has already finished
    // would not return.
    if (!run.isFinished())
        wait.exec();
    return ProbeRunEnd{run.outcome(), run.captured(), run.elapsedMs()};
}

ServerLogin loginNow(const Client& client, const store::LoginCredentials& credentials, Session& session)
{
    LoginQuery query(client, session);
    QEventLoop wait;
    QObject::connect(&query, &LoginQuery::ready, &wait, &QEventLoop::quit);
    query.start(credentials);
    wait.exec();
    return query.login();
}

QString portNow(const Client& client, const store::LoginCredentials& credentials)
{
    const Invocation query = client.loginQuery(credentials);
    if (query.program.isEmpty())
        return credentials.port;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &wait, &QEventLoop::quit);
    // A program that cannot be started emits no finished(), so this error has to end the wait; a
    // crash is followed by finished() anyway.
    QObject::connect(&process, &QProcess::errorOccurred, &wait, [&wait](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            wait.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    limit.start(kLoginQueryMs);
    process.start(query.program, query.arguments);
    wait.exec();
    // A client cut off by the limit, crashed or ended with a nonzero exit code counts as no
    // answer: portUsed() then gets empty output.
    const bool answered = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (process.state() != QProcess::NotRunning)
        process.kill();  // QProcess's destructor waits for the end of what it killed
    return client.portUsed(credentials, answered ? process.readAllStandardOutput() : QByteArray());
}

// With 2000 ms in all, a step gets 2000 / 3 - 50 = 616 ms; three take 1848 ms and leave 152 ms
// before the deadline.
void endKeptConnections(const Client& client, Session& session)
{
    // Three steps (exit, TERM, KILL) fit into the whole wait.
    client.endKeptConnections(session, kConnectionsEndMs / 3 - 50);
    // With nothing being ended no signal would come, and the loop would sit out the full deadline.
    if (!session.endingConnections())
        return;
    QEventLoop wait;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(&session, &Session::connectionsEnded, &wait, &QEventLoop::quit);
    deadline.start(kConnectionsEndMs);
    wait.exec();
}

}  // namespace quorrin::remote
