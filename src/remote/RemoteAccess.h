#pragma once

// The monitor's and the editor's way to reach a server: the two hidden probes, the two visible
// launches and the termination of hidden clients. Everything here runs on the UI thread.

#include "remote/ProbeOutcome.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::remote {

enum class Probe { Status, Raid };

// "~mirl.tmp" for the status probe, "~mirl2.tmp" for the RAID probe, in the working directory.
QString captureFile(Probe probe);

// Runs the probe's plink invocation hidden (RunCommand), its standard output going into the
// probe's capture file, and waits in a nested event loop until the client has ended. With a
// time limit (seconds, 0: none), a client still running when it passes is ended, as Skip would
// end it; the capture then holds what the client wrote so far.
// A client that cannot be started, and a password that cannot be passed on (one holding a line
// break), leave an empty capture (no answer). The password reaches plink through a private FIFO
// ("-pwfile"), never through its argument list. A capture file that cannot be made starts
// nothing; the outcome then carries the capture error.
// Returns how the probe ended and why; the capture itself is read with ReadCapture.
ProbeOutcome runProbe(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                      int timeLimitSeconds);

// Reads the capture file (up to the first carriage return, and never more than kCaptureCap
// bytes: the judgement gets what was read) and deletes it. Only a regular file of
// this user's own is read, opened without following a link or waiting; when this program made a
// capture of that name, only that very file. Anything else is left where it is.
// std::nullopt: the server did not answer (empty or unreadable file).
std::optional<QByteArray> ReadCapture(const QString& file);

struct LaunchResult {
    bool started = false;
    QString program;  // the program that was (or could not be) started
    QString error;    // why it could not be started
    qint64 pid = 0;   // the started process (no caller needs it; tests wait for it)
};

// putty in its own window; returns at once.
LaunchResult launchTerminal(const store::LoginCredentials& credentials, const ProgramSettings& programs);
// plink "echo Server Verified!;sleep 2" inside the console terminal; returns at once.
LaunchResult launchVerificationLogin(const store::LoginCredentials& credentials, const ProgramSettings& programs);

// Terminates every process started by this system (and their descendants) whose name contains
// nameText, ignoring case. Reports nothing.
void KillProcess(const QString& nameText);

// The name text the Skip action passes: the base name of the plink program.
QString plinkProcessName(const ProgramSettings& programs);

// Ends every hidden client this system started, removes every password channel still open,
// every capture file it made that is still there and every private capture folder; used when the
// program ends.
void endAllClients();

}  // namespace quorrin::remote
