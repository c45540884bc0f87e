#pragma once

// The write of a RAID baseline that the administrator accepted, the same wherever a baseline is
// accepted (the check cycle's first-time offer, the grid's RAID action): one retry policy, one
// meaning of a server that is gone, and no edit left pending when nothing was stored.

#include "store/StoreError.h"
#include "store/StoreRetry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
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

// How long the cursor's own wait for a lock is during a ServingBaselineWrite.
inline constexpr int kBaselineStepWaitMs = 20;

// The same write for a program that must keep serving its events (the monitor's window): each
// try is one writeBaseline with the cursor's wait for a lock at kBaselineStepWaitMs, and while
// another program holds the store locked the next try follows from a timer, until
// kBaselineLockWaitMs have passed; then it is Failed with the lock's failure, as writeBaseline
// would be. The cursor must outlive the write; its
// own wait is restored when the write has ended or is destroyed. Destroying the write stops it:
// nothing more is tried and done() does not follow.
class ServingBaselineWrite : public QObject {
    Q_OBJECT

public:
    ServingBaselineWrite(store::ServerCursor& cursor, QString domain, QByteArray text, QObject* parent = nullptr);
    ~ServingBaselineWrite() override;
    ServingBaselineWrite(const ServingBaselineWrite&) = delete;
    ServingBaselineWrite& operator=(const ServingBaselineWrite&) = delete;

    // Makes the first try; call once. Its result when the write has ended with it; otherwise
    // std::nullopt, and done() follows from the event loop.
    std::optional<BaselineWrite> start();
    bool isDone() const { return m_done; }
    // Once done.
    const BaselineWrite& result() const { return m_result; }

signals:
    void done();

private:
    bool attempt();  // true when the write has ended

    store::ServerCursor& m_cursor;
    QString m_domain;
    QByteArray m_text;
    int m_ownWait = 0;
    bool m_trying = false;
    bool m_done = false;
    BaselineWrite m_result;
    QElapsedTimer m_waited;
    QTimer m_pause;
};

}  // namespace quorrin::check
