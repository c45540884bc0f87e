#include "remote/ProbeWait.h"

#include "remote/Client.h"
#include "remote/LoginQuery.h"
#include "remote/ProbeRun.h"
#include "remote/Session.h"

#include <QEventLoop>
#include <QTimer>

namespace quorrin::remote {

ProbeRunEnd runProbe(const Client& client, Session& session, Probe probe, const store::LoginCredentials& credentials,
                     const QString& captureFile, int timeLimitSeconds)
{
    ProbeRun run(client, session);
    QEventLoop wait;
    QObject::connect(&run, &ProbeRun::finished, &wait, &QEventLoop::quit);
    run.start(probe, credentials, captureFile, timeLimitSeconds);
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

void endKeptConnections(const Client& client, Session& session)
{
    // Three steps (exit, TERM, KILL) fit into the whole wait.
    client.endKeptConnections(session, kConnectionsEndMs / 3 - 50);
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
