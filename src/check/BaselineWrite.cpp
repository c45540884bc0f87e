#include "check/BaselineWrite.h"

#include "check/ProbeJudgement.h"
#include "store/ServerCursor.h"
#include "store/StoreRetry.h"

namespace quorrin::check {

namespace {

BaselineWrite notStored(store::ServerCursor& cursor, BaselineWrite::Result result,
                        std::optional<store::StoreError> failure = std::nullopt)
{
    if (cursor.isPending())
        cursor.CancelUpdate();
    return BaselineWrite{result, std::move(failure)};
}

}  // namespace

BaselineWrite writeBaseline(store::ServerCursor& cursor, const QString& domain, const QByteArray& text)
{
    using Number = store::StoreErrorNumber;
    bool found = false;
    std::optional<store::StoreError> failure;
    try {
        failure = store::attemptStoreStep([&] { found = storeBaseline(cursor, domain, text); },
                                          {Number::NoCurrentRecord, Number::RecordDeleted});
    } catch (const store::StoreError&) {
        // Only the two numbers passed on reach here: the record went while it was being written.
        return notStored(cursor, BaselineWrite::ServerGone);
    }
    if (failure)
        return notStored(cursor, BaselineWrite::Failed, std::move(failure));
    if (!found)
        return notStored(cursor, BaselineWrite::ServerGone);
    return BaselineWrite{BaselineWrite::Stored, std::nullopt};
}

}  // namespace quorrin::check
