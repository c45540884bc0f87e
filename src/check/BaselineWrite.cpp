#include "check/BaselineWrite.h"

#include "check/CheckLog.h"
#include "check/ProbeJudgement.h"
#include "store/ServerCursor.h"
#include "store/StoreRetry.h"

#include <QElapsedTimer>

namespace quorrin::check {

namespace {

BaselineWrite notStored(store::ServerCursor& cursor, BaselineWrite::Result result,
                        std::optional<store::StoreError> failure = std::nullopt)
{
    if (cursor.isPending())
        cursor.CancelUpdate();
    return BaselineWrite{result, std::move(failure)};
}

// A failure because another program holds the store locked.
bool isLock(const store::StoreError& failure)
{
    const int primary = failure.number() & 0xff;
    return primary == 5 || primary == 6;  // SQLITE_BUSY, SQLITE_LOCKED
}

// Between two tries while the store is locked.
constexpr int kLockPauseMs = 50;

}  // namespace

BaselineWrite writeBaselineServing(store::ServerCursor& cursor, const QString& domain, const QByteArray& text,
                                   const std::function<bool(int milliseconds)>& pause)
{
    const int ownWait = cursor.busyWait();
    cursor.setBusyWait(kBaselineStepWaitMs);
    QElapsedTimer waited;
    waited.start();
    BaselineWrite written;
    for (;;) {
        written = writeBaseline(cursor, domain, text);
        if (written.result != BaselineWrite::Failed || !written.failure || !isLock(*written.failure)
            || waited.elapsed() >= kBaselineLockWaitMs || !pause(kLockPauseMs))
            break;
    }
    cursor.setBusyWait(ownWait);
    return written;
}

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
    if (failure) {
        qCDebug(lcCheck) << "baseline of" << domain << "not stored: failure" << failure->number();
        return notStored(cursor, BaselineWrite::Failed, std::move(failure));
    }
    if (!found) {
        qCDebug(lcCheck) << "baseline of" << domain << "not stored: the server is gone";
        return notStored(cursor, BaselineWrite::ServerGone);
    }
    qCDebug(lcCheck) << "baseline of" << domain << "stored," << text.size() << "bytes";
    return BaselineWrite{BaselineWrite::Stored, std::nullopt};
}

}  // namespace quorrin::check
