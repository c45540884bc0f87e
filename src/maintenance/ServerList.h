#pragma once

#include "store/ServerCursor.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::maintenance {

// The filter of the maintenance list: a Domain matches when it begins with the filter text,
// compared exactly, letter case included. An empty filter matches every Domain.
bool matchesFilter(const QString& domain, const QString& filter);

struct MatchingDomains {
    QStringList domains;                       // in record order
    std::optional<store::StoreError> failure;  // a step that failed on every attempt
};

// Walks the cursor from its first record to its end and collects every Domain that matches the
// filter. An empty table (3021) or a record that vanished under the walk ends it quietly with what
// was collected; any other failed step is tried again (StoreRetry) and, when it keeps failing,
// ends the walk with the failure.
MatchingDomains matchingDomains(store::ServerCursor& cursor, const QString& filter);

}  // namespace quorrin::maintenance
