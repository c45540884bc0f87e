#include "remote/HostKeyCheck.h"

#include "remote/Client.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorrin::remote {

namespace {

// A client no longer wanted: killed, and deleted once it has ended (its destructor would wait).
void discard(std::unique_ptr<QProcess> process)
{
    if (!process)
        return;
    QProcess* client = process.release();
    client->disconnect();
    if (client->state() == QProcess::NotRunning) {
        client->deleteLater();
        return;
    }
    QObject::connect(client, &QProcess::finished, client, &QObject::deleteLater);
    client->kill();
}

}  // namespace

HostKeyCheck::HostKeyCheck(const Client& client, store::LoginCredentials credentials)
    : m_client(client), m_credentials(std::move(credentials))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        m_end.timedOut = true;
        if (m_process)
            m_process->kill();
    });
}

HostKeyCheck::~HostKeyCheck()
{
    stopStep();
}

bool HostKeyCheck::running() const
{
    return m_running;
}

void HostKeyCheck::read()
{
    stopStep();
    m_running = true;
    startReading();
}

void HostKeyCheck::store(const PresentedKey& shown, bool replaceConfirmed)
{
    stopStep();
    m_running = true;
    startStoring(shown, replaceConfirmed);
}

void HostKeyCheck::endReading(const HostKeyReading& reading)
{
    m_running = false;
    emit readingEnded(reading);
}

void HostKeyCheck::endStoring(const HostKeyStoring& storing)
{
    m_running = false;
    emit storingEnded(storing);
}

void HostKeyCheck::stopStep()
{
    m_limit.stop();
    m_then = nullptr;
    m_answer = nullptr;
    discard(std::move(m_process));
    m_running = false;
}

void HostKeyCheck::runStep(const Invocation& invocation, Then then, Answer answer)
{
    m_limit.stop();
    discard(std::move(m_process));
    m_end = StepEnd();
    m_then = std::move(then);
    m_answer = std::move(answer);
    m_process = std::make_unique<QProcess>();
    QProcess& process = *m_process;
    // A session of its own: the client has no terminal to ask on, and reads its answers from
    // the standard input it is given. It ends with this program.
    process.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    addEnvironment(process, invocation.environment);
    if (!m_answer)
        process.setStandardInputFile(QProcess::nullDevice());
    connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
        m_end.output += m_process->readAllStandardOutput();
        m_end.output = m_end.output.right(kKeptErrorOutput);
    });
    connect(&process, &QProcess::readyReadStandardError, this, [this] {
        m_end.errorOutput += m_process->readAllStandardError();
        m_end.errorOutput = m_end.errorOutput.right(kKeptErrorOutput);
        if (!m_answer)
            return;
        if (const std::optional<QByteArray> typed = m_answer(m_end.errorOutput)) {
            m_answer = nullptr;
            m_process->write(*typed);
            m_process->closeWriteChannel();
        }
    });
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_end.startError = m_process->errorString();
            finishStep();
        }
    });
    connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        m_end.started = true;
        m_end.exitStatus = status == QProcess::NormalExit ? exitCode : -1;
        m_end.output += m_process->readAllStandardOutput();
        m_end.errorOutput += m_process->readAllStandardError();
        finishStep();
    });
    m_limit.start(kStepMs);
    process.start(invocation.program, invocation.arguments);
}

void HostKeyCheck::finishStep()
{
    m_limit.stop();
    // The next step may start a process of its own: this one goes once its signal has returned.
    discard(std::move(m_process));
    Then then = std::move(m_then);
    m_then = nullptr;
    m_answer = nullptr;
    const StepEnd end = m_end;
    if (then)
        QTimer::singleShot(0, this, [then, end] { then(end); });
}

QString HostKeyCheck::failureOf(const StepEnd& end) const
{
    CommandEnd command;
    command.started = end.started;
    command.startError = end.startError;
    command.exitStatus = end.exitStatus;
    if (end.timedOut) {
        return QStringLiteral("the SSH client did not end within %1 s").arg(kStepMs / 1000);
    }
    // The debug lines that tell the key are no reason.
    QByteArray errorOutput;
    for (const QByteArray& line : end.errorOutput.split('\n')) {
        if (!line.startsWith("debug") && !line.startsWith("Looking up") && !line.startsWith("Connecting to"))
            errorOutput += line + '\n';
    }
    command.errorOutput = errorOutput;
    return reasonText(m_client.readEnd(command, 0, m_credentials.byKey()));
}

QString HostKeyCheck::destinationText(const QString& host, const QString& port) const
{
    return QStringLiteral("%1 port %2").arg(host, port);
}

}  // namespace quorrin::remote
