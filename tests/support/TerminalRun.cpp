/*
 * Runs a program on a fresh pseudo-terminal and plays the person typing at it. The child gets the
 * slave end as its session's terminal, while this side polls the master, collects the output and
 * types the answer when the question appears in it. The loop ends with the program or the
 * deadline, and what is left in the terminal is drained before the master is closed.
 */
#include "support/TerminalRun.h"

#include <QDeadlineTimer>

#include <csignal>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorrin::testsupport {

TerminalRun runOnTerminal(QProcess& process, const QString& program, const QStringList& arguments,
                          const TerminalAnswer& answer, int timeoutMs)
{
    TerminalRun result;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return result;
    // Runs in the child before the program is loaded. setsid() comes first because only a session
    // leader can take a controlling terminal.
    process.setChildProcessModifier([slave] {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    process.start(program, arguments);
    // Only the program holds the terminal now: its end is the terminal's.
    ::close(slave);
    result.started = process.waitForStarted(10000);
    if (!result.started) {
        ::close(master);
        return result;
    }
    // Reads at most one buffer; false means nothing came in time, or the terminal has closed.
    const auto readSome = [&](int waitMs) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        result.shown.append(buffer, n);
        return true;
    };

    QDeadlineTimer deadline(timeoutMs);
    qsizetype asked = 0;  // where the next question is looked for
    while (!deadline.hasExpired()) {
        readSome(50);
        const bool mayAnswer = !answer.question.isEmpty() && (answer.times < 0 || result.answers < answer.times);
        const qsizetype question = mayAnswer ? result.shown.indexOf(answer.question, asked) : -1;
        if (question >= 0) {
            if (::write(master, answer.answer.constData(), size_t(answer.answer.size())) != answer.answer.size())
                break;
            ++result.answers;
            // Searching on from behind the answered question keeps text that stays in the output
            // from being answered twice.
            asked = question + answer.question.size();
        }
        if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
            break;
    }
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.ended = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    // What the terminal still holds.
    while (readSome(0)) {
    }
    ::close(master);
    return result;
}

}  // namespace quorrin::testsupport
