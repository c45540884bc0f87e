#pragma once

#include <QString>

namespace quorrin::monitor {

enum class DataStoreStart {
    Ready,     // the working directory is the data folder and holds a store
    Declined,  // there was no store and the user did not want one
    Failed,    // the folder or the store could not be made, or the folder not entered
};

struct DataStoreOutcome {
    DataStoreStart start = DataStoreStart::Failed;
    QString failure;  // why, for Failed
};

// The start from the desktop menu: makes the data folder (mode 0700) when it is missing and
// makes it the working directory, so that the store and the capture files are kept there. When
// it holds no store, asks (style 36) whether to create an empty one; Yes creates it as
// "quorrin-store init" does.
DataStoreOutcome startOnDataStore(const QString& folder);

}  // namespace quorrin::monitor
