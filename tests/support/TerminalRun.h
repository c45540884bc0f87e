#pragma once

// A program run as on an administrator's terminal: a pseudo-terminal of its own is its controlling
// terminal and its standard input, output and error, and a question that the terminal shows is
// answered by typing, as the administrator would.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quorrin::testsupport {

// What to type, and when: each time the terminal shows `question` (after the one answered last),
// `answer` is typed, at most `times` times (below 0: every time).
struct TerminalAnswer {
    QByteArray question;
    QByteArray answer;
    int times = 1;
};

struct TerminalRun {
    bool started = false;
    bool ended = false;  // by itself, within the time; else it was killed
    int exitCode = -1;
    QByteArray shown;  // everything the terminal showed
    int answers = 0;   // the questions answered
};

// Starts the program with the process's environment and working folder, which the caller sets,
// and reads the terminal until the program ends or the time is up. The program ends with the
// test (it gets SIGTERM when the test's thread ends).
TerminalRun runOnTerminal(QProcess& process, const QString& program, const QStringList& arguments,
                          const TerminalAnswer& answer, int timeoutMs);

}  // namespace quorrin::testsupport
