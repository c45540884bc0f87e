#pragma once

// Outside programs started and ended for one session (remote/Session.h): a hidden program
// waited for (RunCommand), a visible launch (LaunchVisible) and the end by name of the hidden
// clients the session's runs wait for (KillProcess). Arguments reach the program as a list, each
// one unchanged; no command interpreter sits in between. The probes' clients run through ProbeRun
// (remote/ProbeRun.h), the connections' ends through ConnectionEnd (remote/ControlConnections.h).

#include "remote/LaunchResult.h"
#include "remote/ProbeOutcome.h"

#include <QString>
#include <QStringList>

namespace quorrin::remote {

class Session;

// Starts the program hidden (standard input from the null device, standard output into
// captureFile, made new and empty first; the last kKeptErrorOutput bytes of its error output kept
// in memory) and waits in a nested event loop until it has ended; events keep being served
// meanwhile. With a time limit (seconds, 0: none), a program still running when it passes is
// ended, with its descendants, and the wait goes on until it has gone. A capture that grows
// past kCaptureCap (remote/CaptureCap.h) ends the client the same way (AnswerTooLong); no file the
// client writes can grow more than one byte past the cap.
// A program that cannot be started leaves the capture empty. A capture file that cannot be
// made starts nothing and is returned as the end's capture error.
CommandEnd RunCommand(Session& session, const QString& program, const QStringList& arguments,
                      const QString& captureFile, int timeLimitSeconds = 0);

// Starts the program detached in its own window and returns at once. Nothing here owns it
// afterwards: neither Skip nor KillProcess reaches it. environment: entries ("NAME=value") added
// to this program's environment for it.
LaunchResult LaunchVisible(const QString& program, const QStringList& arguments, const QStringList& environment = {});

// Terminates every hidden client of the session (and its descendants) whose name contains
// nameText, ignoring case; a client reached is told as ended by Skip. Reports nothing.
void KillProcess(Session& session, const QString& nameText);

}  // namespace quorrin::remote
