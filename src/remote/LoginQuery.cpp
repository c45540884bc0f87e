/*
 * Finds a server's login from what the client already knows or by running the client's query as a
 * child process, then tells it through ready(). A finished query, a failed start and the time
 * limit all meet in ended(), where the client turns the output, or the lack of it, into a login.
 * The flags let each stage run at most once.
 */
#include "remote/LoginQuery.h"

#include "remote/RemoteLog.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace quorrin::remote {

LoginQuery::LoginQuery(const Client& client, Session& session, QObject* parent)
    : QObject(parent), m_client(client), m_session(session)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this]() { ended(false); });
}

LoginQuery::~LoginQuery()
{
    // Disconnected before the kill, so that no signal of the dying process reaches a
    // half-destroyed object.
    if (m_process) {
        m_process->disconnect(this);
        // Killed, it is reaped by QProcess's own end.
        if (m_process->state() != QProcess::NotRunning)
            m_process->kill();
    }
}

void LoginQuery::start(const store::LoginCredentials& credentials)
{
    if (m_started)
        return;
    m_started = true;
    m_credentials = credentials;
    if (const std::optional<ServerLogin> known = m_client.knownLogin(credentials, m_session)) {
        m_login = *known;
        QMetaObject::invokeMethod(this, &LoginQuery::tell, Qt::QueuedConnection);
        return;
    }
    const Invocation query = m_client.loginQuery(credentials);
    m_process = std::make_unique<QProcess>();
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child before the query program replaces it: the kernel sends it SIGTERM when the
    // thread that started it ends.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(m_process.get(), &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit && exitCode == 0);
    });
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that fails to start emits no finished(); other errors are left to finished()
        // or the time limit.
        if (error == QProcess::FailedToStart)
            ended(false);
    });
    m_limit.start(kLoginQueryMs);
    qCDebug(lcRemote) << "login of" << credentials.host << "asked of" << query.program;
    m_process->start(query.program, query.arguments);
}

void LoginQuery::ended(bool ok)
{
    // The first of finish, failed start and time limit counts; a later one finds m_learnt set.
    if (m_learnt || !m_process)
        return;
    m_learnt = true;
    m_limit.stop();
    m_process->disconnect(this);
    const QByteArray output = ok ? m_process->readAllStandardOutput() : QByteArray();
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
    m_login = m_client.learnLogin(m_credentials, output, ok, m_session);
    // Told from the event loop: a start that fails at once is told from inside start().
    QMetaObject::invokeMethod(this, &LoginQuery::tell, Qt::QueuedConnection);
}

void LoginQuery::tell()
{
    if (m_ready)
        return;
    m_ready = true;
    emit ready();
}

}  // namespace quorrin::remote
