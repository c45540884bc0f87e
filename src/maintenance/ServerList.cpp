/*
 * Collects the Domains for the maintenance list in one pass over the cursor, which it moves and
 * leaves wherever the walk ended. The store calls that move or read run through attemptStoreStep,
 * and a failure it returns stops the pass with the Domains found so far still in the result.
 */
#include "maintenance/ServerList.h"

#include "store/StoreRetry.h"

namespace quorrin::maintenance {

using store::attemptStoreStep;
using store::StoreError;
using store::StoreErrorNumber;

bool matchesFilter(const QString& domain, const QString& filter)
{
    return domain.startsWith(filter, Qt::CaseSensitive);
}

MatchingDomains matchingDomains(store::ServerCursor& cursor, const QString& filter)
{
    MatchingDomains result;
    try {
        // NoCurrentRecord is listed so that it arrives as an exception at the catch below, where
        // an empty table is no failure.
        if ((result.failure = attemptStoreStep([&] { cursor.MoveFirst(); }, {StoreErrorNumber::NoCurrentRecord})))
            return result;
        while (!cursor.AtEOF()) {
            QString domain;
            if ((result.failure = attemptStoreStep([&] { domain = cursor.text(store::Field::Domain); },
                                                   {StoreErrorNumber::NoCurrentRecord})))
                return result;
            if (matchesFilter(domain, filter))
                result.domains.append(domain);
            if ((result.failure = attemptStoreStep([&] { cursor.MoveNext(); }, {StoreErrorNumber::NoCurrentRecord})))
                return result;
        }
    } catch (const StoreError& error) {
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            throw;
        // No current record: the walk ends quietly with what it has collected.
    }
    return result;
}

}  // namespace quorrin::maintenance
