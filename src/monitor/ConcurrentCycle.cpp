#include "monitor/ConcurrentCycle.h"

#include "app/Module.h"
#include "check/LocalFailure.h"
#include "check/ProbeJudgement.h"
#include "monitor/CheckCycle.h"
#include "monitor/StatusGrid.h"
#include "remote/RemoteAccess.h"
#include "store/LoginCredentials.h"
#include "store/ServerCursor.h"

#include <QEventLoop>

#include <algorithm>

namespace quorrin::monitor {

ConcurrentCycle::ConcurrentCycle(CheckCycle& cycle, int concurrency)
    : m_cycle(cycle), m_concurrency(std::max(1, concurrency))
{ }

void ConcurrentCycle::visitServers()
{
    m_cycle.beginCycle();
    m_cycle.m_lastProbeTimes.clear();
    remote::CaptureError folderError;
    m_folder = remote::CaptureFolder::make(&folderError);
    if (!m_folder) {
        m_cycle.stopForLocalFailure(folderError.message());
        return;
    }

    store::ServerCursor& servers = m_cycle.m_servers;
    m_unstarted = m_cycle.moveToFirstServer();
    for (;;) {
        startProbes();
        while (!m_slots.empty() && m_slots.front()->done) {
            const std::unique_ptr<Slot> slot = std::move(m_slots.front());
            m_slots.pop_front();
            if (!writeRow(*slot))
                return;
        }
        if (m_slots.empty() && (!m_unstarted || m_quitting || m_blocked))
            break;
        if (canGoOn())
            continue;
        waitForAProbe();
        if (servers.AtEOF())
            return;  // the cycle was stopped while it waited
    }

    if (m_quitting) {
        m_cycle.m_hooks.endProgram();
        return;
    }
    // Past the last record, where the one-by-one cycle leaves the cursor.
    if (!servers.AtEOF())
        servers.MoveNext();
    m_cycle.endCycle();
}

void ConcurrentCycle::startProbes()
{
    store::ServerCursor& servers = m_cycle.m_servers;
    while (mayStart()) {
        // After the first start the cursor stands on the newest started probe's record.
        if (m_row > 0) {
            servers.MoveNext();
            if (servers.AtEOF()) {
                // Every probe has started. The cursor goes back to the last record, so that only
                // a push past the end by someone else is found there after a wait.
                servers.MoveLast();
                m_unstarted = false;
                return;
            }
        }

        auto slot = std::make_unique<Slot>();
        slot->row = ++m_row;
        CheckCycle::StartedRow started = m_cycle.startRow(slot->row);
        slot->statusBefore = std::move(started.statusBefore);
        slot->record = std::move(started.record);
        slot->bookmark = servers.bookmark();

        if (app::moduleFlags().QuitRequested) {
            m_quitting = true;
            return;
        }
        startProbe(*slot);
        m_slots.push_back(std::move(slot));
    }
}

void ConcurrentCycle::startProbe(Slot& slot)
{
    const app::Settings& settings = m_cycle.m_settings;
    const store::CredentialsResult credentials = store::loginCredentials(slot.record, settings.cipher);
    if (!credentials.credentials) {
        slot.outcome = CheckCycle::unreadablePassword();
        slot.endedAt = QDateTime::currentDateTime();
        slot.done = true;
        return;
    }
    slot.deciphered = true;
    slot.captureFile = m_folder->captureFile(slot.row);
    slot.run = std::make_unique<remote::HiddenProbeRun>();
    Slot* const target = &slot;
    QObject::connect(slot.run.get(), &remote::HiddenProbeRun::finished, slot.run.get(), [this, target] {
        target->endedAt = QDateTime::currentDateTime();
        target->done = true;
        if (m_wait)
            m_wait->quit();
    });
    slot.run->start(remote::Probe::Status, *credentials.credentials, settings.programs, slot.captureFile,
                    settings.probeTimeLimit);
    if (slot.run->captureError())
        m_blocked = true;  // this machine cannot make captures now: the cycle stops at this row
}

int ConcurrentCycle::running() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return !slot->done; }));
}

// Something can be done without waiting: the first row is done, or a probe can start.
bool ConcurrentCycle::canGoOn() const
{
    if (!m_slots.empty() && m_slots.front()->done)
        return true;
    return mayStart();
}

bool ConcurrentCycle::mayStart() const
{
    return m_unstarted && !m_quitting && !m_blocked && running() < m_concurrency;
}

void ConcurrentCycle::waitForAProbe()
{
    // Some probe runs: the first row is not done and no slot is free. Events are served
    // meanwhile, so Skip, the close request, Server Maintenance and the grid's actions work.
    QEventLoop wait;
    m_wait = &wait;
    wait.exec();
    m_wait = nullptr;
}

bool ConcurrentCycle::writeRow(Slot& slot)
{
    const remote::ProbeOutcome& outcome = slot.run ? slot.run->outcome() : slot.outcome;
    if (const std::optional<QString> local = check::localFailureMessage(outcome)) {
        stopForLocalFailure(slot, *local);
        return false;
    }
    std::optional<QByteArray> captured;
    if (slot.deciphered)
        captured = remote::ReadCapture(slot.captureFile);
    // The baseline is read after the offer, as the one-by-one cycle reads it: a baseline just
    // stored shows here too.
    m_cycle.writeRow(slot.row, slot.record, captured, outcome, slot.endedAt,
                     [&] { return m_cycle.m_servers.recordAt(slot.bookmark); });
    m_cycle.m_lastProbeTimes.push_back(slot.run ? slot.run->elapsedMs() : 0);
    return true;
}

// This machine cannot check any server now; no server is to blame for it. The rows above were
// written; this one and those below show what they showed before, and their probes end.
void ConcurrentCycle::stopForLocalFailure(const Slot& slot, const QString& message)
{
    StatusGrid& grid = m_cycle.m_grid;
    grid.setTextMatrix(slot.row, Column::Status, slot.statusBefore);
    for (const auto& later : m_slots)
        grid.setTextMatrix(later->row, Column::Status, later->statusBefore);
    m_slots.clear();
    m_cycle.stopForLocalFailure(message);
}

}  // namespace quorrin::monitor
