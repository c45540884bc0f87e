#pragma once

// Small stand-ins for the outside programs, for tests that check what the system starts.

#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::testsupport {

// Writes an executable file (mode 0755); returns its path.
QString writeExecutable(const QString& path, const QByteArray& content);

// A program that records its arguments and, when it is given "-pwfile <file>", the first line it
// reads from that file; then it ends at once. Its arguments land in <dir>/<name>.args.
// When execAfter is true it then runs its arguments after the first one as a program
// ("-e program args...", as a terminal emulator does) in its place.
QString argumentRecorder(const QString& dir, const QString& name, bool execAfter = false);
// What the recorder <name> in dir recorded; nullopt while it has not run (yet).
std::optional<QStringList> recordedArguments(const QString& dir, const QString& name);
std::optional<QString> recordedPassword(const QString& dir, const QString& name);

// A copy of the system's sleep program under another name: a process of that name that runs
// until it is terminated ("<copy> 300").
QString renamedSleep(const QString& dir, const QString& name);

// Makes this test process the reaper of orphaned descendants (detached launches), so that
// reapDetached() can collect them and no defunct process is left behind.
void becomeSubreaper();
// Waits up to timeoutMs for the detached process pid to end and collects it; true when it ended.
bool reapDetached(qint64 pid, int timeoutMs = 10000);

// The process is running (and not defunct).
bool processRunning(qint64 pid);

}  // namespace quorrin::testsupport
