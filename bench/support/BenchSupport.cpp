/*
 * Gives the benchmarks their measuring tools: a bare plink probe to time, readers of /proc for a
 * process's memory and CPU time, and a run of the monitor that samples those readers until the
 * process is quiet. The calls block the calling thread until they have their result. Failures come
 * back as false, -1 or an empty optional, partly with a text for the reader.
 */
#include "BenchSupport.h"

#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"
#include "remote/PlinkClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorrin::benchsupport {

double median(std::vector<double> values)
{
    // Sorts its own copy, so the caller can still print the rounds in the order they ran.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void printFigure(const QString& what, const QString& figure, const QString& goal, bool held)
{
    // simplified() turns tabs and line breaks inside a text into single spaces, so a field cannot
    // split the tab-separated line.
    const auto field = [](const QString& text) { return text.simplified().replace(u'\t', u' ').toUtf8(); };
    std::printf("FIGURE\t%s\t%s\t%s\t%s\n", field(what).constData(), field(figure).constData(), field(goal).constData(),
                held ? "held" : "missed");
    std::fflush(stdout);
}

bool bareProbe(const testsupport::SshServer& server, const remote::ProgramSettings& programs)
{
    // Declared before the process and kept to the end of the function: plink is handed only the
    // channel's path.
    const std::unique_ptr<remote::PasswordChannel> channel = remote::PasswordChannel::open(server.setup.password);
    if (!channel)
        return false;
    const remote::Invocation invocation = remote::PlinkClient(programs).probeInvocation(
        remote::Probe::Status, server.credentials(), remote::ServerLogin{}, channel->path(), 0);
    QProcess plink;
    plink.setStandardInputFile(QProcess::nullDevice());
    // The name is fixed and relative, so two probes at once in one working directory would
    // overwrite each other's answer.
    plink.setStandardOutputFile(QStringLiteral("bare.out"), QIODevice::Truncate);
    plink.setStandardErrorFile(QProcess::nullDevice());
    plink.start(invocation.program, invocation.arguments);
    // The exit code plays no part: a finished plink with any output counts as an answer. With -1
    // the wait has no limit.
    const bool answered = plink.waitForFinished(-1) && QFile(QStringLiteral("bare.out")).size() > 0;
    QFile::remove(QStringLiteral("bare.out"));
    return answered;
}

std::optional<qint64> statusKiB(qint64 pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The key includes its colon. From "VmHWM:   1234 kB" the rest is trimmed to "1234 kB",
        // and the part before the space gives 1234.
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return std::nullopt;
}

qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last one. The first field is then the state, the third of the
    // line, which makes indexes 11 and 12 its fields 14 and 15, utime and stime.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

std::optional<IdleMonitor> runMonitorUntilIdle(const QString& program, const QString& folder,
                                               QProcessEnvironment environment, int limitMs, QString* why)
{
    QProcess monitor;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    monitor.setProcessEnvironment(environment);
    monitor.setWorkingDirectory(folder);
    monitor.setStandardInputFile(QProcess::nullDevice());
    monitor.setStandardOutputFile(QProcess::nullDevice());
    monitor.setStandardErrorFile(QProcess::nullDevice());
    monitor.start(program, {});
    if (!monitor.waitForStarted(10000)) {
        *why = QStringLiteral("%1 cannot be started").arg(program);
        return std::nullopt;
    }
    const qint64 pid = monitor.processId();
    const QString capture = QDir(folder).filePath(QStringLiteral("~mirl.tmp"));

    QElapsedTimer clock;
    clock.start();
    qint64 lastTicks = -1;
    int quietSamples = 0;
    // Five quiet samples 200 ms apart make the second of rest. A capture file resets the count
    // even when no CPU time is used, since a process waiting for a server's answer uses none
    // either. Reaching limitMs ends the loop without an error.
    while (quietSamples < 5 && clock.elapsed() < limitMs && monitor.state() == QProcess::Running) {
        QThread::msleep(200);
        const qint64 ticks = cpuTicks(pid);
        quietSamples = (ticks == lastTicks && !QFile::exists(capture)) ? quietSamples + 1 : 0;
        lastTicks = ticks;
    }
    IdleMonitor run;
    // Includes the quiet second itself. The memory has to be read before terminate(), as /proc
    // drops these figures when the process exits.
    run.idleAfterMs = double(clock.elapsed());
    run.peakKiB = statusKiB(pid, "VmHWM:").value_or(-1);
    run.residentKiB = statusKiB(pid, "VmRSS:").value_or(-1);
    const bool stillRunning = monitor.state() == QProcess::Running;
    monitor.terminate();
    if (!monitor.waitForFinished(10000)) {
        monitor.kill();
        monitor.waitForFinished(10000);
    }
    // A process that has exited has no VmHWM line any more, so a peak of -1 also tells of an early
    // end.
    if (!stillRunning || run.peakKiB < 0) {
        *why = QStringLiteral("the monitor ended before it went idle");
        return std::nullopt;
    }
    return run;
}

int silentListener(quint16* port, int backlog)
{
    // The port stays 0 in the zeroed address, so the kernel picks a free one at bind() and
    // getsockname() reads it back. The caller owns the returned descriptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    *port = ntohs(address.sin_port);
    return fd;
}

bool OpenSshBench::start(const QList<testsupport::SshServerSetup>& setups)
{
    if (!m_ssh.start(setups)) {
        std::fprintf(stderr, "servers: %s\n", qPrintable(m_ssh.errorString()));
        return false;
    }
    // Made only once the servers run, as it is built from them. home() dereferences this optional,
    // so it may be called only after start() has succeeded.
    m_home.emplace(m_ssh);
    if (!m_home->isValid() || !m_home->knowAllServers()) {
        std::fprintf(stderr, "ssh home: %s\n", qPrintable(m_home->errorString()));
        return false;
    }
    return true;
}

}  // namespace quorrin::benchsupport
