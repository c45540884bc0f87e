#pragma once

#include <QString>
#include <optional>

namespace quorrin::app {

// The folder of the user's own server store when the monitor is started from the desktop menu:
// $XDG_DATA_HOME/Quorrin, normally ~/.local/share/Quorrin.
QString dataStoreFolder();

// The history of the servers' states, in the same folder: $XDG_DATA_HOME/Quorrin/history.sqlite.
// It is the user's own, never in a server store that other installations share.
QString historyFilePath();

// Makes the folder when it is missing: its parents as usual, the folder itself with mode 0700.
// An existing folder is left as it is. Returns why it cannot be made or is no folder.
std::optional<QString> makeDataStoreFolder(const QString& folder);

}  // namespace quorrin::app
