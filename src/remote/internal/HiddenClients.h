#pragma once

// What the runs of hidden clients share, whether they are waited for (RunCommand) or run side by
// side (ProbeRun): a hidden client as its run knows it (its own process and that process's start
// time, listed in the session while it runs), how a client is started, its error output kept,
// its time limit, and how a client is ended with its descendants. Internal to remote/;
// everything here runs on the UI thread.

#include "remote/ProbeOutcome.h"
#include "remote/ProcessTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <vector>

class QProcess;

namespace quorrin::remote {

// A hidden client that a run is waiting for.
struct HiddenClient {
    QProcess* process = nullptr;
    std::optional<TrackedProcess> entry;
    CommandEnd::EndedBy endedBy = CommandEnd::EndedBy::Itself;  // who ended it, first one counts
};

// Once its process has been started: notes the process and its start time, which tell it apart
// from a later process that gets the same id.
void noteStarted(HiddenClient& client);

// Sets up a hidden client: its arguments as a list, standard input from the null device,
// standard output into the capture file's descriptor (the name is never opened again), and a
// request to end when this program is gone.
void prepareHiddenClient(QProcess& process, const QString& program, const QStringList& arguments, int captureFd);

// Appends more of a client's error output, keeping only its last kKeptErrorOutput bytes.
void keepErrorTail(QByteArray& kept, const QByteArray& more);

// The capture file behind the descriptor is not empty.
bool captureHoldsOutput(int captureFd);

// Ends a hidden client and every process below it, whatever their names: the client runs in a
// process group of its own (prepareHiddenClient), which the signal reaches as a whole.
void endClientTree(const HiddenClient& client, int signal);

// A client that has not gone this long after it was asked to end is killed.
constexpr int kTerminationGraceMs = 5000;

// The limits of one hidden client, its time and the size of its capture:
// - when it still runs `limitMs` milliseconds after start() (0: no limit), it is marked as ended by
//   the time limit (unless Skip came first) and asked to end with its descendants;
// - when the capture file behind captureFd (-1: none) grows past kCaptureCap, it is marked as
//   ended by an answer too long and ended the same way; stop() takes a last look, so a client
//   that ended by itself between two looks with too long an answer is marked too;
// - one that has not gone kTerminationGraceMs after it was asked to end is killed with them.
// stop() when the client has ended.
class ClientLimits {
public:
    ClientLimits(HiddenClient& client, qint64 limitMs, int captureFd);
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
    qint64 m_limitMs = 0;
    int m_captureFd = -1;
    bool m_stopped = false;
    QTimer m_limit;
    QTimer m_capWatch;
    QTimer m_grace;
};

}  // namespace quorrin::remote
