#include "monitor/CheckCycle.h"

#include "app/MessageBoxes.h"
#include "app/Module.h"
#include "monitor/StatusGrid.h"
#include "remote/ProbeParser.h"
#include "remote/RemoteAccess.h"
#include "store/ServerCursor.h"

namespace quorrin::monitor {

using store::Field;
using store::StoreError;
namespace StoreErrorNumber = store::StoreErrorNumber;

CheckCycle::CheckCycle(StatusGrid& grid, store::ServerCursor& servers, store::ServerCursor& servers2,
                       const app::Settings& settings, QWidget* promptParent, Hooks hooks)
    : m_grid(grid), m_servers(servers), m_servers2(servers2), m_settings(settings),
      m_promptParent(promptParent), m_hooks(std::move(hooks))
{
}

void CheckCycle::CheckServers()
{
    app::ModuleFlags& flags = app::moduleFlags();

    m_hooks.setCycleButtons(true);
    flags.Checking = true;

    int row = 0;
    bool empty = false;
    try {
        m_servers.MoveFirst();
    } catch (const StoreError& error) {
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            throw;
        empty = true;
    }

    while (!empty && !m_servers.AtEOF()) {
        ++row;
        m_grid.setTextMatrix(row, Column::Status, Cell::Pending);

        // The record as it stands now; the row and the store write below refer to this server.
        const store::ServerRecord record = m_servers.record();
        const store::CredentialsResult credentials = store::loginCredentials(record, m_settings.cipher);

        if (flags.QuitRequested) {
            m_hooks.endProgram();
            return;
        }

        // A stored password that cannot be deciphered cannot log in: the server gives no answer.
        if (credentials.credentials)
            remote::runProbe(remote::Probe::Status, *credentials.credentials, m_settings.programs);

        if (m_servers.AtEOF())
            return;  // the cycle was stopped while it waited

        const std::optional<QByteArray> captured = credentials.credentials
            ? remote::ReadCapture(remote::captureFile(remote::Probe::Status))
            : std::nullopt;

        if (!captured) {
            m_grid.setTextMatrix(row, Column::Status, Cell::Offline);
            m_grid.paint(row, Column::Status, Cell::Red);
        } else {
            const remote::ProbeResult result = remote::ParseProbeOutput(QString::fromUtf8(*captured));

            m_grid.setTextMatrix(row, Column::Status, Cell::Online);
            m_grid.paint(row, Column::Status, Cell::White);
            m_grid.setTextMatrix(row, Column::Uptime, result.UptimeDisplay);

            const remote::BackupEvaluation backup = remote::EvaluateBackup(result.BackupStatus, result.BackupTime);
            switch (backup.verdict) {
            case remote::BackupVerdict::NotAvailable:
                m_grid.setTextMatrix(row, Column::Backup, Cell::NotAvailable);
                break;
            case remote::BackupVerdict::Failed:
                m_grid.setTextMatrix(row, Column::Backup, backup.cellText);
                m_grid.paint(row, Column::Backup, Cell::Red);
                break;
            case remote::BackupVerdict::Succeeded:
                m_grid.setTextMatrix(row, Column::Backup, backup.cellText);
                m_grid.paint(row, Column::Backup, Cell::White);
                break;
            }

            if (record.raidStatus.isEmpty()) {
                const app::MessageAnswer answer = app::messageBoxes().show(
                    m_promptParent, app::MessageStyle::OkCancelNoIcon, result.MdstatText, record.domain);
                if (answer == app::MessageAnswer::Ok && m_servers2.FindFirst(record.domain)) {
                    m_servers2.Edit();
                    m_servers2.write(Field::RAID_Status, result.MdstatText);
                    m_servers2.Update();
                }
            }

            // Read now: a baseline just stored through the second cursor shows here too.
            const QString baseline = m_servers.text(Field::RAID_Status);

            if (!baseline.isEmpty() && result.MdstatText == baseline) {
                m_grid.setTextMatrix(row, Column::Raid, Cell::Clean);
                m_grid.paint(row, Column::Raid, Cell::White);
            } else {
                m_grid.setTextMatrix(row, Column::Raid, Cell::Dirty);
                m_grid.paint(row, Column::Raid, Cell::Red);
            }
        }

        m_servers.MoveNext();
    }

    flags.Checking = false;
    m_hooks.setCycleButtons(false);
}

}  // namespace quorrin::monitor
