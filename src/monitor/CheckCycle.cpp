#include "monitor/CheckCycle.h"

#include "alerts/Alerts.h"
#include "alerts/Observations.h"
#include "check/BaselineWrite.h"
#include "check/LocalFailure.h"
#include "check/StatusProbe.h"
#include "monitor/CycleControl.h"
#include "monitor/CycleLog.h"
#include "monitor/EventPause.h"
#include "monitor/StatusGrid.h"
#include "remote/CaptureFile.h"
#include "remote/CaptureFolder.h"
#include "remote/ProbeRun.h"
#include "remote/Session.h"
#include "store/LoginCredentials.h"
#include "store/ServerCursor.h"
#include "ui/MessageBoxes.h"

#include <algorithm>

namespace quorrin::monitor {

using store::StoreError;
using store::StoreErrorNumber;

// A row whose probe has started, until it is written.
struct CheckCycle::Slot {
    int row = 0;
    store::ServerRecord record;  // the record as it was read when the probe started
    qint64 bookmark = 0;         // that record in the cursor Servers
    std::unique_ptr<remote::ProbeRun> run;
    remote::ProbeOutcome outcome;  // when no probe was started
    QDateTime endedAt;
    bool done = false;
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
                       const app::Settings& settings, const remote::Client& client, remote::Session& session,
                       alerts::Alerts& alerts, CycleControl& control, QWidget* promptParent)
    : m_grid(grid), m_servers(servers), m_servers2(servers2), m_settings(settings), m_client(client),
      m_session(session), m_alerts(alerts), m_control(control), m_promptParent(promptParent)
{
    connect(&m_control, &CycleControl::stopRequested, this, [this] {
        if (m_running)
            finish(Ending::Stopped);
    });
}

// The slots, declared after the folder, go first: their probes end before the folder goes.
CheckCycle::~CheckCycle() = default;

void CheckCycle::CheckServers()
{
    if (m_running)
        return;
    m_running = true;
    // Logins that could not be learnt in the last cycle are asked again.
    m_session.startCycle();
    m_concurrency = std::clamp(m_settings.concurrentProbes, 1, 64);
    m_row = 0;
    m_written = 0;
    m_quitting = false;
    m_blocked = false;
    m_again = false;
    m_lastProbeTimes.clear();
    m_startedAt = QDateTime::currentDateTime();
    m_control.setChecking(true);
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
    advance();
}

// Everything the cycle can do now without waiting; called again by each probe's end. A prompt
// waits inside it: a probe that ends meanwhile is only marked done, and the steps run once more
// when the prompt has been answered.
void CheckCycle::advance()
{
    if (m_advancing) {
        m_again = true;
        return;
    }
    m_advancing = true;
    try {
        do {
            m_again = false;
            advanceSteps();
        } while (m_running && m_again);
    } catch (const StoreError& error) {
        m_advancing = false;
        if (!m_running)
            return;
        finish(Ending::Failed);
        // No current record: the cycle ends quietly with what it has done.
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            emit storeFailed(error.message());
        return;
    }
    m_advancing = false;
}

void CheckCycle::advanceSteps()
{
    for (;;) {
        while (m_running && !m_slots.empty() && m_slots.front()->done) {
            const std::unique_ptr<Slot> slot = std::move(m_slots.front());
            m_slots.pop_front();
            if (!writeRow(*slot))
                return;
        }
        if (!m_running)
            return;
        startProbes();
        if (m_slots.empty() && (!m_unstarted || m_quitting || m_blocked)) {
            finish(m_quitting ? Ending::Quit : Ending::Completed);
            return;
        }
        // A row that needed no probe (no credentials) is done at once.
        if (m_slots.empty() || !m_slots.front()->done)
            return;  // the next probe's end moves the cycle on
    }
}

int CheckCycle::running() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return !slot->done; }));
}

bool CheckCycle::mayStart() const
{
    return m_running && m_unstarted && !m_quitting && !m_blocked && running() < m_concurrency
        && (m_slots.empty() || !m_slots.front()->done);
}

void CheckCycle::startProbes()
{
    while (mayStart()) {
        // After the first start the cursor stands on the newest started probe's record.
        if (m_row > 0) {
            m_servers.MoveNext();
            if (m_servers.AtEOF()) {
                m_unstarted = false;
                return;
            }
        }
        auto slot = std::make_unique<Slot>();
        slot->row = ++m_row;
        m_grid.showPending(slot->row);
        slot->record = m_servers.record();
        slot->bookmark = m_servers.bookmark();
        if (m_control.QuitRequested()) {
            qCDebug(lcCycle) << "close requested: no further probe starts";
            m_quitting = true;
            return;
        }
        startProbe(*slot);
        m_slots.push_back(std::move(slot));
    }
}

void CheckCycle::startProbe(Slot& slot)
{
    const store::CredentialsResult credentials = store::loginCredentials(slot.record, m_settings.cipher);
    if (!credentials.credentials) {
        qCDebug(lcCycle) << "row" << slot.row << slot.record.domain << "not probed:" << credentials.reason;
        slot.outcome = noCredentials(credentials);
        slot.endedAt = QDateTime::currentDateTime();
        slot.done = true;
        return;
    }
    // One at a time, the capture is the status probe's file in the working directory.
    const QString capture = m_folder ? m_folder->captureFile(slot.row) : remote::captureFile(remote::Probe::Status);
    slot.run = std::make_unique<remote::ProbeRun>(m_client, m_session);
    Slot* const target = &slot;
    connect(slot.run.get(), &remote::ProbeRun::finished, this, [this, target] {
        target->endedAt = target->run->endedAt();
        target->done = true;
        // Moved on from the event loop: the run that tells its end, and its client's process, are
        // destroyed when the row is written, never inside their own signals.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_running)
                    advance();
            },
            Qt::QueuedConnection);
    });
    qCDebug(lcCycle) << "row" << slot.row << slot.record.domain << "probe starts";
    slot.run->start(remote::Probe::Status, *credentials.credentials, capture, m_settings.probeTimeLimit);
    if (slot.run->captureError())
        m_blocked = true;  // this machine cannot make captures now: the cycle stops at this row
}

bool CheckCycle::writeRow(Slot& slot)
{
    const remote::ProbeOutcome& outcome = slot.run ? slot.run->outcome() : slot.outcome;
    if (const std::optional<QString> local = check::localFailureMessage(outcome)) {
        stopForLocalFailure(slot, *local);
        return false;
    }
    const std::optional<QByteArray> none;
    const check::StatusJudgement judgement = check::judgeStatusProbe(outcome, slot.run ? slot.run->captured() : none);
    const qint64 elapsedMs = slot.run ? slot.run->elapsedMs() : 0;
    qCDebug(lcCycle) << "row" << slot.row << slot.record.domain
                     << "written:" << (judgement.answered ? "online" : "offline") << "-"
                     << probeReason(outcome, judgement.answered) << "- probe took" << elapsedMs << "ms";
    m_grid.showStatus(slot.row, judgement, outcome, slot.endedAt);
    // A RAID status that did not arrive whole is neither offered as a baseline nor judged. One
    // that did is read once: the prompt, the grid and the alerts share that reading.
    std::optional<check::RaidJudgement> raid;
    if (judgement.answered && judgement.raidWhole) {
        raid = check::judgeRaidStatus(judgement.mdstatBytes, slot.record.raidStatusBytes);
        offerBaseline(slot.record, judgement, raid->arrays);
        if (!m_running)
            return false;  // stopped while the prompt was open
        // Read now: a baseline just stored through the second cursor shows here too.
        const store::ServerRecord stored = m_servers.recordAt(slot.bookmark);
        if (stored.raidStatusBytes != slot.record.raidStatusBytes)
            raid = check::judgeRaidStatus(judgement.mdstatBytes, stored.raidStatusBytes, std::move(raid->arrays));
        // The RAID status is compared as the bytes it came as with the baseline as stored.
        m_grid.showRaidJudgement(slot.row, *raid, judgement.result.MdstatText, stored.raidStatus);
    }
    m_alerts.observe(alerts::statusProbeObservation(slot.record.domain, judgement, raid,
                                                    probeReason(outcome, judgement.answered), slot.endedAt));
    if (const history::History* history = m_alerts.history())
        m_grid.showSince(slot.record.domain, *history);
    m_lastProbeTimes.push_back(elapsedMs);
    ++m_written;
    return m_running;
}

void CheckCycle::offerBaseline(const store::ServerRecord& record, const check::StatusJudgement& judgement,
                               const check::MdStatus& arrays)
{
    if (!record.raidStatus.isEmpty())
        return;
    const ui::MessageAnswer answer = ui::messageBoxes().show(
        m_promptParent, ui::MessageStyle::OkCancelNoIcon,
        baselinePromptText(record.domain, judgement.result.MdstatText, arrays), record.domain);
    if (answer != ui::MessageAnswer::Ok || !m_running)
        return;
    // A server removed meanwhile gets no baseline, and no other server gets it in its place.
    // A write that still fails after its retries (a lock held by another program, a read-only
    // store) stores nothing; the administrator is told, and the cycle goes on: the prompt comes
    // again in the next cycle.
    const check::BaselineWrite written = check::writeBaselineServing(
        m_servers2, record.domain, judgement.mdstatBytes,
        [this](int milliseconds) { return pauseServingEvents(milliseconds) && m_running; });
    if (written.result == check::BaselineWrite::Failed && m_running)
        ui::messageBoxes().show(m_promptParent, ui::MessageStyle::Critical,
                                baselineNotStoredMessage(record.domain, written.failure->message(), true),
                                record.domain);
}

// This machine cannot check any server now; no server is to blame for it. The rows above were
// written; this one and those below show what they showed before, and their probes end.
void CheckCycle::stopForLocalFailure(const Slot& slot, const QString& message)
{
    qCDebug(lcCycle) << "cycle stopped at row" << slot.row << "by a local failure:" << message;
    m_grid.restoreStatus(slot.row);
    for (const auto& later : m_slots)
        m_grid.restoreStatus(later->row);
    m_slots.clear();
    emit localFailure(check::withServersChecked(message, m_written));
    finish(Ending::Failed);
}

void CheckCycle::finish(Ending ending)
{
    if (!m_running)
        return;
    m_running = false;
    m_slots.clear();  // probes still running end here, their captures removed
    m_folder.reset();
    m_control.setChecking(false);
    qCDebug(lcCycle) << "cycle ended"
                     << (ending == Ending::Completed     ? "after its last row"
                             : ending == Ending::Stopped ? "by a stop"
                             : ending == Ending::Quit    ? "by the close request"
                                                         : "by a failure")
                     << "after" << m_startedAt.msecsTo(QDateTime::currentDateTime()) << "ms";
    // A cycle that wrote no row checked nothing: its time counts as not checked.
    if (m_written > 0)
        m_alerts.recordCycle(m_startedAt, QDateTime::currentDateTime());
    if (ending != Ending::Quit)
        m_alerts.send();
    emit ended();
    if (ending == Ending::Quit)
        emit quitReached();
}

}  // namespace quorrin::monitor
