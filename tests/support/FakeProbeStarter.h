#pragma once

// A probe starter for the tests of the check cycle's and the grid actions' own logic: each probe
// ends as the test scripted it for its host, after the scripted delay, with the scripted outcome
// and answer, and no SSH client runs. The capture file is made and read back as a real run does
// (remote/CaptureFile.h), so a capture that cannot be made, the cycle's capture folder and the
// reading of an answer are the real ones. The time limit of a request ends a probe that would
// run longer (TimedOut), and skip() ends it at once (Skipped), each with what it had written; an
// answer longer than the capture cap ends at the cap (AnswerTooLong) with the capture cut there.
// The starter must outlive its probes.

#include "remote/Probe.h"
#include "remote/ProbeStarter.h"
#include "support/SshServers.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace quorrin::testsupport {

// How one scripted probe ends by itself.
struct FakeScript {
    remote::ProbeOutcome::Kind kind = remote::ProbeOutcome::Answered;
    QString detail;     // the outcome's detail (a refused server's last line, a program's name)
    QByteArray output;  // what it writes into its capture before it ends; empty: nothing
    int delayMs = 0;    // from its start to its end; -1: it never ends by itself

    // Answers with the output after the delay.
    static FakeScript answer(const QByteArray& output, int delayMs = 0);
    // Ends without an answer, as the kind says.
    static FakeScript ending(remote::ProbeOutcome::Kind kind, const QString& detail = QString(), int delayMs = 0);
    // Writes `partial` and never ends by itself: Skip, the time limit or its destruction end it.
    static FakeScript hanging(const QByteArray& partial = QByteArray());
};

// A status probe's answer as the probe prints it: the uptime in seconds, the two backup report
// files and the RAID status.
QByteArray statusAnswer(const QByteArray& uptimeSeconds = "93784", const QByteArray& backupReport = "0\n",
                        const QByteArray& backupSuccess = "03:00\n", const QByteArray& mdstat = kDefaultMdstat);

class FakeProbeStarter : public remote::ProbeStarter {
public:
    FakeProbeStarter();
    ~FakeProbeStarter() override;
    FakeProbeStarter(const FakeProbeStarter&) = delete;
    FakeProbeStarter& operator=(const FakeProbeStarter&) = delete;

    // Every probe of that kind of the host ends so from now on. A host without a script ends
    // with "no probe scripted" (Other), which no test expects.
    void script(const QString& host, const FakeScript& script, remote::Probe probe = remote::Probe::Status);
    // When set, gives every request's script instead of the hosts' scripts.
    std::function<FakeScript(const remote::ProbeRequest&)> scriptFor;
    // Called at each start, after the request is noted and before the probe runs.
    std::function<void(const remote::ProbeRequest&)> onStart;

    std::unique_ptr<remote::StartedProbe> start(const remote::ProbeRequest& request) override;

    // Every request so far, in the order of their starts.
    const QList<remote::ProbeRequest>& requests() const { return m_requests; }
    // The hosts of the started probes of a kind, in order.
    QStringList startedHosts(remote::Probe probe = remote::Probe::Status) const;
    // Probes started and not yet ended, and the most that ran at once.
    int running() const { return m_running; }
    int mostAtOnce() const { return m_mostAtOnce; }
    // Probes that exist (started, not yet destroyed).
    int alive() const { return m_alive; }
    // How many probes skip() ended.
    int skipped() const { return m_skipped; }

private:
    class Started;
    friend class Started;

    QHash<QString, FakeScript> m_scripts;  // by kind and host
    QList<remote::ProbeRequest> m_requests;
    int m_running = 0;
    int m_mostAtOnce = 0;
    int m_alive = 0;
    int m_skipped = 0;
};

}  // namespace quorrin::testsupport
