#pragma once

#include <QString>

namespace quorrin::monitor {

enum class DataStoreStart {
    Ready,     // the working directory holds the store the monitor is to work on
    Declined,  // there was no store and the user wanted none
    Failed,    // the folder or the store could not be made, or the folder not entered
};

struct DataStoreOutcome {
    DataStoreStart start = DataStoreStart::Failed;
    QString failure;  // why, for Failed
};

// What the start on the data folder does when that folder holds no store.
enum class MissingDataStore {
    Ask,     // asks (style 36) whether to create an empty one
    Create,  // creates it: the user has chosen it already
};

// The start from the desktop menu: makes the data folder (mode 0700) when it is missing and
// makes it the working directory, so that the store and the capture files are kept there. When
// it holds no store, asks whether to create an empty one (or creates it); Yes creates it as
// "quorrin-store init" does.
DataStoreOutcome startOnDataStore(const QString& folder, MissingDataStore missing = MissingDataStore::Ask);

// The start from a shell, in the working directory. A store there is used without a question.
// When the working directory is the data folder, the start is the menu's. Otherwise, without a
// store, one box (style 35) names both folders and offers what the menu's start offers: Yes opens
// the data folder's store as startOnDataStore does (creating an empty one when it holds none),
// No creates an empty store in the working directory, Cancel ends the start.
DataStoreOutcome startInWorkingFolder(const QString& dataFolder);

}  // namespace quorrin::monitor
