#pragma once

// The only places where the system starts or stops other processes. Arguments reach the program
// as a list, each one unchanged; no command interpreter sits in between.

#include "remote/RemoteAccess.h"

#include <QString>
#include <QStringList>

namespace quorrin::remote {

// Starts the program hidden (standard input from the null device, standard output into
// captureFile, made new and empty first; error output discarded) and waits in a nested event loop
// until it has ended; events keep being served meanwhile. No time-out, no exit status.
// A program that cannot be started leaves the capture empty. A capture file that cannot be
// made starts nothing and is returned as the error.
std::optional<CaptureError> RunCommand(const QString& program, const QStringList& arguments,
                                       const QString& captureFile);

// Starts the program detached in its own window and returns at once. The process is remembered
// so that KillProcess can reach it and its descendants.
LaunchResult LaunchVisible(const QString& program, const QStringList& arguments);

// Asks every hidden client that RunCommand waits for to terminate.
void endHiddenClients();

}  // namespace quorrin::remote
