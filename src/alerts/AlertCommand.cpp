/*
 * Starts one external process per alert change and follows it to its end through Qt signals, so
 * that the caller never waits. run() puts the process into m_running and gives it a timer of its
 * own; finish() takes it out again, whether it ended or could not start. Each child leads its own
 * process group, so the kill calls go to the negative process id and reach what the command
 * started within that group.
 */
#include "alerts/AlertCommand.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

namespace quorrin::alerts {

namespace {

// With the default limit of 30 s, a command that ignores SIGTERM gets SIGKILL at 32 s.
constexpr int kGraceMs = 2000;  // between the request to end and the kill

// In the child, before the program runs: a session and process group of its own (so that the
// time limit reaches whatever the command started), and every descriptor but the standard three
// closed at the exec, whether or not its opener asked for that.
void detachChild()
{
    ::setsid();
    // Marking instead of closing keeps the descriptors that QProcess still needs up to the exec,
    // such as the pipe that tells of a failed start. Where the kernel refuses the call, the loop
    // marks them one by one.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const long last = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
        for (int fd = 3; fd < last; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

QString describe(const QStringList& arguments)
{
    return QStringLiteral("for %1 %2").arg(arguments.value(0), arguments.value(1));
}

}  // namespace

AlertCommandRunner::AlertCommandRunner(QString program, std::chrono::milliseconds limit, Report report, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_limit(limit), m_report(std::move(report))
{ }

AlertCommandRunner::~AlertCommandRunner()
{
    for (QProcess* process : std::as_const(m_running)) {
        process->disconnect(this);
        // An ended process has the id 0, and kill(0) would hit the monitor's own process group.
        if (process->processId() > 0)
            ::kill(-pid_t(process->processId()), SIGKILL);
        process->waitForFinished(1000);
    }
}

QStringList AlertCommandRunner::argumentsFor(const AlertChange& change)
{
    return {change.domain, aspectName(change.aspect), stateName(change.newState),
            change.oldState ? stateName(*change.oldState) : QStringLiteral("unknown"), change.reason};
}

void AlertCommandRunner::run(const AlertChange& change)
{
    auto* process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments(argumentsFor(change));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier(detachChild);
    m_running.append(process);

    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    limit->setInterval(m_limit);
    connect(limit, &QTimer::timeout, process, [process, limit] {
        // Tells the finished slot that the limit passed: a command that catches SIGTERM and exits
        // with 0 still counts as failed.
        limit->setProperty("passed", true);
        ::kill(-pid_t(process->processId()), SIGTERM);
        QTimer::singleShot(kGraceMs, process, [process] {
            if (process->state() == QProcess::Running)
                ::kill(-pid_t(process->processId()), SIGKILL);
        });
    });

    connect(process, &QProcess::started, limit, qOverload<>(&QTimer::start));
    connect(process, &QProcess::started, this, &AlertCommandRunner::commandStarted);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished(), which cleans up; after a
        // failed start that signal never comes.
        if (error != QProcess::FailedToStart)
            return;
        if (!m_reportedStart)
            say(QStringLiteral("the alert command \"%1\" cannot be started: %2")
                    .arg(m_program, process->errorString()));
        m_reportedStart = true;
        emit commandFinished(QStringLiteral("cannot be started: %1").arg(process->errorString()), false);
        finish(process);
    });
    connect(process, &QProcess::finished, this, [this, process, limit](int code, QProcess::ExitStatus status) {
        const QString which = describe(process->arguments());
        QString outcome = QStringLiteral("ended with status %1").arg(code);
        if (limit->property("passed").toBool())
            outcome = QStringLiteral("was ended after %1 s").arg(double(m_limit.count()) / 1000.0);
        else if (status != QProcess::NormalExit)
            outcome = QStringLiteral("ended abnormally");
        const bool succeeded = status == QProcess::NormalExit && code == 0 && !limit->property("passed").toBool();
        if (!succeeded)
            say(QStringLiteral("the alert command \"%1\" %2 %3").arg(m_program, which, outcome));
        emit commandFinished(outcome, succeeded);
        finish(process);
    });
    // Comes last, since a failure may be signalled from within this call: the slots must be
    // connected and m_running filled by then.
    process->start();
}

void AlertCommandRunner::say(const QString& line)
{
    if (m_report)
        m_report(line);
}

void AlertCommandRunner::finish(QProcess* process)
{
    m_running.removeOne(process);
    // Deleted later because the process is still emitting the signal that led here.
    process->deleteLater();
    emit commandEnded();
}

}  // namespace quorrin::alerts
