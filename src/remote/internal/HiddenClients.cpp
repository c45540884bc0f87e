#include "internal/HiddenClients.h"

#include "remote/CaptureCap.h"

#include <QProcess>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::remote {

namespace {
// How often the capture's size is looked at while a client runs.
constexpr int kCapWatchMs = 50;
}  // namespace

void noteStarted(HiddenClient& client)
{
    const qint64 pid = client.process->processId();
    if (pid <= 0)
        return;
    if (const std::optional<quint64> startTime = processStartTime(pid))
        client.entry = TrackedProcess{pid, *startTime};
}

void prepareHiddenClient(QProcess& process, const QString& program, const QStringList& arguments, int captureFd)
{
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
        // Its own process group: the client and whatever it starts are ended together, by the
        // group, without a look at every process of the machine.
        ::setpgid(0, 0);
    });
}

void keepErrorTail(QByteArray& kept, const QByteArray& more)
{
    kept += more;
    // If the limit were 10, 8 kept bytes and 5 new ones would make 13, and the oldest 3 would go.
    if (kept.size() > kKeptErrorOutput)
        kept.remove(0, kept.size() - kKeptErrorOutput);
}

bool captureHoldsOutput(int captureFd)
{
    struct stat written { };
    return ::fstat(captureFd, &written) == 0 && written.st_size > 0;
}

void endClientTree(const HiddenClient& client, int signal)
{
    if (client.process->state() == QProcess::NotRunning)
        return;
    const auto pid = static_cast<pid_t>(client.process->processId());
    // The group is the client's own while the client runs (QProcess has not reaped it).
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

ClientLimits::ClientLimits(HiddenClient& client, qint64 limitMs, int captureFd)
    : m_client(client), m_limitMs(limitMs), m_captureFd(captureFd)
{
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    if (m_limitMs > 0)
        m_limit.setInterval(std::chrono::milliseconds(m_limitMs));
    QObject::connect(&m_limit, &QTimer::timeout, &m_limit, [this]() { endFor(CommandEnd::EndedBy::TimeLimit); });

    // An answer past the cap ends the client; what it wrote up to then is read as any answer.
    m_capWatch.setInterval(kCapWatchMs);
    QObject::connect(&m_capWatch, &QTimer::timeout, &m_capWatch, [this]() {
        if (!captureOverCap(m_captureFd))
            return;
        m_capWatch.stop();
        endFor(CommandEnd::EndedBy::AnswerTooLong);
    });

    m_grace.setSingleShot(true);
    m_grace.setInterval(kTerminationGraceMs);
    QObject::connect(&m_grace, &QTimer::timeout, &m_grace, [this]() {
        if (!m_stopped)
            endClientTree(m_client, SIGKILL);
    });
}

void ClientLimits::endFor(CommandEnd::EndedBy why)
{
    if (m_stopped)
        return;
    // The first reason stays: a client already marked by Skip keeps that mark when its time limit
    // passes.
    if (m_client.endedBy == CommandEnd::EndedBy::Itself)
        m_client.endedBy = why;
    endClientTree(m_client, SIGTERM);
    // A second reason does not put off the kill. If the answer grew too long at 58 s and the time
    // limit passes at 60 s, the kill is still due at 63 s.
    if (!m_grace.isActive())
        m_grace.start();
}

void ClientLimits::start()
{
    if (m_stopped)
        return;
    if (m_limitMs > 0)
        m_limit.start();
    if (m_captureFd >= 0)
        m_capWatch.start();
}

void ClientLimits::stop()
{
    // The last look must come before m_stopped is set, and while the capture's descriptor is still
    // open. It catches a client that ended, say, 20 ms after the previous look.
    if (!m_stopped && m_captureFd >= 0 && m_client.endedBy == CommandEnd::EndedBy::Itself
        && captureOverCap(m_captureFd))
        m_client.endedBy = CommandEnd::EndedBy::AnswerTooLong;
    m_stopped = true;
    m_limit.stop();
    m_capWatch.stop();
    m_grace.stop();
}

}  // namespace quorrin::remote
