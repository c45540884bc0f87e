#pragma once

#include "app/Settings.h"
#include "check/BaselineWrite.h"
#include "check/ProbeJudgement.h"
#include "store/ServerRecord.h"

#include <QObject>
#include <QString>
#include <memory>

class QWidget;

namespace quorrin::store {
class ServerCursor;
struct ServerRecord;
}  // namespace quorrin::store

namespace quorrin::alerts {
class ObservationSink;
}

namespace quorrin::remote {
class Client;
class Session;
class ProbeStarter;
class StartedProbe;
}  // namespace quorrin::remote

namespace quorrin::monitor {

class CycleControl;
class StatusGrid;

// The status grid's double-click actions: a terminal to the server (column Server) and an
// on-demand RAID check that can accept the server's RAID status as its baseline (column RAID).
// The row's server and state come from the grid's model, never from a cell's text. Records are
// reached through the monitor's second cursor only, found again by Domain whenever the store may
// have changed; a server that is no longer stored is never probed, opened or written. A RAID
// verdict goes to the alerts, and a change is sent at once.
//
// The RAID check runs its probe, from the starter it is given, without waiting for it and goes
// on when the probe ends; one runs at a time (RaidChecking). Skip (skip()) ends its probe, which
// is told as ended by Skip; a stop (CycleControl) ends it at once: its probe is ended and the
// RAID cell shows what it showed before. The terminal is no probe: nothing here owns it, and
// neither Skip nor a stop reaches it.
class GridActions : public QObject {
    Q_OBJECT

public:
    GridActions(StatusGrid& grid, store::ServerCursor& servers2, const app::Settings& settings,
                alerts::ObservationSink& observations, CycleControl& control, remote::ProbeStarter& starter,
                const remote::Client& client, remote::Session& session, QWidget* parent);
    ~GridActions() override;
    GridActions(const GridActions&) = delete;
    GridActions& operator=(const GridActions&) = delete;

    // Acts on the grid's current cell.
    void DblClick();
    // The same actions on a row (the monitor's row numbers), from the row's menu: the terminal
    // to its server, and the RAID re-read, which only a row whose last status probe answered and
    // is not running allows, one at a time.
    void openTerminal(int row);
    void rereadRaid(int row);
    bool canRereadRaid(int row) const;

    // A RAID check runs (from the double click until its verdict is shown).
    bool RaidChecking() const { return m_raidRow > 0; }
    // The row whose RAID is re-read now; 0: none.
    int raidCheckRow() const { return m_raidRow; }
    // Skip: ends the RAID check's probe while it runs.
    void skip();

signals:
    // A RAID check has ended, whichever way.
    void raidCheckEnded();

private:
    void terminalAction(const QString& domain);
    void raidAction(int row);
    void raidProbeEnded();
    void endRaidCheck(bool restore);
    bool findServer(const QString& domain, store::ServerRecord& record);
    void tellServerGone(const QString& domain);
    void tell(const QString& text, const QString& title);
    void noteForAlerts(const QString& domain, const check::RaidJudgement& raid);
    void baselineWritten(const check::BaselineWrite& written, int row, store::ServerRecord record,
                         const QByteArray& raw, const QString& text, check::RaidJudgement judgement);
    void showRaidVerdict(int row, const store::ServerRecord& record, const QString& text,
                         const check::RaidJudgement& judgement);

    StatusGrid& m_grid;
    store::ServerCursor& m_servers2;
    const app::Settings& m_settings;
    alerts::ObservationSink& m_observations;
    CycleControl& m_control;
    remote::ProbeStarter& m_starter;
    const remote::Client& m_client;  // the terminal's
    remote::Session& m_session;
    QWidget* m_parent;

    int m_raidRow = 0;  // the row of the running RAID check; 0: none
    QString m_raidDomain;
    std::unique_ptr<remote::StartedProbe> m_raidRun;
    std::unique_ptr<check::ServingBaselineWrite> m_raidWrite;  // while the baseline's write waits
};

}  // namespace quorrin::monitor
