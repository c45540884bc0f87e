#pragma once

#include "monitor/GridModel.h"

#include <QString>

namespace quorrin::monitor {

// The worst current state of the servers in the grid, as the tray icon shows it.
enum class TrayState {
    Well,      // every server's last check found nothing wrong (or no server is stored)
    Checking,  // nothing is wrong so far, but a check runs or a server has not been checked yet
    Bad,       // a server is offline, its RAID is dirty or its last backup failed, unacknowledged
};

// What the tray shows of the grid: the worst state and a tooltip that sums it up, "5 servers:
// web1 offline, db2 RAID differs".
struct TraySummary {
    TrayState state = TrayState::Well;
    QString toolTip;

    bool operator==(const TraySummary&) const = default;
};

// At most this many servers with a fault are named in the tooltip; the rest are counted.
inline constexpr int kNamedFaults = 5;

// The summary of the grid's rows, from their states (never from cell texts). A server with a
// fault stays a fault while it is being checked again: the last judgement holds until the new
// one replaces it. A server that is offline is named as offline only, since its other cells
// tell of an older answer. An acknowledged fault is named "(acknowledged)" and counts as none: the
// state is not Bad for it. Rows without a domain (the empty row before the first reading of the
// store) are no servers.
TraySummary summarizeGrid(const GridModel& model);

// The freedesktop icon name for a state: the monitor's own icon when all is well, the standard
// error and refresh icons otherwise.
QString trayIconName(TrayState state);

}  // namespace quorrin::monitor
