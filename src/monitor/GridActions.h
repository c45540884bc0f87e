#pragma once

#include "app/Settings.h"

#include <QString>

class QWidget;

namespace quorrin::store {
class ServerCursor;
struct ServerRecord;
}  // namespace quorrin::store

namespace quorrin::alerts {
class Alerts;
}

namespace quorrin::monitor {

class StatusGrid;

// The status grid's double-click actions: a terminal to the server (column Server) and an
// on-demand RAID check that can accept the server's RAID status as its baseline (column RAID).
// Records are reached through the monitor's second cursor only, found again by Domain whenever
// a wait may have changed the store; a server that is no longer stored is never probed, opened
// or written. A RAID verdict goes to the alerts, and a change is sent at once.
class GridActions {
public:
    GridActions(StatusGrid& grid, store::ServerCursor& servers2, const app::Settings& settings, alerts::Alerts& alerts,
                QWidget* parent);

    // Acts on the grid's current cell.
    void DblClick();

private:
    void terminalAction(const QString& domain);
    void raidAction(int row);
    bool findServer(const QString& domain, store::ServerRecord& record);
    void tellServerGone(const QString& domain);
    void tell(const QString& text, const QString& title);
    void noteForAlerts(const QString& domain, const QByteArray& raidStatus, const QByteArray& baseline);

    StatusGrid& m_grid;
    store::ServerCursor& m_servers2;
    const app::Settings& m_settings;
    alerts::Alerts& m_alerts;
    QWidget* m_parent;
};

}  // namespace quorrin::monitor
