#pragma once

// The only places where the system starts or stops other processes. Arguments reach the program
// as a list, each one unchanged; no command interpreter sits in between.

#include "remote/LaunchResult.h"
#include "remote/ProbeOutcome.h"

#include <QString>
#include <QStringList>

class QProcess;

namespace quorrin::remote {

// Starts the program hidden (standard input from the null device, standard output into
// captureFile, made new and empty first; the last kKeptErrorOutput bytes of its error output kept
// in memory) and waits in a nested event loop until it has ended; events keep being served
// meanwhile. With a time limit (seconds, 0: none), a program still running when it passes is
// ended, with its descendants, and the wait goes on until it has gone. A capture that grows
// past kCaptureCap (remote/CaptureCap.h) ends the client the same way (AnswerTooLong); no file the
// client writes can grow more than one byte past the cap.
// A program that cannot be started leaves the capture empty. A capture file that cannot be
// made starts nothing and is returned as the end's capture error.
CommandEnd RunCommand(const QString& program, const QStringList& arguments, const QString& captureFile,
                      int timeLimitSeconds = 0);

// Starts the program detached in its own window and returns at once. Nothing here owns it
// afterwards: neither Skip nor KillProcess reaches it. environment: entries ("NAME=value") added
// to this program's environment for it.
LaunchResult LaunchVisible(const QString& program, const QStringList& arguments, const QStringList& environment = {});

// Gives the process this program's environment with the entries ("NAME=value") added; none
// leaves the process environment as it is.
void addEnvironment(QProcess& process, const QStringList& entries);

// Terminates every process started by this system (and their descendants) whose name contains
// nameText, ignoring case. Reports nothing.
void KillProcess(const QString& nameText);

// Asks every hidden client that RunCommand waits for, or that a ProbeRun runs, to terminate.
void endHiddenClients();

}  // namespace quorrin::remote
