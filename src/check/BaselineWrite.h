#pragma once

// The write of a RAID baseline that the administrator accepted, the same wherever a baseline is
// accepted (the check cycle's first-time offer, the grid's RAID action): one retry policy, one
// meaning of a server that is gone, and no edit left pending when nothing was stored.

#include "store/StoreError.h"
#include "store/StoreRetry.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace quorrin::store {
class ServerCursor;
}

namespace quorrin::check {

// How the write of an accepted baseline ended.
struct BaselineWrite {
    enum Result {
        Stored,      // the record of the domain holds the baseline now
        ServerGone,  // no stored record has the domain any more: nothing was written
        Failed,      // every attempt failed: nothing was written; `failure` says why
    };
    Result result = Failed;
    std::optional<store::StoreError> failure;  // with Failed: the last attempt's failure
};

// Stores text, the RAID status as the bytes it came as, unchanged as the baseline of the server
// with this domain, through the cursor (storeBaseline). A write that fails, such as one refused
// while another program holds the store locked, is tried again as every store step is
// (store::attemptStoreStep, store::storeAttempts in all). A record removed before the write
// could find it, or between finding and writing it (3021, 3167), is ServerGone at once. Unless
// the result is Stored, the cursor is left with no pending edit. Store failures are returned,
// never thrown.
BaselineWrite writeBaseline(store::ServerCursor& cursor, const QString& domain, const QByteArray& text);

// The longest that a baseline write waits in all for a lock that another program holds: as long
// as writeBaseline's attempts wait with the store's own busy wait.
inline constexpr int kBaselineLockWaitMs = store::kStoreAttempts * 2000;
// How long the cursor's own wait for a lock is during writeBaselineServing.
inline constexpr int kBaselineStepWaitMs = 20;

// The same write for a program that must keep serving its events (the monitor's window): each
// step of the cursor waits at most kBaselineStepWaitMs for a lock, and while another program
// holds the store locked, the write is tried again after pause(milliseconds), which serves the
// events meanwhile, until kBaselineLockWaitMs have passed; then it is Failed with the lock's
// failure, as writeBaseline would be. pause returns false when the write is to stop waiting (the
// program ends, the check was stopped): the last failure is returned then. The cursor's own wait
// is as before afterwards.
BaselineWrite writeBaselineServing(store::ServerCursor& cursor, const QString& domain, const QByteArray& text,
                                   const std::function<bool(int milliseconds)>& pause);

}  // namespace quorrin::check
