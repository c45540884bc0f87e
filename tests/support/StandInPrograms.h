#pragma once

// Small stand-ins for the outside programs, for tests that check what the system starts.

#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::testsupport {

// Writes an executable file (mode 0755); returns its path.
QString writeExecutable(const QString& path, const QByteArray& content);

enum class Recorder {
    Client,    // records the first line of the file after "-pwfile" too, then ends
    Terminal,  // then runs its arguments after the first ("-e program args...") in its place
};

// A program that records its arguments in <dir>/<name>.args (and, as a client, the password it
// read in <dir>/<name>.password); returns its path.
QString argumentRecorder(const QString& dir, const QString& name, Recorder kind = Recorder::Client);
// What the recorder <name> in dir recorded; nullopt while it has not run (yet).
std::optional<QStringList> recordedArguments(const QString& dir, const QString& name);
std::optional<QString> recordedPassword(const QString& dir, const QString& name);

// An alert command that records the arguments of each run, NUL-terminated, in a file of its own
// in dir; returns its path. recordedAlertCalls reads them back, in the order of the file names.
QString alertCommandRecorder(const QString& dir);
QList<QStringList> recordedAlertCalls(const QString& dir);

// A client that starts, says nothing and ends at once (the system's "false"): every probe through
// it gives no answer, as from a server that cannot be reached.
QString silentClient();

// A folder made immutable (chattr +i) for the object's lifetime: no file can be made or removed
// in it, not even by root. Where that cannot be done (no chattr, a filesystem without the flag),
// isSet() is false and whyNot() says why.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const QString& path);
    ~ImmutableFolder();
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    bool isSet() const { return m_set; }
    QString whyNot() const { return m_whyNot; }

private:
    QString m_path;
    bool m_set = false;
    QString m_whyNot;
};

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

// How many child processes of this one run the program of this name (its clients still running).
int runningChildren(const QString& programName);

}  // namespace quorrin::testsupport
