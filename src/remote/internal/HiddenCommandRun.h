#pragma once

// One hidden client run without waiting for it: what RunCommand waits for and what a
// ProbeRun runs. The program starts with its arguments as a list, standard input from the
// null device, standard output into its capture file (made new and empty first), the last
// kKeptErrorOutput bytes of its error output kept in memory, and its limits (ClientLimits: the
// time limit and the capture cap). skip() ends it for Skip; as a hidden client KillProcess and
// endHiddenClients() reach it while it runs. Internal to the process runner; runs on the UI
// thread.

#include "remote/ProbeOutcome.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace quorrin::remote {

class CreatedCapture;
class ClientLimits;
struct HiddenClient;

class HiddenCommandRun : public QObject {
    Q_OBJECT

public:
    explicit HiddenCommandRun(QObject* parent = nullptr);
    // A client still running is killed with its descendants and waited for; ended() is not
    // emitted then.
    ~HiddenCommandRun() override;
    HiddenCommandRun(const HiddenCommandRun&) = delete;
    HiddenCommandRun& operator=(const HiddenCommandRun&) = delete;

    // Makes the capture file and starts the program; call once. A capture file that cannot be
    // made starts nothing: the run has ended when start() returns, with the capture error in
    // end(). A program that cannot be started at once has ended too when start() returns. In
    // both cases ended() is not emitted; otherwise it follows once the client has ended (or has
    // turned out not to start), and end() is complete from then on.
    // environment: entries ("NAME=value") added to this program's environment for the client.
    void start(const QString& program, const QStringList& arguments, const QString& captureFile, int timeLimitSeconds,
               const QStringList& environment = {});

    // Ends the running client and its descendants as Skip does: the end is told as one by Skip
    // unless the time limit or the cap came first. Nothing when it has ended.
    void skip();

    bool hasEnded() const { return m_ended; }
    const CommandEnd& end() const { return m_end; }

signals:
    void ended();

private:
    void clientEnded();
    // Takes what the ended client left: the rest of its error output, who ended it, whether it
    // wrote to its capture; then forgets the client.
    void conclude();

    QProcess m_process;
    std::unique_ptr<CreatedCapture> m_capture;
    std::unique_ptr<HiddenClient> m_client;
    std::unique_ptr<ClientLimits> m_limits;
    bool m_starting = false;
    bool m_enlisted = false;
    bool m_ended = false;
    CommandEnd m_end;
};

}  // namespace quorrin::remote
