/*
 * Probes a list of stored servers and turns each outcome into a report at the record's own index.
 * start() settles the records without credentials itself and hands the rest to the scheduler,
 * which fetches requests through one callback and delivers probes through the other; when it has
 * drained, finish() fills the gaps and signals the end. Records, credentials, reports and reported
 * flags are parallel lists under one index, which also numbers the capture files.
 */
#include "check/CheckRun.h"

#include "check/CheckLog.h"
#include "check/ServerCheck.h"
#include "remote/CaptureFolder.h"

#include <QMetaObject>

#include <algorithm>

namespace quorrin::check {

CheckRun::CheckRun(remote::ProbeStarter& starter, QObject* parent) : QObject(parent), m_scheduler(starter)
{
    connect(&m_scheduler, &ProbeScheduler::drained, this, &CheckRun::finish);
}

CheckRun::~CheckRun()
{
    stop();
}

void CheckRun::start(const QList<store::ServerRecord>& records, const store::CipherSettings& cipher, int limitSeconds,
                     int concurrency, const app::HealthThresholds& health)
{
    m_records = records;
    m_health = health;
    m_limitSeconds = std::max(limitSeconds, 1);
    m_reports = QList<ServerReport>(records.size());
    m_reported.assign(std::size_t(records.size()), false);
    m_credentials.assign(std::size_t(records.size()), std::nullopt);

    bool anyProbe = false;
    for (qsizetype index = 0; index < records.size(); ++index) {
        const store::ServerRecord& record = records[index];
        // The store's password rule decides: a stored password that cannot be deciphered, or
        // that deciphers to one that cannot be passed to the SSH client, yields no credentials.
        store::CredentialsResult credentials = store::loginCredentials(record, cipher);
        if (!credentials.credentials) {
            ServerReport unknown = unknownServer(record.domain,
                                                 QStringLiteral("%1: %2").arg(record.domain, credentials.reason));
            // Whether a baseline was accepted is known from the store alone, so the report can
            // tell it without a probe.
            unknown.raidBaselineAccepted = !record.raidStatusBytes.isEmpty();
            m_reports[index] = unknown;
            m_reported[std::size_t(index)] = true;
            continue;
        }
        m_credentials[std::size_t(index)] = std::move(credentials.credentials);
        anyProbe = true;
    }

    // No folder is made when no record can be probed; m_folder then stays null and the run ends by
    // the same path as a folder failure, but without a local failure.
    if (anyProbe) {
        remote::CaptureError folderError;
        m_folder = remote::CaptureFolder::make(&folderError);
        if (!m_folder)
            m_localFailure = folderError.message().simplified();  // nothing is known of the servers
    }
    if (!m_folder) {
        // Queued, so that finished() cannot be emitted from inside start(), before the caller is
        // back in its event loop.
        QMetaObject::invokeMethod(this, &CheckRun::finish, Qt::QueuedConnection);
        return;
    }

    m_scheduler.start(
        concurrency,
        [this](int index) -> std::optional<ProbeScheduler::Next> {
            if (index >= m_records.size())
                return std::nullopt;
            ProbeScheduler::Next next;
            if (const std::optional<store::LoginCredentials>& credentials = m_credentials[std::size_t(index)]) {
                remote::ProbeRequest request;
                request.probe = remote::Probe::Status;
                request.credentials = *credentials;
                request.captureFile = m_folder->captureFile(index);
                request.timeLimitSeconds = m_limitSeconds;
                next.request = request;
            }
            return next;
        },
        [this](int index, remote::StartedProbe* probe) { deliver(index, probe); });
}

void CheckRun::deliver(int index, remote::StartedProbe* probe)
{
    if (!probe)
        return;  // reported at the start: no credentials
    const store::ServerRecord& record = m_records[index];
    const StatusProbeRun run = statusProbeRun(probe->outcome(), probe->captured(), probe->elapsedMs());
    // Kept for finish(), which gives the same cause to the servers whose probes did not start.
    if (probe->captureError())
        m_localFailure = run.localFailure;
    m_reports[index] = judgeServer(record.domain, record.raidStatusBytes, run, m_limitSeconds, m_health);
    qCDebug(lcCheck) << "check of" << record.domain << "gives state" << int(m_reports[index].state);
    m_reported[std::size_t(index)] = true;
}

void CheckRun::finish()
{
    // The queued call from start() may still arrive after stop(); the flag keeps finished() from
    // following then.
    if (m_finished || m_stopped)
        return;
    m_folder.reset();
    // The servers that were never probed: this machine could not make their captures.
    for (qsizetype index = 0; index < m_records.size(); ++index) {
        if (m_reported[std::size_t(index)])
            continue;
        StatusProbeRun notRun;
        notRun.localFailure = m_localFailure.value_or(QStringLiteral("no probe could be started here"));
        m_reports[index] = judgeServer(m_records[index].domain, m_records[index].raidStatusBytes, notRun,
                                       m_limitSeconds, m_health);
    }
    m_finished = true;
    emit finished();
}

void CheckRun::stop()
{
    // Set first, so that finish() does nothing should drained() be emitted while the scheduler
    // stops. The folder goes last, since running probes have their captures in it.
    m_stopped = true;
    m_scheduler.stop();
    m_folder.reset();
}

}  // namespace quorrin::check
