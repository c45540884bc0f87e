#pragma once

// The write of a RAID baseline that the administrator accepted, the same wherever a baseline is
// accepted (the check cycle's first-time offer, the grid's RAID action): one retry policy, one
// meaning of a server that is gone, and no edit left pending when nothing was stored.

#include "store/StoreError.h"

#include <QByteArray>
#include <QString>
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

}  // namespace quorrin::check
