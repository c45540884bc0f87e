#pragma once

#include "app/Settings.h"
#include "check/ProbeJudgement.h"

#include <QObject>
#include <QString>
#include <memory>

class QWidget;

namespace quorrin::store {
class ServerCursor;
struct ServerRecord;
}  // namespace quorrin::store

namespace quorrin::alerts {
class Alerts;
}

namespace quorrin::remote {
class Client;
class ProbeRun;
class Session;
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
// The RAID check runs its probe without waiting for it (ProbeRun) and goes on when the probe
// ends; one runs at a time (RaidChecking). A stop (CycleControl) ends it: its probe is ended
// and the RAID cell shows what it showed before.
class GridActions : public QObject {
    Q_OBJECT

public:
    GridActions(StatusGrid& grid, store::ServerCursor& servers2, const app::Settings& settings,
                const remote::Client& client, remote::Session& session, alerts::Alerts& alerts, CycleControl& control,
                QWidget* parent);
    ~GridActions() override;
    GridActions(const GridActions&) = delete;
    GridActions& operator=(const GridActions&) = delete;

    // Acts on the grid's current cell.
    void DblClick();

    // A RAID check runs (from the double click until its verdict is shown).
    bool RaidChecking() const { return m_raidRow > 0; }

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

    StatusGrid& m_grid;
    store::ServerCursor& m_servers2;
    const app::Settings& m_settings;
    const remote::Client& m_client;
    remote::Session& m_session;
    alerts::Alerts& m_alerts;
    CycleControl& m_control;
    QWidget* m_parent;

    int m_raidRow = 0;  // the row of the running RAID check; 0: none
    QString m_raidDomain;
    std::unique_ptr<remote::ProbeRun> m_raidRun;
};

}  // namespace quorrin::monitor
