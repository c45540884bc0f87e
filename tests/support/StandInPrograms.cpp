#include "support/StandInPrograms.h"

#include "remote/ProcessTable.h"

#include <QCoreApplication>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace quorrin::testsupport {

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

QString writeExecutable(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    // Closed before anyone runs it: Linux refuses to execute a file still open for writing, and
    // buffered bytes would be missing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther);
    return path;
}

// Each call gets its own file from mktemp, so calls that overlap cannot overwrite one another.
QString alertCommandRecorder(const QString& dir)
{
    return writeExecutable(QDir(dir).filePath(QStringLiteral("record")),
                           QStringLiteral("#!/bin/sh\n"
                                          "out=$(mktemp '%1/call.XXXXXX')\n"
                                          "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n")
                               .arg(dir)
                               .toUtf8());
}

QList<QStringList> recordedAlertCalls(const QString& dir)
{
    QList<QStringList> calls;
    // Sorted by name, but mktemp's suffix is random, so the list's order says nothing about which
    // call came first.
    for (const QString& name : QDir(dir).entryList({QStringLiteral("call.*")}, QDir::Files, QDir::Name)) {
        QFile file(QDir(dir).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> parts = file.readAll().split('\0');
        // Every argument ends in a NUL, so "a\0b\0" splits into "a", "b" and an empty tail. An
        // empty file, from a call without arguments, still splits into one empty part, so there is
        // always one to remove.
        parts.removeLast();
        QStringList arguments;
        for (const QByteArray& part : parts)
            arguments << QString::fromUtf8(part);
        calls << arguments;
    }
    return calls;
}

QString silentClient()
{
    return QStandardPaths::findExecutable(QStringLiteral("false"));
}

ImmutableFolder::ImmutableFolder(const QString& path) : m_path(path)
{
    const QString chattr = QStandardPaths::findExecutable(QStringLiteral("chattr"));
    if (chattr.isEmpty()) {
        m_whyNot = QStringLiteral("chattr (e2fsprogs) is not on PATH");
        return;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(chattr, {QStringLiteral("+i"), path});
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_whyNot = QStringLiteral("chattr +i cannot mark %1 immutable here: %2")
                       .arg(path, QString::fromLocal8Bit(process.readAll()).trimmed());
        return;
    }
    // Set only after chattr succeeded, so the destructor clears no flag that this object failed to
    // set.
    m_set = true;
}

// Until the flag is cleared not even root can add or remove entries, so this must run before the
// folder is deleted.
ImmutableFolder::~ImmutableFolder()
{
    if (m_set)
        QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("chattr")), {QStringLiteral("-i"), m_path});
}

QString argumentRecorder(const QString& dir, const QString& name, Recorder kind)
{
    const QString base = shellQuoted(dir + QLatin1Char('/') + name);
    // The arguments are written NUL-separated; the results appear by rename, so a reader never
    // sees half a file.
    QString script = QStringLiteral("#!/bin/sh\nbase=%1\n").arg(base);
    // The password is renamed into place before the arguments are, so once name.args exists the
    // password of a -pwfile call can be read too.
    if (kind == Recorder::Client) {
        script += QStringLiteral(
            "previous=\n"
            "for a in \"$@\"; do\n"
            "  if [ \"$previous\" = -pwfile ]; then\n"
            "    IFS= read -r pw < \"$a\" || true\n"
            "    printf '%s' \"$pw\" > \"$base.password.tmp\" && mv \"$base.password.tmp\" \"$base.password\"\n"
            "  fi\n"
            "  previous=$a\n"
            "done\n");
    }
    script += QStringLiteral("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$base.args.tmp\"\n"
                             "mv \"$base.args.tmp\" \"$base.args\"\n");
    // The first argument is recorded, then dropped; the rest runs as a command in the script's own
    // process, keeping its pid.
    if (kind == Recorder::Terminal)
        script += QStringLiteral("shift\nexec \"$@\"\n");
    return writeExecutable(dir + QLatin1Char('/') + name, script.toUtf8());
}

std::optional<QStringList> recordedArguments(const QString& dir, const QString& name)
{
    QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".args"));
    // No file means the program has not recorded a call yet; an empty list means it ran without
    // arguments.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList arguments;
    for (const QByteArray& argument : file.readAll().split('\0'))
        arguments.append(QString::fromUtf8(argument));
    arguments.removeLast();  // after the last NUL
    return arguments;
}

std::optional<QString> recordedPassword(const QString& dir, const QString& name)
{
    QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".password"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

QString renamedSleep(const QString& dir, const QString& name)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QString copy = dir + QLatin1Char('/') + name;
    QFile::remove(copy);
    if (sleep.isEmpty() || !QFile::copy(sleep, copy))
        return {};
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return copy;
}

void becomeSubreaper()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

bool reapDetached(qint64 pid, int timeoutMs)
{
    // waitpid reads 0 and negative numbers as groups of children and could reap an unrelated one.
    if (pid <= 0)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == pid)
            return true;
        // Not a child of this process (no subreaper): wait until it has gone.
        if (done < 0 && errno == ECHILD && !processRunning(pid))
            return true;
        // Tested after the attempt, so a timeout of 0 still checks once; -1 never expires.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name stands in parentheses and may hold some itself: in "42 (my (x)) S 1" the last one
    // is at 10 and the state at 12. A zombie (Z) has ended and merely waits to be reaped, so it
    // does not count as running.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
}

// Counts direct children only; a detached process joins them once this process, as subreaper, has
// inherited it.
int runningChildren(const QString& programName)
{
    int count = 0;
    for (const remote::ProcessInfo& process : remote::listProcesses())
        if (process.parentPid == QCoreApplication::applicationPid() && processRunning(process.pid)
            && remote::processName(process.pid) == programName)
            ++count;
    return count;
}

}  // namespace quorrin::testsupport
