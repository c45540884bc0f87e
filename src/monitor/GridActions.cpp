#include "monitor/GridActions.h"

#include "alerts/ObservationSink.h"
#include "alerts/Observations.h"
#include "check/BaselineWrite.h"
#include "check/LocalFailure.h"
#include "check/ProbeJudgement.h"
#include "monitor/CycleControl.h"
#include "monitor/CycleLog.h"
#include "monitor/StatusGrid.h"
#include "remote/CaptureFile.h"
#include "remote/Launches.h"
#include "remote/ProbeStarter.h"
#include "store/LoginCredentials.h"
#include "store/ServerCursor.h"
#include "ui/MessageBoxes.h"

namespace quorrin::monitor {

using store::StoreError;

GridActions::GridActions(StatusGrid& grid, store::ServerCursor& servers2, const app::Settings& settings,
                         alerts::ObservationSink& observations, CycleControl& control, remote::ProbeStarter& starter,
                         const remote::Client& client, remote::Session& session, QWidget* parent)
    : m_grid(grid), m_servers2(servers2), m_settings(settings), m_observations(observations), m_control(control),
      m_starter(starter), m_client(client), m_session(session), m_parent(parent)
{
    connect(&m_control, &CycleControl::stopRequested, this, [this] {
        if (RaidChecking())
            endRaidCheck(true);
    });
}

GridActions::~GridActions() = default;

void GridActions::skip()
{
    if (RaidChecking() && m_raidRun && !m_raidRun->isFinished())
        m_raidRun->skip();
}

void GridActions::noteForAlerts(const QString& domain, const check::RaidJudgement& raid)
{
    m_observations.observe(alerts::raidProbeObservation(domain, raid, QDateTime::currentDateTime()));
    m_observations.observationsComplete();
}

void GridActions::tell(const QString& text, const QString& title)
{
    ui::messageBoxes().show(m_parent, ui::MessageStyle::Critical, text, title);
}

void GridActions::tellServerGone(const QString& domain)
{
    tell(ui::serverGoneMessage(domain), domain);
}

bool GridActions::findServer(const QString& domain, store::ServerRecord& record)
{
    if (!m_servers2.FindFirst(domain)) {
        tellServerGone(domain);
        return false;
    }
    record = m_servers2.record();
    return true;
}

void GridActions::DblClick()
{
    const int column = m_grid.currentColumn();
    if (column == Column::Server)
        openTerminal(m_grid.currentRow());
    else if (column == Column::Raid)
        rereadRaid(m_grid.currentRow());
}

void GridActions::openTerminal(int row)
{
    const ServerRow* server = m_grid.server(row);
    if (!server || server->domain.isEmpty())
        return;
    try {
        terminalAction(server->domain);
    } catch (const StoreError& error) {
        tell(error.message(), QString());
    }
}

void GridActions::rereadRaid(int row)
{
    if (!m_grid.server(row))
        return;
    try {
        raidAction(row);
    } catch (const StoreError& error) {
        tell(error.message(), QString());
    }
}

bool GridActions::canRereadRaid(int row) const
{
    const ServerRow* server = m_grid.server(row);
    return server && !server->statusPending && server->answered == true && !RaidChecking();
}

void GridActions::terminalAction(const QString& domain)
{
    store::ServerRecord record;
    if (!findServer(domain, record))
        return;
    const store::CredentialsResult credentials = store::loginCredentials(record, m_settings.cipher);
    if (!credentials.credentials) {
        tell(store::reasonSentence(credentials), record.domain);
        return;
    }
    // The terminal starts once the server's login is known, without waiting for it here.
    remote::launchTerminal(
        m_client, m_session, *credentials.credentials, this,
        [this, domain = record.domain](const remote::LaunchResult& launched) {
            if (!launched.started)
                tell(
                    QStringLiteral("The program \"%1\" could not be started: %2").arg(launched.program, launched.error),
                    domain);
        });
}

void GridActions::raidAction(int row)
{
    // Only a server whose last status probe answered, and not while its status probe runs.
    if (!canRereadRaid(row))
        return;
    const QString domain = m_grid.server(row)->domain;
    m_grid.showRaidPending(row);

    store::ServerRecord record;
    if (!findServer(domain, record)) {
        m_grid.restoreRaid(row);
        return;
    }
    const store::CredentialsResult credentials = store::loginCredentials(record, m_settings.cipher);
    if (!credentials.credentials) {
        m_grid.restoreRaid(row);
        ui::messageBoxes().show(m_parent, ui::MessageStyle::Critical,
                                QStringLiteral("Unable to connect to server: %1.").arg(credentials.reason),
                                record.domain);
        return;
    }
    m_raidRow = row;
    m_raidDomain = domain;
    remote::ProbeRequest request;
    request.probe = remote::Probe::Raid;
    request.credentials = *credentials.credentials;
    request.captureFile = remote::captureFile(remote::Probe::Raid);
    request.timeLimitSeconds = m_settings.probeTimeLimit;
    qCDebug(lcCycle) << "RAID re-read of" << domain << "starts";
    m_raidRun = m_starter.start(request);
    // Gone on with from the event loop, never inside the run's own signal: the check shows boxes,
    // and its run is destroyed when it ends.
    connect(m_raidRun.get(), &remote::StartedProbe::finished, this, &GridActions::raidProbeEnded, Qt::QueuedConnection);
}

void GridActions::endRaidCheck(bool restore)
{
    if (!RaidChecking())
        return;  // a stop came first
    qCDebug(lcCycle) << "RAID re-read of" << m_raidDomain << (restore ? "stopped" : "ended");
    if (restore)
        m_grid.restoreRaid(m_raidRow);
    m_raidRow = 0;
    m_raidDomain.clear();
    m_raidWrite.reset();  // a baseline's write that waits for a lock stops
    // Not from inside its own signal: the run goes once the event loop has it back.
    if (m_raidRun)
        m_raidRun.release()->deleteLater();
    emit raidCheckEnded();
}

void GridActions::raidProbeEnded()
{
    if (!RaidChecking() || !m_raidRun || !m_raidRun->isFinished())
        return;  // stopped before its end was told
    const int row = m_raidRow;
    const QString domain = m_raidDomain;
    const remote::ProbeOutcome outcome = m_raidRun->outcome();
    const std::optional<QByteArray> captured = m_raidRun->captured();
    try {
        if (const std::optional<QString> local = check::localFailureMessage(outcome)) {
            // This machine cannot run the check (no capture file, no SSH client); the server is
            // not to blame.
            m_grid.restoreRaid(row);
            tell(*local, domain);
            endRaidCheck(false);
            return;
        }
        // No capture, or one that Skip, the time limit or the cap cut short: no RAID text is
        // judged. The cell shows what it showed before, and the message says why, as the Status
        // cell's description would.
        if (!captured || outcome.kind != remote::ProbeOutcome::Answered) {
            m_grid.restoreRaid(row);
            const QString reason = probeReason(outcome, false);
            ui::messageBoxes().show(
                m_parent, ui::MessageStyle::Critical,
                outcome.kind == remote::ProbeOutcome::AnswerTooLong
                    ? QStringLiteral("The RAID status did not arrive whole (%1); it was not judged.").arg(reason)
                    : QStringLiteral("Unable to connect to server: %1.").arg(reason),
                domain);
            endRaidCheck(false);
            return;
        }
        // Shown as text, compared and stored as the bytes it came as.
        const QByteArray& raw = *captured;
        const QString text = check::raidText(raw);

        // The store may have changed while the probe ran: the record is read anew.
        store::ServerRecord record;
        if (!findServer(domain, record)) {
            if (RaidChecking())
                m_grid.restoreRaid(row);
            endRaidCheck(false);
            return;
        }
        check::RaidJudgement judgement = check::judgeRaidStatus(raw, record.raidStatusBytes);

        if (judgement.verdict == check::RaidVerdict::Clean) {
            ui::messageBoxes().show(m_parent, ui::MessageStyle::Information, text, record.domain);
        } else {
            // Yes makes it the baseline: the box asks so, as the cycle's prompt does.
            const ui::MessageAnswer answer = ui::messageBoxes().show(
                m_parent, ui::MessageStyle::YesNoQuestion, baselinePromptText(record.domain, text, judgement.arrays),
                record.domain);
            if (!RaidChecking())
                return;  // stopped while the question was open
            if (answer == ui::MessageAnswer::Yes && RaidChecking()) {
                // While another program holds the store locked, the write is tried again from a
                // timer; the check goes on when it has ended.
                auto write = std::make_unique<check::ServingBaselineWrite>(m_servers2, domain, raw);
                const std::optional<check::BaselineWrite> written = write->start();
                if (!written) {
                    connect(write.get(), &check::ServingBaselineWrite::done, this,
                            [this, row, record, raw, text, judgement]() mutable {
                                const check::BaselineWrite result = m_raidWrite->result();
                                m_raidWrite.release()->deleteLater();
                                baselineWritten(result, row, std::move(record), raw, text, std::move(judgement));
                            });
                    m_raidWrite = std::move(write);
                    return;
                }
                baselineWritten(*written, row, std::move(record), raw, text, std::move(judgement));
                return;
            }
        }
        showRaidVerdict(row, record, text, judgement);
    } catch (const StoreError& error) {
        if (RaidChecking())
            endRaidCheck(true);
        tell(error.message(), QString());
    }
}

// The RAID check's accepted baseline has been written, or not: the verdict follows.
void GridActions::baselineWritten(const check::BaselineWrite& written, int row, store::ServerRecord record,
                                  const QByteArray& raw, const QString& text, check::RaidJudgement judgement)
{
    if (!RaidChecking())
        return;  // stopped while the write waited for a lock
    const QString domain = m_raidDomain;
    try {
        if (written.result != check::BaselineWrite::Stored) {
            if (written.result == check::BaselineWrite::ServerGone)
                tellServerGone(domain);
            else
                tell(baselineNotStoredMessage(domain, written.failure->message(), false), domain);
            if (RaidChecking())
                m_grid.restoreRaid(row);
            endRaidCheck(false);
            return;
        }
        record.raidStatus = text;
        record.raidStatusBytes = raw;
        judgement = check::judgeRaidStatus(raw, record.raidStatusBytes, std::move(judgement.arrays));
        showRaidVerdict(row, record, text, judgement);
    } catch (const StoreError& error) {
        if (RaidChecking())
            endRaidCheck(true);
        tell(error.message(), QString());
    }
}

void GridActions::showRaidVerdict(int row, const store::ServerRecord& record, const QString& text,
                                  const check::RaidJudgement& judgement)
{
    if (!RaidChecking())
        return;  // stopped while a message was open
    m_grid.showRaidJudgement(row, judgement, text, record.raidStatus);
    endRaidCheck(false);
    noteForAlerts(record.domain, judgement);
}

}  // namespace quorrin::monitor
