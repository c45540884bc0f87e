/*
 * Fills a new history file with regular, made-up data: changes, states and cycles are computed
 * from the day and server numbers, gathered in one batch and written in a single call.
 */
#include "support/HistoryYear.h"

#include "history/HistoryFile.h"

#include <QStringList>

namespace quorrin::benchsupport {

QString historyDomain(int server)
{
    return QStringLiteral("server%1.example.org").arg(server, 3, 10, QLatin1Char('0'));
}

bool writeHistoryYear(const QString& file, const QDateTime& now)
{
    history::HistoryFile history;
    // open() and write() return a problem or nothing, so a value here means failure.
    if (history.open(file))
        return false;
    history::Batch batch;
    const QStringList aspects{QStringLiteral("status"), QStringLiteral("raid"), QStringLiteral("backup")};
    for (int day = kHistoryDays; day > 0; --day) {
        for (int server = 0; server < kHistoryServers; ++server) {
            // On day 365 server 0 gets index 365 % 3 = 2, backup, and server 1 gets 0, status. A
            // given aspect of a server therefore changes every third day.
            const QString& aspect = aspects[(day + server) % 3];
            // Those three days lower day / 3 by one, so an aspect's changes alternate: day 365
            // gives 121, a recovery, and day 362 gives 120, a fault.
            const bool bad = (day / 3) % 2 == 0;
            // The hour is server % 20, so server 25 changes 5 hours in and even day 1 stays before
            // now. Within a day the changes are not in time order.
            batch.changes.append({now.addDays(-day).addSecs(qint64(3600) * (server % 20)), historyDomain(server),
                                  aspect, bad ? QStringLiteral("fine") : QStringLiteral("bad"), !bad,
                                  bad ? QStringLiteral("bad") : QStringLiteral("fine"), bad,
                                  QStringLiteral("a reason of the length of the real ones, more or less")});
        }
    }
    for (const QString& aspect : aspects) {
        for (int server = 0; server < kHistoryServers; ++server)
            batch.states.append(
                {historyDomain(server), aspect, QStringLiteral("fine"), false, QString(), now.addDays(-1)});
    }
    // 525,600 minutes in steps of 5 give 105,120 cycles of 40 seconds, the last starting five
    // minutes before now.
    for (qint64 minutes = qint64(kHistoryDays) * 24 * 60; minutes > 0; minutes -= 5)
        batch.cycles.append({now.addSecs(-60 * minutes), now.addSecs(-60 * minutes + 40)});
    return !history.write(batch);
}

}  // namespace quorrin::benchsupport
