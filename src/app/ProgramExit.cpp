/*
 * Turns an ending signal into an ordinary call on the Qt event loop. The handler puts one byte
 * into a pipe, a socket notifier wakes the loop, and the byte becomes an exit status for the
 * caller's function, or for QCoreApplication::exit when none was given.
 */
#include "app/ProgramExit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorrin::app {

namespace {

// The self-pipe: the handler only writes the signal's number into it; the event loop reads it.
int signalPipe[2] = {-1, -1};

void onEndingSignal(int signal)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

int exitStatusForSignal(int signal)
{
    return signal == SIGTERM || signal == SIGHUP ? 0 : 128 + signal;
}

void endProgramOnSignals(std::function<void(int status)> onSignal)
{
    // A second call returns here and keeps the first callback. The handlers are installed last,
    // once the pipe they write to exists.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        unsigned char number = 0;
        if (::read(signalPipe[0], &number, 1) != 1)
            return;
        const int status = exitStatusForSignal(number);
        if (onSignal)
            onSignal(status);
        else
            QCoreApplication::exit(status);
    });
    struct sigaction action { };
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

}  // namespace quorrin::app
