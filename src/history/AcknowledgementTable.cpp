/*
 * Stores acknowledgements in a table of the history file and turns them into history entries. open
 * makes the table and must succeed before the rest; load and add supply the row id by which end
 * later finds its row. A NULL in the ended column marks an acknowledgement that still holds.
 * Failures come back as text built from the connection's last error.
 */
#include "history/AcknowledgementTable.h"

#include "files/Statement.h"
#include "history/HistoryLog.h"

#include <QDir>

#include <sqlite3.h>

namespace quorrin::history {

namespace {

// Runs at each open, so both statements do nothing when their object exists. Only ended may be
// NULL. The index on it serves the clean-up and the selection in load.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS acknowledgement("
                                " time INTEGER NOT NULL, domain TEXT NOT NULL, aspect TEXT NOT NULL,"
                                " state TEXT NOT NULL, fingerprint TEXT NOT NULL, comment TEXT NOT NULL,"
                                " ended INTEGER, end_reason TEXT NOT NULL);"
                                "CREATE INDEX IF NOT EXISTS acknowledgement_ended ON acknowledgement(ended);";

using files::Statement;

}  // namespace

// Gives one entry for each acknowledgement and a second right after it when it has ended: two
// acknowledgements, one of them ended, give three entries. The result follows the order of the
// input and is not sorted by time.
QList<Change> acknowledgementEntries(const QList<Acknowledgement>& acknowledgements)
{
    const QString acknowledged = QStringLiteral("acknowledged");
    QList<Change> entries;
    for (const Acknowledgement& made : acknowledgements) {
        const QString said = made.comment.isEmpty() ? QStringLiteral("acknowledged without a comment")
                                                    : QStringLiteral("acknowledged: ") + made.comment;
        entries.append(Change{made.time, made.domain, made.aspect, made.state, true, acknowledged, true, said});
        if (!made.holds())
            entries.append(Change{made.ended, made.domain, made.aspect, acknowledged, true, QStringLiteral("ended"),
                                  false, made.endReason});
    }
    return entries;
}

std::optional<QString> AcknowledgementTable::failure(const char* what) const
{
    // Call this straight after the failing step, because a later call on the same connection
    // replaces SQLite's message.
    sqlite3* db = m_file.connection();
    return QStringLiteral("The acknowledgements in the history file %1 cannot be %2: %3")
        .arg(QDir::toNativeSeparators(m_file.path()), QLatin1String(what),
             db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("it is not open"));
}

std::optional<QString> AcknowledgementTable::open(const QString& path)
{
    if (std::optional<QString> problem = m_file.open(path))
        return problem;
    if (sqlite3_exec(m_file.connection(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The message is built before the file is closed, since it needs the connection.
        std::optional<QString> problem = failure("kept");
        m_file.close();
        return problem;
    }
    return std::nullopt;
}

std::optional<QString> AcknowledgementTable::load(const QDateTime& endedAfter, QList<Acknowledgement>& acknowledgements)
{
    sqlite3* db = m_file.connection();
    if (!db)
        return failure("read");
    {
        // The inner block finalizes this statement before the rows are read. A failed removal is
        // only logged, because the query below leaves the same rows out. Both treat the limit
        // alike: a row that ended exactly at endedAfter is kept and loaded.
        Statement old(db, "DELETE FROM acknowledgement WHERE ended IS NOT NULL AND ended < ?");
        if (old.prepared()) {
            old.bind(1, endedAfter);
            if (!old.run())
                qCDebug(lcHistory) << "old acknowledgements not removed:" << sqlite3_errmsg(db);
        }
    }
    // The rowid settles the order of acknowledgements made in the same millisecond.
    Statement rows(db,
                   "SELECT rowid, time, domain, aspect, state, fingerprint, comment, ended, end_reason "
                   "FROM acknowledgement WHERE ended IS NULL OR ended >= ? ORDER BY time, rowid");
    if (!rows.prepared())
        return failure("read");
    rows.bind(1, endedAfter);
    int rc = SQLITE_ROW;
    while ((rc = rows.step()) == SQLITE_ROW) {
        Acknowledgement row{rows.number(0), rows.time(1), rows.text(2), rows.text(3),
                            rows.text(4),   rows.text(5), rows.text(6)};
        // A NULL read as a number is 0, which would become a time in 1970, so the column type is
        // tested first and the end stays unset.
        if (sqlite3_column_type(rows.get(), 7) != SQLITE_NULL) {
            row.ended = rows.time(7);
            row.endReason = rows.text(8);
        }
        // Rows are added to what the caller's list already holds, and those read before a failure
        // stay in it.
        acknowledgements.append(row);
    }
    if (rc != SQLITE_DONE)
        return failure("read");
    return std::nullopt;
}

std::optional<QString> AcknowledgementTable::add(Acknowledgement& acknowledgement)
{
    sqlite3* db = m_file.connection();
    if (!db)
        return failure("written");
    Statement insert(db,
                     "INSERT INTO acknowledgement(time, domain, aspect, state, fingerprint, comment, ended, "
                     "end_reason) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.prepared())
        return failure("written");
    insert.bind(1, acknowledgement.time);
    insert.bind(2, acknowledgement.domain);
    insert.bind(3, acknowledgement.aspect);
    insert.bind(4, acknowledgement.state);
    insert.bind(5, acknowledgement.fingerprint);
    insert.bind(6, acknowledgement.comment);
    // The end is written as NULL while the acknowledgement holds, because load and its clean-up
    // tell the two kinds apart by that.
    if (acknowledgement.holds())
        sqlite3_bind_null(insert.get(), 7);
    else
        insert.bind(7, acknowledgement.ended);
    // An empty reason is bound as an empty text, not NULL, which the NOT NULL column would refuse.
    insert.bind(8, acknowledgement.endReason);
    if (!insert.run())
        return failure("written");
    // Read before another insert on this connection can change it. The caller's object needs this
    // id for end().
    acknowledgement.id = sqlite3_last_insert_rowid(db);
    qCDebug(lcHistory) << "acknowledgement stored:" << acknowledgement.domain << acknowledgement.aspect;
    return std::nullopt;
}

std::optional<QString> AcknowledgementTable::end(const Acknowledgement& acknowledgement)
{
    sqlite3* db = m_file.connection();
    if (!db)
        return failure("written");
    // The caller sets the end time and reason beforehand, and the id must come from add or load.
    // An id that matches no row changes nothing and still counts as done.
    Statement update(db, "UPDATE acknowledgement SET ended = ?, end_reason = ? WHERE rowid = ?");
    if (!update.prepared())
        return failure("written");
    update.bind(1, acknowledgement.ended);
    update.bind(2, acknowledgement.endReason);
    update.bind(3, acknowledgement.id);
    if (!update.run())
        return failure("written");
    qCDebug(lcHistory) << "acknowledgement ended:" << acknowledgement.domain << acknowledgement.aspect;
    return std::nullopt;
}

}  // namespace quorrin::history
