#include "monitor/CheckCycle.h"

#include "alerts/Alerts.h"
#include "alerts/Observations.h"
#include "app/Module.h"
#include "check/LocalFailure.h"
#include "monitor/ConcurrentCycle.h"
#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "remote/RemoteAccess.h"
#include "store/ServerCursor.h"
#include "store/StoreRetry.h"
#include "ui/MessageBoxes.h"

namespace quorrin::monitor {

using store::Field;
using store::StoreError;
namespace StoreErrorNumber = store::StoreErrorNumber;

CheckCycle::CheckCycle(StatusGrid& grid, store::ServerCursor& servers, store::ServerCursor& servers2,
                       const app::Settings& settings, alerts::Alerts& alerts, QWidget* promptParent, Hooks hooks)
    : m_grid(grid), m_servers(servers), m_servers2(servers2), m_settings(settings), m_alerts(alerts),
      m_promptParent(promptParent), m_hooks(std::move(hooks))
{ }

void CheckCycle::CheckServers()
{
    try {
        if (m_settings.concurrentProbes > 1)
            ConcurrentCycle(*this, m_settings.concurrentProbes).visitServers();
        else
            visitServers();
    } catch (...) {
        m_alerts.send();
        throw;
    }
    m_alerts.send();
}

void CheckCycle::visitServers()
{
    beginCycle();
    int row = 0;
    bool more = moveToFirstServer();
    while (more) {
        ++row;
        const StartedRow started = startRow(row);
        if (app::moduleFlags().QuitRequested) {
            m_hooks.endProgram();
            return;
        }

        std::optional<QByteArray> captured;
        remote::ProbeOutcome outcome;
        if (!probeServer(started.record, captured, outcome))
            return;
        const QDateTime probedAt = QDateTime::currentDateTime();
        if (const std::optional<QString> local = check::localFailureMessage(outcome)) {
            m_grid.setTextMatrix(row, Column::Status, started.statusBefore);
            stopForLocalFailure(*local);
            return;
        }
        writeRow(row, started.record, captured, outcome, probedAt, [this] { return m_servers.record(); });

        m_servers.MoveNext();
        more = !m_servers.AtEOF();
    }
    endCycle();
}

void CheckCycle::beginCycle()
{
    m_hooks.setCycleButtons(true);
    app::moduleFlags().Checking = true;
}

bool CheckCycle::moveToFirstServer()
{
    try {
        m_servers.MoveFirst();
    } catch (const StoreError& error) {
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            throw;
        return false;  // an empty table: nothing to check
    }
    return !m_servers.AtEOF();
}

bool CheckCycle::probeServer(const store::ServerRecord& record, std::optional<QByteArray>& captured,
                             remote::ProbeOutcome& outcome)
{
    const store::CredentialsResult credentials = store::loginCredentials(record, m_settings.cipher);
    if (credentials.credentials) {
        outcome = remote::runProbe(remote::Probe::Status, *credentials.credentials, m_settings.programs,
                                   m_settings.probeTimeLimit);
        if (outcome.captureError)
            return true;  // nothing was started, so nothing waited
    } else {
        outcome = unreadablePassword();
    }

    if (m_servers.AtEOF())
        return false;  // the cycle was stopped while it waited

    if (credentials.credentials)
        captured = remote::ReadCapture(remote::captureFile(remote::Probe::Status));
    return true;
}

remote::ProbeOutcome CheckCycle::unreadablePassword()
{
    remote::ProbeOutcome outcome;
    outcome.kind = remote::ProbeOutcome::Other;
    outcome.detail = QStringLiteral("the stored password cannot be read: enter it again in Server Maintenance");
    return outcome;
}

CheckCycle::StartedRow CheckCycle::startRow(int row)
{
    StartedRow started;
    started.statusBefore = m_grid.textMatrix(row, Column::Status);
    m_grid.setTextMatrix(row, Column::Status, Cell::Pending);
    started.record = m_servers.record();
    return started;
}

void CheckCycle::writeRow(int row, const store::ServerRecord& record, const std::optional<QByteArray>& captured,
                          const remote::ProbeOutcome& outcome, const QDateTime& probedAt,
                          const std::function<store::ServerRecord()>& storedNow)
{
    const check::StatusJudgement judgement = check::judgeStatusCapture(captured);
    showStatus(row, judgement, outcome, probedAt.time());
    QByteArray baseline;
    if (judgement.answered) {
        offerBaseline(record, judgement);
        // Read now: a baseline just stored through the second cursor shows here too.
        const store::ServerRecord stored = storedNow();
        showRaidVerdict(row, judgement, stored);
        baseline = stored.raidStatusBytes;
    }
    m_alerts.observe(alerts::statusProbeObservation(record.domain, judgement, baseline,
                                                    probeReason(outcome, judgement.answered), probedAt));
}

void CheckCycle::showStatus(int row, const check::StatusJudgement& judgement, const remote::ProbeOutcome& outcome,
                            const QTime& probedAt)
{
    const QString description = statusDescription(judgement.answered, outcome, probedAt);
    if (!judgement.answered) {
        m_grid.setTextMatrix(row, Column::Status, Cell::Offline);
        m_grid.paint(row, Column::Status, Cell::Red);
        m_grid.setCellDescription(row, Column::Status, description);
        return;
    }
    m_grid.setTextMatrix(row, Column::Status, Cell::Online);
    m_grid.paint(row, Column::Status, Cell::White);
    m_grid.setCellDescription(row, Column::Status, description);
    m_grid.setTextMatrix(row, Column::Uptime, judgement.result.UptimeDisplay);

    switch (judgement.backup.verdict) {
    case remote::BackupVerdict::NotAvailable: m_grid.setTextMatrix(row, Column::Backup, Cell::NotAvailable); break;
    case remote::BackupVerdict::Failed:
        m_grid.setTextMatrix(row, Column::Backup, judgement.backup.cellText);
        m_grid.paint(row, Column::Backup, Cell::Red);
        break;
    case remote::BackupVerdict::Succeeded:
        m_grid.setTextMatrix(row, Column::Backup, judgement.backup.cellText);
        m_grid.paint(row, Column::Backup, Cell::White);
        break;
    }
}

void CheckCycle::offerBaseline(const store::ServerRecord& record, const check::StatusJudgement& judgement)
{
    if (!record.raidStatus.isEmpty())
        return;
    const ui::MessageAnswer answer = ui::messageBoxes().show(m_promptParent, ui::MessageStyle::OkCancelNoIcon,
                                                             judgement.result.MdstatText, record.domain);
    if (answer != ui::MessageAnswer::Ok)
        return;
    // A server removed meanwhile gets no baseline, and no other server gets it in its place.
    // A write that fails (a lock held by another program, a read-only store) is tried again as
    // every store step is; when it still fails nothing is stored, the administrator is told, and
    // the cycle goes on: the prompt comes again in the next cycle.
    const std::optional<StoreError> failure = store::attemptStoreStep(
        [&] { check::storeBaseline(m_servers2, record.domain, judgement.mdstatBytes); },
        {StoreErrorNumber::NoCurrentRecord});
    if (failure) {
        if (m_servers2.isPending())
            m_servers2.CancelUpdate();
        ui::messageBoxes().show(m_promptParent, ui::MessageStyle::Critical,
                                QStringLiteral("The RAID status of \"%1\" could not be stored as its baseline; "
                                               "nothing was stored, and it will be offered again at the next "
                                               "check.\n\n%2")
                                    .arg(record.domain, failure->message()),
                                record.domain);
    }
}

void CheckCycle::showRaidVerdict(int row, const check::StatusJudgement& judgement, const store::ServerRecord& stored)
{
    // The RAID status is compared as the bytes it came as with the baseline as stored.
    const check::RaidVerdict verdict = check::judgeRaid(judgement.mdstatBytes, stored.raidStatusBytes);
    m_grid.showRaidVerdict(row, verdict,
                           verdict == check::RaidVerdict::Dirty
                               ? raidDescription(judgement.result.MdstatText, stored.raidStatus)
                               : QString());
}

void CheckCycle::stopForLocalFailure(const QString& message)
{
    ui::messageBoxes().show(m_promptParent, ui::MessageStyle::Critical, message, Main::caption);
    endCycle();
}

void CheckCycle::endCycle()
{
    app::moduleFlags().Checking = false;
    m_hooks.setCycleButtons(false);
}

}  // namespace quorrin::monitor
