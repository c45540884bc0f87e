#include "monitor/GridActions.h"

#include "alerts/Alerts.h"
#include "alerts/Observations.h"
#include "app/Module.h"
#include "check/LocalFailure.h"
#include "check/ProbeJudgement.h"
#include "monitor/StatusGrid.h"
#include "remote/RemoteAccess.h"
#include "store/ServerCursor.h"
#include "ui/MessageBoxes.h"

namespace quorrin::monitor {

using store::StoreError;

namespace {

// Sets RaidChecking for the lifetime of one RAID action, whichever way it ends.
class RaidCheckingGuard {
public:
    RaidCheckingGuard() { app::moduleFlags().RaidChecking = true; }
    ~RaidCheckingGuard() { app::moduleFlags().RaidChecking = false; }
    RaidCheckingGuard(const RaidCheckingGuard&) = delete;
    RaidCheckingGuard& operator=(const RaidCheckingGuard&) = delete;
};

}  // namespace

GridActions::GridActions(StatusGrid& grid, store::ServerCursor& servers2, const app::Settings& settings,
                         alerts::Alerts& alerts, QWidget* parent)
    : m_grid(grid), m_servers2(servers2), m_settings(settings), m_alerts(alerts), m_parent(parent)
{ }

void GridActions::noteForAlerts(const QString& domain, const QByteArray& raidStatus, const QByteArray& baseline)
{
    m_alerts.observe(alerts::raidProbeObservation(domain, raidStatus, baseline, QDateTime::currentDateTime()));
    m_alerts.send();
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
    const int row = m_grid.currentRow();
    const int column = m_grid.currentColumn();
    if (row < 1)
        return;
    try {
        if (column == Column::Server)
            terminalAction(m_grid.textMatrix(row, Column::Server));
        else if (column == Column::Raid)
            raidAction(row);
    } catch (const StoreError& error) {
        tell(error.message(), QString());
    }
}

void GridActions::terminalAction(const QString& domain)
{
    store::ServerRecord record;
    if (!findServer(domain, record))
        return;
    const store::CredentialsResult credentials = store::loginCredentials(record, m_settings.cipher);
    if (!credentials.credentials) {
        tell(QStringLiteral("The stored password of \"%1\" cannot be read. Enter it again in Server Maintenance.")
                 .arg(record.domain),
             record.domain);
        return;
    }
    const remote::LaunchResult launched = remote::launchTerminal(*credentials.credentials, m_settings.programs);
    if (!launched.started)
        tell(QStringLiteral("The program \"%1\" could not be started: %2").arg(launched.program, launched.error),
             record.domain);
}

void GridActions::raidAction(int row)
{
    app::ModuleFlags& flags = app::moduleFlags();
    if (m_grid.textMatrix(row, Column::Status) != Cell::Online || flags.RaidChecking)
        return;
    RaidCheckingGuard checking;

    const QString before = m_grid.textMatrix(row, Column::Raid);
    m_grid.setTextMatrix(row, Column::Raid, Cell::Pending);

    const QString domain = m_grid.textMatrix(row, Column::Server);
    store::ServerRecord record;
    if (!findServer(domain, record)) {
        m_grid.setTextMatrix(row, Column::Raid, before);
        return;
    }

    const store::CredentialsResult credentials = store::loginCredentials(record, m_settings.cipher);
    std::optional<QByteArray> captured;
    if (credentials.credentials) {
        const remote::ProbeOutcome outcome = remote::runProbe(remote::Probe::Raid, *credentials.credentials,
                                                              m_settings.programs, m_settings.probeTimeLimit);
        if (!outcome.captureError)
            captured = remote::ReadCapture(remote::captureFile(remote::Probe::Raid));
        if (const std::optional<QString> local = check::localFailureMessage(outcome)) {
            // This machine cannot run the check (no capture file, no SSH client); the server is
            // not to blame.
            m_grid.setTextMatrix(row, Column::Raid, before);
            tell(*local, record.domain);
            return;
        }
    }
    if (!captured) {
        ui::messageBoxes().show(m_parent, ui::MessageStyle::Critical, QStringLiteral("Unable to connect to server."),
                                record.domain);
        return;
    }
    // Shown as text, compared and stored as the bytes it came as.
    const QByteArray raw = *captured;
    const QString text = check::raidText(raw);

    // Other handlers may have changed or removed the record during the wait: read it anew.
    if (!findServer(domain, record)) {
        m_grid.setTextMatrix(row, Column::Raid, before);
        return;
    }
    check::RaidVerdict verdict = check::judgeRaid(raw, record.raidStatusBytes);

    if (verdict == check::RaidVerdict::Clean) {
        ui::messageBoxes().show(m_parent, ui::MessageStyle::Information, text, record.domain);
    } else {
        const ui::MessageAnswer answer = ui::messageBoxes().show(m_parent, ui::MessageStyle::YesNoQuestion, text,
                                                                 record.domain);
        if (answer == ui::MessageAnswer::Yes) {
            if (!check::storeBaseline(m_servers2, domain, raw)) {
                tellServerGone(domain);
                m_grid.setTextMatrix(row, Column::Raid, before);
                return;
            }
            record.raidStatus = text;
            record.raidStatusBytes = raw;
            verdict = check::judgeRaid(raw, record.raidStatusBytes);
        }
    }

    m_grid.showRaidVerdict(row, verdict,
                           verdict == check::RaidVerdict::Dirty ? raidDescription(text, record.raidStatus) : QString());
    noteForAlerts(record.domain, raw, record.raidStatusBytes);
}

}  // namespace quorrin::monitor
