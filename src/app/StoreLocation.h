#pragma once

// Where the server store is, the one rule of every program: the file "Servers.mdb" in the
// working folder, unless the program is told another one. quorrin-check and quorrin-store take
// --store FILE; the monitor started with --data-store (as the desktop menu starts it) works in
// the data folder, $XDG_DATA_HOME/Quorrin, and one started from a shell in a folder without a
// store offers that store or a new one in the working folder.

#include <QString>

namespace quorrin::app {

// The store of the desktop menu's monitor: dataStoreFolder() + "/Servers.mdb".
QString dataStoreFile();

// Whether a directory entry named Servers.mdb is in the folder (whatever kind of file it is: the
// store's own checks tell what is wrong with one that is no store).
bool holdsStore(const QString& folder);

// What a program without a window says when the store it looked for is missing, in one line:
// where it looked, where the desktop menu's store is and whether there is one, how to name a
// store with --store, and how to create one with quorrin-store.
QString missingStoreText(const QString& storeFile);

// The same for a window, which offers to create the store itself: where the program looked and
// where the desktop menu's store is, in sentences of their own.
QString storeFoldersText(const QString& storeFile);

}  // namespace quorrin::app
