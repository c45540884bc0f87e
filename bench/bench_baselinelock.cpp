// The window's largest stall while an accepted baseline is written and another program holds the
// store locked for 5 s: the monitor's write (ServingBaselineWrite, tried again from a timer, as the
// cycle's prompt and the RAID action write) against the plain write (writeBaseline), each on the
// GUI thread of this program with a timer that ticks every 5 ms.
//
// Run: bench_baselinelock

#include "check/BaselineWrite.h"
#include "store/ServerCursor.h"
#include "support/BenchSupport.h"
#include "support/StoreLock.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace quorrin;

namespace {

struct Stall {
    qint64 largestMs = 0;  // the longest time between two ticks served
    qint64 writeMs = 0;    // how long the write took in all
    bool stored = false;
};

Stall measure(bool serving)
{
    testsupport::TestStore store;
    store.addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw-a"));
    store::ServerCursor cursor(store.storeFile());
    cursor.open();
    testsupport::StoreLock lock;
    Stall stall;
    if (!lock.hold(store.storeFile(), testsupport::StoreLock::Exclusive, 5))
        return stall;

    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &tick,
                     [&] { stall.largestMs = std::max(stall.largestMs, sinceTick.restart()); });
    tick.start();
    QElapsedTimer write;
    write.start();
    const QByteArray mdstat("Personalities : [raid1]\nunused devices: <none>\n");
    check::BaselineWrite written;
    if (serving) {
        check::ServingBaselineWrite run(cursor, QStringLiteral("alpha"), mdstat);
        if (const std::optional<check::BaselineWrite> atOnce = run.start()) {
            written = *atOnce;
        } else {
            // The bench's own wait; the monitor returns to its event loop instead.
            QEventLoop wait;
            QObject::connect(&run, &check::ServingBaselineWrite::done, &wait, &QEventLoop::quit);
            wait.exec();
            written = run.result();
        }
    } else {
        written = check::writeBaseline(cursor, QStringLiteral("alpha"), mdstat);
    }
    stall.largestMs = std::max(stall.largestMs, sinceTick.elapsed());
    stall.writeMs = write.elapsed();
    stall.stored = written.result == check::BaselineWrite::Stored;
    return stall;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        std::fprintf(stderr, "SKIP: the sqlite3 program is needed to hold the store locked\n");
        return 0;
    }
    std::printf("baseline write while another program holds the store locked for 5 s, ticks every 5 ms:\n");
    for (const bool serving : {true, false}) {
        const Stall stall = measure(serving);
        std::printf("  %-36s largest stall %5lld ms, write %5lld ms, %s\n",
                    serving ? "monitor (ServingBaselineWrite)" : "plain write (writeBaseline)",
                    static_cast<long long>(stall.largestMs), static_cast<long long>(stall.writeMs),
                    stall.stored ? "stored" : "not stored");
        std::fflush(stdout);
        if (serving)
            benchsupport::printFigure(QStringLiteral("largest stall of the monitor's baseline write during a 5 s lock"),
                                      QStringLiteral("%1 ms").arg(stall.largestMs), QStringLiteral("< 100 ms"),
                                      stall.largestMs < 100 && stall.stored);
    }
    std::printf("goal: the monitor's largest stall under 100 ms\n");
    return 0;
}
