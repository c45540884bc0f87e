#pragma once

// One run of the plugin's check over stored servers, as quorrin-check makes it with -H (one
// server) and --all (every server, up to n probes at once): each server's credentials, its status
// probe through the probe scheduler that the monitor's cycle uses, and the judgement of each
// probe (judgeServer), the reports kept in the records' order. Nothing is shown, asked for or
// stored.
//
// The captures of a run lie in one private folder of its own in the temporary folder
// (remote::CaptureFolder), so that checks running side by side, and a monitor in the same working
// directory, never read each other's capture; a folder that cannot be made is a local failure of
// every server that would have been probed.

#include "app/Settings.h"
#include "check/PluginReport.h"
#include "check/ProbeScheduler.h"
#include "remote/ProbeStarter.h"
#include "store/LoginCredentials.h"
#include "store/ServerRecord.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace quorrin::remote {
class CaptureFolder;
}

namespace quorrin::check {

class CheckRun : public QObject {
    Q_OBJECT

public:
    explicit CheckRun(remote::ProbeStarter& starter, QObject* parent = nullptr);
    // A run not yet finished is stopped.
    ~CheckRun() override;
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    // Checks the records with up to `concurrency` probes at once (at least 1), each probe ended
    // after limitSeconds (at least 1); call once. Returns at once; finished() follows from the
    // event loop when every record has its report, also when there is none to probe.
    //
    // A record whose stored password cannot be read is UNKNOWN at once and gets no probe
    // (store::unreadablePasswordText). A probe that could not run on this machine (the SSH client
    // cannot start, the capture cannot be made) is UNKNOWN with what to fix; when a capture
    // cannot be made, no further probe starts, and the servers not yet probed are UNKNOWN with
    // the same cause.
    // The health section of each answer is judged by the thresholds given.
    void start(const QList<store::ServerRecord>& records, const store::CipherSettings& cipher, int limitSeconds,
               int concurrency, const app::HealthThresholds& health = {});
    // Ends the run at once: the probes still running are ended (their clients ended, their
    // captures removed unread), the folder is removed, and finished() does not follow.
    void stop();

    bool isFinished() const { return m_finished; }
    // Once finished: one report per record, in the records' order.
    const QList<ServerReport>& reports() const { return m_reports; }

signals:
    void finished();

private:
    void deliver(int index, remote::StartedProbe* probe);
    void finish();

    ProbeScheduler m_scheduler;
    std::unique_ptr<remote::CaptureFolder> m_folder;
    QList<store::ServerRecord> m_records;
    std::vector<std::optional<store::LoginCredentials>> m_credentials;  // none: no probe
    QList<ServerReport> m_reports;
    std::vector<bool> m_reported;
    std::optional<QString> m_localFailure;  // the last cause that this machine could not probe
    int m_limitSeconds = 1;
    app::HealthThresholds m_health;
    bool m_finished = false;
    bool m_stopped = false;
};

}  // namespace quorrin::check
