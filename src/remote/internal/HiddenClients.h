#pragma once

// What the runs of hidden clients share, whether they are waited for (RunCommand) or run side by
// side (ProbeRun): the list of processes this system started, the list of hidden clients
// that KillProcess marks as ended by Skip and endHiddenClients() ends, how a client is started,
// its error output kept, its time limit, and how a client is ended with its descendants.
// Internal to the process runner; everything here runs on the UI thread.

#include "remote/ProbeOutcome.h"
#include "remote/ProcessTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <vector>

class QProcess;

namespace quorrin::remote {

// Processes this system started and that may still run: the hidden clients and the visible
// launches. The start time tells a process id that the kernel has given to another process apart.
QList<TrackedProcess>& trackedProcesses();
// Forgets processes that have ended (or whose id now belongs to another process).
void pruneTracked();
std::optional<TrackedProcess> track(qint64 pid);
void untrack(const TrackedProcess& entry);

// A hidden client that a run is waiting for.
struct HiddenClient {
    QProcess* process = nullptr;
    std::optional<TrackedProcess> entry;
    CommandEnd::EndedBy endedBy = CommandEnd::EndedBy::Itself;  // who ended it, first one counts
};

// The hidden clients that runs are waiting for, oldest first.
std::vector<HiddenClient*>& hiddenClients();
// Once its process has been started: tracks it and adds the client to hiddenClients().
void enlist(HiddenClient& client);
// Takes the client out of hiddenClients() and forgets its process.
void dismiss(HiddenClient& client);

// Sets up a hidden client: its arguments as a list, standard input from the null device,
// standard output into the capture file's descriptor (the name is never opened again), and a
// request to end when this program is gone.
void prepareHiddenClient(QProcess& process, const QString& program, const QStringList& arguments, int captureFd);

// Appends more of a client's error output, keeping only its last kKeptErrorOutput bytes.
void keepErrorTail(QByteArray& kept, const QByteArray& more);

// The capture file behind the descriptor is not empty.
bool captureHoldsOutput(int captureFd);

// Ends a hidden client and every process below it, whatever their names.
void endClientTree(const HiddenClient& client, int signal);

// A client that has not gone this long after it was asked to end is killed.
constexpr int kTerminationGraceMs = 5000;

// The limits of one hidden client, its time and the size of its capture:
// - when it still runs `seconds` after start() (0: no limit), it is marked as ended by the time
//   limit (unless Skip came first) and asked to end with its descendants;
// - when the capture file behind captureFd (-1: none) grows past kCaptureCap, it is marked as
//   ended by an answer too long and ended the same way; stop() takes a last look, so a client
//   that ended by itself between two looks with too long an answer is marked too;
// - one that has not gone kTerminationGraceMs after it was asked to end is killed with them.
// stop() when the client has ended.
class ClientLimits {
public:
    ClientLimits(HiddenClient& client, int seconds, int captureFd);
    ClientLimits(const ClientLimits&) = delete;
    ClientLimits& operator=(const ClientLimits&) = delete;

    void start();
    void stop();
    // Skip: marks the client as ended by Skip (unless another end came first) and ends it the
    // same way, killed after the grace time.
    void endBySkip() { endFor(CommandEnd::EndedBy::Skip); }

private:
    void endFor(CommandEnd::EndedBy why);

    HiddenClient& m_client;
    int m_seconds = 0;
    int m_captureFd = -1;
    bool m_stopped = false;
    QTimer m_limit;
    QTimer m_capWatch;
    QTimer m_grace;
};

}  // namespace quorrin::remote
