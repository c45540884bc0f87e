#pragma once

// An outside program as it is started: program, argument list and the environment entries it
// gets; and what every client's invocations share: the console terminal that shows a console
// program, and whether and why a program can be started. The invocations of each client are
// its own (remote/PlinkClient.h, remote/OpenSshClient.h).

#include <QString>
#include <QStringList>

class QProcess;

namespace quorrin::remote {

struct Invocation {
    QString program;
    QStringList arguments;
    // Entries ("NAME=value") added to the client's environment; never a password.
    QStringList environment = {};
};

// The terminal emulator that shows console programs: the setting, else "x-terminal-emulator"
// when it is on PATH, else "xterm".
QString consoleTerminalProgram(const QString& consoleTerminalSetting);

// The console program inside the terminal emulator: terminal "-e" program arguments...
Invocation consoleInvocation(const Invocation& consoleProgram, const QString& consoleTerminalSetting);

// Gives the process this program's environment with the entries ("NAME=value") added; none
// leaves the process environment as it is.
void addEnvironment(QProcess& process, const QStringList& entries);

// The program can be started: a path to an executable file, or a name found on PATH.
bool isRunnableProgram(const QString& program);

// Why a program could not be started, in words for the one who set it up: "there is no such
// file", "it is a folder", "it is not executable", "no program of that name is on the PATH";
// else the system's own reason (startError), or "it cannot be run".
QString startFailureCause(const QString& program, const QString& startError);

// A file's path as the value of an ssh "-o" option: ssh splits a value at white space, reads
// quotes and backslashes, and expands "%" tokens; quoted, with those characters escaped, the
// value is the path itself, whatever folder it lies in.
QString sshPathValue(const QString& path);

}  // namespace quorrin::remote
