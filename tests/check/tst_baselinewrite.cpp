// The write of an accepted RAID baseline against a real store: stored as the bytes it came as,
// a server that is gone, a store held locked by another program (given up after every attempt,
// or stored once the lock is released during the retries), a store that refuses the write; and
// never an edit left pending on the cursor.
#include "check/BaselineWrite.h"
#include "store/ServerCursor.h"
#include "support/StoreLock.h"
#include "support/TestStore.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <sqlite3.h>

using namespace quorrin;
using check::BaselineWrite;
using testsupport::StoreLock;

Q_DECLARE_METATYPE(check::BaselineWrite::Result)

namespace {

// A RAID status as the bytes a server may send: a carriage return and a byte that is no UTF-8.
const QByteArray kMdstat("Personalities : [raid1]\r\nmd0 : active raid1 sdb1[1] sda1[0] \xff\n");

bool execute(const QString& storeFile, const char* sql)
{
    sqlite3* db = nullptr;
    const bool opened = sqlite3_open(QFile::encodeName(storeFile).constData(), &db) == SQLITE_OK;
    const bool done = opened && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

}  // namespace

class BaselineWriteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
};

void BaselineWriteTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 program is needed to hold the store locked");
}

void BaselineWriteTest::outcomes_data()
{
    QTest::addColumn<bool>("serving");  // written by ServingBaselineWrite, which tries again from a timer
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("domain");  // whose baseline is written
    QTest::addColumn<BaselineWrite::Result>("result");
    QTest::addColumn<QString>("failure");  // in the last failure's message (with Failed)

    struct Case {
        const char* name;
        const char* obstacle;
        const char* domain;
        BaselineWrite::Result result;
        const char* failure;
    };
    const Case cases[] = {
        {"stored", "none", "alpha", BaselineWrite::Stored, ""},
        {"no record with the domain", "none", "gamma", BaselineWrite::ServerGone, ""},
        // Letter case counts in a domain: no other record gets the baseline in its place.
        {"domain in other letters", "none", "Alpha", BaselineWrite::ServerGone, ""},
        // The record is found, but the write finds nothing to change: removed meanwhile (3167).
        {"record gone at the write", "ignored write", "alpha", BaselineWrite::ServerGone, ""},
        {"a rule of the store refuses the write", "refused write", "alpha", BaselineWrite::Failed, "refused by policy"},
        // The store waits 2 s for a lock before a step fails: a lock of 3 s ends during the second
        // attempt, one of 15 s outlasts every attempt (and the 6 s a serving write waits).
        {"exclusive lock released during the retries", "exclusive lock 3", "alpha", BaselineWrite::Stored, ""},
        {"exclusive lock held past every attempt", "exclusive lock 15", "alpha", BaselineWrite::Failed, "locked"},
        {"write lock held past every attempt", "write lock 15", "alpha", BaselineWrite::Failed, "locked"},
    };
    for (const bool serving : {false, true}) {
        for (const Case& row : cases) {
            QTest::addRow("%s%s", row.name, serving ? ", serving events" : "")
                << serving << QString::fromLatin1(row.obstacle) << QString::fromLatin1(row.domain) << row.result
                << QString::fromLatin1(row.failure);
        }
    }
}

void BaselineWriteTest::outcomes()
{
    QFETCH(bool, serving);
    QFETCH(QString, obstacle);
    QFETCH(QString, domain);
    QFETCH(BaselineWrite::Result, result);
    QFETCH(QString, failure);

    testsupport::TestStore store;
    QVERIFY(store.isValid());
    store.addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw-a"));
    store.addServer(QStringLiteral("beta"), QString(), QString(), QStringLiteral("pw-b"), QStringLiteral("md1 : old"));
    store::ServerCursor cursor(store.storeFile());
    cursor.open();
    cursor.MoveLast();  // the cursor stands on another record than the one written

    if (obstacle == QLatin1String("ignored write"))
        QVERIFY(
            execute(store.storeFile(), "CREATE TRIGGER skip BEFORE UPDATE ON Server BEGIN SELECT RAISE(IGNORE); END"));
    if (obstacle == QLatin1String("refused write"))
        QVERIFY(execute(store.storeFile(),
                        "CREATE TRIGGER refuse BEFORE UPDATE ON Server BEGIN SELECT RAISE(ABORT, 'refused by policy'); "
                        "END"));
    StoreLock lock;
    if (obstacle.contains(QLatin1String("lock"))) {
        const int seconds = obstacle.section(QLatin1Char(' '), -1).toInt();
        QVERIFY(lock.hold(store.storeFile(),
                          obstacle.startsWith(QLatin1String("exclusive")) ? StoreLock::Exclusive : StoreLock::Write,
                          seconds));
    }

    QElapsedTimer clock;
    clock.start();
    // A serving write that waits for a lock goes on from timers, while the events are served.
    bool waited = false;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &tick, [&ticks] { ++ticks; });
    BaselineWrite written;
    if (serving) {
        check::ServingBaselineWrite run(cursor, domain, kMdstat);
        const std::optional<BaselineWrite> atOnce = run.start();
        waited = !atOnce;
        if (atOnce) {
            written = *atOnce;
        } else {
            tick.start();
            QTRY_VERIFY_WITH_TIMEOUT(run.isDone(), 20000);
            written = run.result();
        }
    } else {
        written = check::writeBaseline(cursor, domain, kMdstat);
    }
    const qint64 elapsed = clock.elapsed();
    lock.release();

    QCOMPARE(written.result, result);
    QCOMPARE(written.failure.has_value(), result == BaselineWrite::Failed);
    if (written.failure)
        QVERIFY2(written.failure->message().contains(failure), qPrintable(written.failure->message()));
    if (obstacle.endsWith(QLatin1String("lock 15"))) {
        QCOMPARE(written.failure->number() & 0xff, SQLITE_BUSY);
        // Tried again: each attempt waited for the lock before it failed.
        QVERIFY2(elapsed >= 3 * 2000 - 500, qPrintable(QString::number(elapsed)));
    }
    // A serving write waits for a lock only, serving the events meanwhile, and its cursor waits
    // as before afterwards.
    if (serving) {
        QCOMPARE(waited, obstacle.contains(QLatin1String("lock")));
        if (waited)
            QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }
    QCOMPARE(cursor.busyWait(), store::ServerCursor::kDefaultBusyWaitMs);
    QVERIFY(!cursor.isPending());

    QCOMPARE(store.record(QStringLiteral("alpha")).raidStatusBytes,
             result == BaselineWrite::Stored ? kMdstat : QByteArray());
    QCOMPARE(store.record(QStringLiteral("beta")).raidStatusBytes, QByteArray("md1 : old"));
    QCOMPARE(store.count(), 2);

    // The cursor is as usable as before: once the obstacle is gone the write goes through.
    if (result == BaselineWrite::Failed) {
        QVERIFY(execute(store.storeFile(), "DROP TRIGGER IF EXISTS refuse"));
        QCOMPARE(check::writeBaseline(cursor, domain, kMdstat).result, BaselineWrite::Stored);
        QCOMPARE(store.record(QStringLiteral("alpha")).raidStatusBytes, kMdstat);
    }
}

QTEST_GUILESS_MAIN(BaselineWriteTest)
#include "tst_baselinewrite.moc"
