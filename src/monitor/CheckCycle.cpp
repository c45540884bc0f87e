#include "monitor/CheckCycle.h"

#include "alerts/ObservationSink.h"
#include "alerts/Observations.h"
#include "check/BaselineWrite.h"
#include "check/HealthJudgement.h"
#include "check/LocalFailure.h"
#include "check/StatusProbe.h"
#include "monitor/CycleControl.h"
#include "monitor/CycleLog.h"
#include "monitor/StatusGrid.h"
#include "remote/CaptureFile.h"
#include "remote/CaptureFolder.h"
#include "remote/ProbeStarter.h"
#include "store/LoginCredentials.h"
#include "store/ServerCursor.h"
#include "ui/MessageBoxes.h"

#include <algorithm>

namespace quorrin::monitor {

using store::StoreError;
using store::StoreErrorNumber;

// A row taken by the scheduler, until it is written.
struct CheckCycle::Row {
    int index = 0;  // the scheduler's
    int row = 0;
    store::ServerRecord record;    // the record as it was read when the probe started
    qint64 bookmark = 0;           // that record in the cursor Servers
    remote::ProbeOutcome outcome;  // when no probe was started
    QDateTime endedAt;             // when no probe was started
    QDateTime startedAt;           // when its probe started
};

// A row being written: what its probe gave, judged.
struct CheckCycle::WrittenRow {
    Row row;
    remote::ProbeOutcome outcome;
    QDateTime endedAt;
    qint64 elapsedMs = 0;
    check::StatusJudgement judgement;
    std::optional<check::RaidJudgement> raid;
    check::HealthJudgement health;
    std::unique_ptr<check::ServingBaselineWrite> write;  // while the baseline's write waits
};

namespace {

// The outcome of a server that yields no credentials (its stored password cannot be
// deciphered, its login user is no user name): no probe, no answer, and why.
remote::ProbeOutcome noCredentials(const store::CredentialsResult& credentials)
{
    remote::ProbeOutcome outcome;
    outcome.kind = remote::ProbeOutcome::Other;
    outcome.detail = credentials.reason;
    return outcome;
}

}  // namespace

CheckCycle::CheckCycle(StatusGrid& grid, store::ServerCursor& servers, store::ServerCursor& servers2,
                       const app::Settings& settings, alerts::ObservationSink& observations, CycleControl& control,
                       remote::ProbeStarter& starter, QWidget* promptParent)
    : m_grid(grid), m_servers(servers), m_servers2(servers2), m_settings(settings), m_observations(observations),
      m_control(control), m_promptParent(promptParent), m_scheduler(starter)
{
    connect(&m_control, &CycleControl::stopRequested, this, [this] {
        if (m_running)
            finish(Ending::Stopped);
    });
    connect(&m_scheduler, &check::ProbeScheduler::drained, this,
            [this] { finish(m_quitting ? Ending::Quit : Ending::Completed); });
}

// The scheduler, declared after the folder, goes first: its probes end before the folder goes.
CheckCycle::~CheckCycle() = default;

void CheckCycle::CheckServers()
{
    begin(0);
}

void CheckCycle::checkServer(int row)
{
    if (row > 0)
        begin(row);
}

void CheckCycle::begin(int onlyRow)
{
    if (m_running)
        return;
    m_running = true;
    m_onlyRow = onlyRow;
    m_concurrency = onlyRow > 0 ? 1 : std::clamp(m_settings.concurrentProbes, 1, 64);
    m_written = 0;
    m_quitting = false;
    m_rows.clear();
    m_lastProbeTimes.clear();
    m_startedAt = QDateTime::currentDateTime();
    m_control.setChecking(true);
    if (onlyRow > 0)
        qCDebug(lcCycle) << "check of row" << onlyRow << "started";
    else
        qCDebug(lcCycle) << "cycle started," << m_concurrency << "probe(s) at once";

    if (m_concurrency > 1) {
        // Side by side, every probe has a capture of its own in a private folder of this cycle.
        remote::CaptureError folderError;
        m_folder = remote::CaptureFolder::make(&folderError);
        if (!m_folder) {
            emit localFailure(folderError.message());
            finish(Ending::Failed);
            return;
        }
    }
    try {
        try {
            m_servers.MoveFirst();
            // The grid's rows are the cursor's records in its order.
            for (int row = 1; row < onlyRow && !m_servers.AtEOF(); ++row)
                m_servers.MoveNext();
            m_unstarted = !m_servers.AtEOF();
        } catch (const StoreError& error) {
            if (error.number() != StoreErrorNumber::NoCurrentRecord)
                throw;
            m_unstarted = false;  // an empty table: nothing to check
        }
    } catch (const StoreError& error) {
        finish(Ending::Failed);
        emit storeFailed(error.message());
        return;
    }
    m_scheduler.start(
        m_concurrency, [this](int index) { return nextRow(index); },
        [this](int, remote::StartedProbe* probe) { deliverRow(probe); });
}

void CheckCycle::skip()
{
    if (m_running)
        m_scheduler.skip();
}

void CheckCycle::failOnStore(const StoreError& error)
{
    if (!m_running)
        return;
    finish(Ending::Failed);
    // No current record: the cycle ends quietly with what it has done.
    if (error.number() != StoreErrorNumber::NoCurrentRecord)
        emit storeFailed(error.message());
}

// The next record's row: it shows ">Pending...", its record is read and QuitRequested tested.
std::optional<check::ProbeScheduler::Next> CheckCycle::nextRow(int index)
{
    if (!m_running || !m_unstarted || m_quitting)
        return std::nullopt;
    Row row;
    try {
        // One row alone: its record is the only one.
        if (index > 0 && m_onlyRow > 0) {
            m_unstarted = false;
            return std::nullopt;
        }
        // After the first start the cursor stands on the newest started probe's record.
        if (index > 0) {
            m_servers.MoveNext();
            if (m_servers.AtEOF()) {
                m_unstarted = false;
                return std::nullopt;
            }
        }
        row.index = index;
        row.row = m_onlyRow > 0 ? m_onlyRow : index + 1;
        row.startedAt = QDateTime::currentDateTime();
        m_grid.showPending(row.row);
        row.record = m_servers.record();
        row.bookmark = m_servers.bookmark();
    } catch (const StoreError& error) {
        failOnStore(error);
        return std::nullopt;
    }
    if (m_control.QuitRequested()) {
        qCDebug(lcCycle) << "close requested: no further probe starts";
        m_quitting = true;
        return std::nullopt;
    }
    check::ProbeScheduler::Next next;
    const store::CredentialsResult credentials = store::loginCredentials(row.record, m_settings.cipher);
    if (!credentials.credentials) {
        qCDebug(lcCycle) << "row" << row.row << row.record.domain << "not probed:" << credentials.reason;
        row.outcome = noCredentials(credentials);
        row.endedAt = QDateTime::currentDateTime();
    } else {
        remote::ProbeRequest request;
        request.probe = remote::Probe::Status;
        request.credentials = *credentials.credentials;
        // One at a time, the capture is the status probe's file in the working directory.
        request.captureFile = m_folder ? m_folder->captureFile(row.row) : remote::captureFile(remote::Probe::Status);
        request.timeLimitSeconds = m_settings.probeTimeLimit;
        next.request = std::move(request);
        qCDebug(lcCycle) << "row" << row.row << row.record.domain << "probe starts";
    }
    m_rows.push_back(std::move(row));
    return next;
}

std::vector<RunningProbe> CheckCycle::runningProbes(const QDateTime& now) const
{
    std::vector<RunningProbe> probes;
    if (!m_running)
        return probes;
    const std::vector<int> running = m_scheduler.runningIndexes();
    for (const Row& row : m_rows) {
        if (std::find(running.begin(), running.end(), row.index) != running.end())
            probes.push_back({row.row, row.record.domain, row.startedAt.msecsTo(now)});
    }
    return probes;
}

void CheckCycle::deliverRow(remote::StartedProbe* probe)
{
    if (m_rows.empty())
        return;
    const Row row = std::move(m_rows.front());
    m_rows.pop_front();
    try {
        writeRow(row, probe);
    } catch (const StoreError& error) {
        failOnStore(error);
    }
}

void CheckCycle::writeRow(const Row& row, const remote::StartedProbe* probe)
{
    const remote::ProbeOutcome& outcome = probe ? probe->outcome() : row.outcome;
    if (const std::optional<QString> local = check::localFailureMessage(outcome)) {
        stopForLocalFailure(row, *local);
        return;
    }
    WrittenRow written;
    written.row = row;
    written.outcome = outcome;
    written.endedAt = probe ? probe->endedAt() : row.endedAt;
    written.elapsedMs = probe ? probe->elapsedMs() : 0;
    const std::optional<QByteArray> none;
    written.judgement = check::judgeStatusProbe(outcome, probe ? probe->captured() : none);
    const check::StatusJudgement& judgement = written.judgement;
    qCDebug(lcCycle) << "row" << row.row << row.record.domain
                     << "written:" << (judgement.answered ? "online" : "offline") << "-"
                     << probeReason(outcome, judgement.answered) << "- probe took" << written.elapsedMs << "ms";
    m_grid.showStatus(row.row, judgement, outcome, written.endedAt);
    written.health = check::judgeHealth(judgement.health, m_settings.health);
    m_grid.showHealth(row.row, written.health);
    // A RAID status that did not arrive whole is neither offered as a baseline nor judged. One
    // that did is read once: the prompt, the grid and the alerts share that reading.
    if (judgement.answered && judgement.raidWhole) {
        written.raid = check::judgeRaidStatus(judgement.mdstatBytes, row.record.raidStatusBytes);
        if (offerBaseline(written))
            return;  // finished once the write has ended
        if (!m_running)
            return;  // stopped while the prompt was open
    }
    finishRow(written);
}

void CheckCycle::finishRow(const WrittenRow& written)
{
    const Row& row = written.row;
    std::optional<check::RaidJudgement> raid = written.raid;
    if (raid) {
        // Read now: a baseline just stored through the second cursor shows here too.
        const store::ServerRecord stored = m_servers.recordAt(row.bookmark);
        if (stored.raidStatusBytes != row.record.raidStatusBytes)
            raid = check::judgeRaidStatus(written.judgement.mdstatBytes, stored.raidStatusBytes,
                                          std::move(raid->arrays));
        // The RAID status is compared as the bytes it came as with the baseline as stored.
        m_grid.showRaidJudgement(row.row, *raid, written.judgement.result.MdstatText, stored.raidStatus);
    }
    alerts::ServerObservation observation = alerts::statusProbeObservation(
        row.record.domain, written.judgement, raid, probeReason(written.outcome, written.judgement.answered),
        written.endedAt);
    if (written.judgement.answered)
        observation.health = alerts::healthAspect(written.health);
    m_observations.observe(observation);
    m_lastProbeTimes.push_back(written.elapsedMs);
    ++m_written;
}

bool CheckCycle::offerBaseline(WrittenRow& written)
{
    const store::ServerRecord& record = written.row.record;
    if (!record.raidStatus.isEmpty())
        return false;
    const ui::MessageAnswer answer = ui::messageBoxes().show(
        m_promptParent, ui::MessageStyle::OkCancelNoIcon,
        baselinePromptText(record.domain, written.judgement.result.MdstatText, written.raid->arrays), record.domain);
    if (answer != ui::MessageAnswer::Ok || !m_running)
        return false;
    // A server removed meanwhile gets no baseline, and no other server gets it in its place.
    // A write that still fails after its retries (a lock held by another program, a read-only
    // store) stores nothing; the administrator is told, and the cycle goes on: the prompt comes
    // again in the next cycle. While another program holds the store locked, the write is tried
    // again from a timer; no row is written and no probe starts meanwhile.
    auto write = std::make_unique<check::ServingBaselineWrite>(m_servers2, record.domain,
                                                               written.judgement.mdstatBytes);
    if (const std::optional<check::BaselineWrite> result = write->start()) {
        tellBaselineWrite(*result, record.domain);
        return false;
    }
    qCDebug(lcCycle) << "row" << written.row.row << record.domain << "waits for the store to write its baseline";
    connect(write.get(), &check::ServingBaselineWrite::done, this, &CheckCycle::baselineWritten);
    written.write = std::move(write);
    m_waiting = std::make_unique<WrittenRow>(std::move(written));
    m_scheduler.setPaused(true);
    return true;
}

void CheckCycle::baselineWritten()
{
    if (!m_waiting || !m_running)
        return;
    const std::unique_ptr<WrittenRow> written = std::move(m_waiting);
    tellBaselineWrite(written->write->result(), written->row.record.domain);
    if (!m_running)
        return;  // stopped while the message was open
    try {
        finishRow(*written);
    } catch (const StoreError& error) {
        failOnStore(error);
        return;
    }
    m_scheduler.setPaused(false);
}

void CheckCycle::tellBaselineWrite(const check::BaselineWrite& result, const QString& domain)
{
    if (result.result == check::BaselineWrite::Failed && m_running)
        ui::messageBoxes().show(m_promptParent, ui::MessageStyle::Critical,
                                baselineNotStoredMessage(domain, result.failure->message(), true), domain);
}

// This machine cannot check any server now; no server is to blame for it. The rows above were
// written; this one and those below show what they showed before, and their probes end.
void CheckCycle::stopForLocalFailure(const Row& row, const QString& message)
{
    qCDebug(lcCycle) << "cycle stopped at row" << row.row << "by a local failure:" << message;
    m_grid.restoreStatus(row.row);
    for (const Row& later : m_rows)
        m_grid.restoreStatus(later.row);
    m_scheduler.stop();
    m_rows.clear();
    emit localFailure(check::withServersChecked(message, m_written));
    finish(Ending::Failed);
}

void CheckCycle::finish(Ending ending)
{
    if (!m_running)
        return;
    m_running = false;
    const bool wholeCycle = m_onlyRow == 0;
    if (wholeCycle)
        m_lastEnded = QDateTime::currentDateTime();
    m_scheduler.stop();  // probes still running end here, their captures removed
    m_scheduler.setPaused(false);
    m_rows.clear();
    m_waiting.reset();  // a baseline's write that waits for a lock stops
    m_folder.reset();
    m_control.setChecking(false);
    qCDebug(lcCycle) << (wholeCycle ? "cycle ended" : "check of one row ended")
                     << (ending == Ending::Completed     ? "after its last row"
                             : ending == Ending::Stopped ? "by a stop"
                             : ending == Ending::Quit    ? "by the close request"
                                                         : "by a failure")
                     << "after" << m_startedAt.msecsTo(QDateTime::currentDateTime()) << "ms";
    // A cycle that wrote no row checked nothing: its time counts as not checked. Nor is one
    // row's check a cycle: the other servers were not checked meanwhile.
    if (m_written > 0 && wholeCycle)
        m_observations.cycleEnded(m_startedAt, QDateTime::currentDateTime());
    if (ending != Ending::Quit)
        m_observations.observationsComplete();
    emit ended();
    if (ending == Ending::Quit)
        emit quitReached();
}

}  // namespace quorrin::monitor
