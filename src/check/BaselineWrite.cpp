/*
 * Writes an accepted RAID baseline through a store cursor, either in one blocking call or as a
 * series of short tries driven by a timer. Both ways go through writeBaseline, which turns the
 * store's failures into a BaselineWrite and cancels a pending edit when nothing was stored. The
 * timed variant gives the cursor a short busy wait, repeats writeBaseline while the failure is a
 * lock and time is left, and restores the cursor's own wait at the end.
 */
#include "check/BaselineWrite.h"

#include "check/CheckLog.h"
#include "check/ProbeJudgement.h"
#include "store/ServerCursor.h"
#include "store/StoreRetry.h"

#include <QElapsedTimer>

#include <utility>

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
    // The low byte of an extended SQLite code is its primary code: 261 (SQLITE_BUSY_RECOVERY) &
    // 0xff is 5, so the extended lock codes count as locks too.
    const int primary = failure.number() & 0xff;
    return primary == 5 || primary == 6;  // SQLITE_BUSY, SQLITE_LOCKED
}

// Between two tries while the store is locked.
constexpr int kLockPauseMs = 50;

}  // namespace

ServingBaselineWrite::ServingBaselineWrite(store::ServerCursor& cursor, QString domain, QByteArray text,
                                           QObject* parent)
    : QObject(parent), m_cursor(cursor), m_domain(std::move(domain)), m_text(std::move(text))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kLockPauseMs);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        if (attempt())
            emit done();
        else
            m_pause.start();
    });
}

ServingBaselineWrite::~ServingBaselineWrite()
{
    // Still trying means that attempt() has not restored the wait yet. The timer is a member and
    // goes with the object, so no try can follow.
    if (m_trying)
        m_cursor.setBusyWait(m_ownWait);
}

std::optional<BaselineWrite> ServingBaselineWrite::start()
{
    if (m_trying || m_done)
        return std::nullopt;
    m_ownWait = m_cursor.busyWait();
    m_cursor.setBusyWait(kBaselineStepWaitMs);
    m_trying = true;
    m_waited.start();
    if (attempt())
        return m_result;
    m_pause.start();
    return std::nullopt;
}

bool ServingBaselineWrite::attempt()
{
    m_result = writeBaseline(m_cursor, m_domain, m_text);
    // Only a lock is worth another timed try. Once the time is used up, the lock's failure falls
    // through and stands as the final result, like other failures and ServerGone do at once.
    if (m_result.result == BaselineWrite::Failed && m_result.failure && isLock(*m_result.failure)
        && m_waited.elapsed() < kBaselineLockWaitMs)
        return false;
    m_cursor.setBusyWait(m_ownWait);
    m_trying = false;
    m_done = true;
    return true;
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
