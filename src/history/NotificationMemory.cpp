/*
 * Keeps notification ids by server and aspect in memory and mirrors them to a table in the history
 * file. Lookups read memory alone; a remembered id goes into memory first, is marked as unwritten,
 * and then the marked ids are written if the file opens. A failed write closes the connection and
 * leaves the marks, so the next remembered id opens the file again and retries them. What the file
 * held is merged into memory once per object.
 */
#include "history/NotificationMemory.h"

#include "files/Statement.h"
#include "history/HistoryLog.h"

#include <climits>
#include <sqlite3.h>
#include <utility>

namespace quorrin::history {

namespace {

// One row for each pair of domain and aspect: this key is what lets the INSERT OR REPLACE below
// overwrite an old id.
constexpr const char* kTable = "CREATE TABLE IF NOT EXISTS notification_id("
                               " domain TEXT NOT NULL, aspect TEXT NOT NULL, id INTEGER NOT NULL,"
                               " PRIMARY KEY(domain, aspect)) WITHOUT ROWID";

using files::Statement;

QString lastError(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("not open");
}

}  // namespace

const QString NotificationMemory::kStartAspect = QStringLiteral("start");

NotificationMemory::NotificationMemory(QString file) : m_path(std::move(file))
{
    // A failure here does not reach the caller; remember tries the file again.
    openFile();
}

// Opens the file; the first time it opens in the run, its states and ids are read. An id already
// remembered in this run is newer than the file's and stays.
bool NotificationMemory::openFile()
{
    if (m_file.isOpen())
        return true;
    if (m_path.isEmpty())
        return false;
    if (const std::optional<QString> problem = m_file.open(m_path)) {
        // The history says why its file cannot be used; the ids live in memory meanwhile.
        qCDebug(lcHistory) << "notification ids kept in memory:" << *problem;
        return false;
    }
    sqlite3* db = m_file.connection();
    if (sqlite3_exec(db, kTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
        qCDebug(lcHistory) << "notification ids kept in memory:" << lastError(db);
        m_file.close();
        return false;
    }
    // A reopening in the same run stops here, so the states at the start stay those of the first
    // reading.
    if (m_loaded)
        return true;
    QList<AspectState> states;
    QList<UptimeMark> uptimes;
    Statement rows(db, "SELECT domain, aspect, id FROM notification_id");
    if (m_file.load(states, uptimes) || !rows.prepared()) {
        qCDebug(lcHistory) << "notification ids kept in memory:" << lastError(db);
        m_file.close();
        return false;
    }
    int rc = SQLITE_ROW;
    QHash<QString, uint> ids;
    QHash<QString, std::pair<QString, QString>> names;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const qint64 id = rows.number(2);
        // Zero is the mark for no id, and a value above UINT_MAX would be cut by the cast to uint.
        if (id <= 0 || id > qint64(UINT_MAX))
            continue;  // not an id the service can have given
        const QString domain = rows.text(0);
        const QString aspect = rows.text(1);
        ids.insert(aspectKey(domain, aspect), uint(id));
        names.insert(aspectKey(domain, aspect), {domain, aspect});
    }
    // Rows read before a failure are dropped with the local hashes, so the next opening starts the
    // reading over.
    if (rc != SQLITE_DONE) {
        qCDebug(lcHistory) << "notification ids kept in memory:" << lastError(db);
        m_file.close();
        return false;
    }
    m_loaded = true;
    m_statesAtStart = states;
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        // A forgotten id is missing from m_ids but still marked in m_unwritten; without the second
        // test the file's old id would come back.
        if (!m_ids.contains(it.key()) && !m_unwritten.contains(it.key())) {
            m_ids.insert(it.key(), it.value());
            m_names.insert(it.key(), names.value(it.key()));
        }
    }
    return true;
}

uint NotificationMemory::id(const QString& domain, const QString& aspect) const
{
    return m_ids.value(aspectKey(domain, aspect), 0);
}

void NotificationMemory::remember(const QString& domain, const QString& aspect, uint id)
{
    const QString rowKey = aspectKey(domain, aspect);
    if (id == 0)
        m_ids.remove(rowKey);
    else
        m_ids.insert(rowKey, id);
    m_names.insert(rowKey, {domain, aspect});
    // Marked before openFile runs, whose first reading would otherwise bring a just forgotten id
    // back.
    m_unwritten.insert(rowKey);
    if (openFile() && !writeUnwritten()) {
        // A lock held elsewhere or a broken connection: a fresh one with the next id.
        m_file.close();
    }
}

bool NotificationMemory::writeUnwritten()
{
    sqlite3* db = m_file.connection();
    Statement store(db, "INSERT OR REPLACE INTO notification_id(domain, aspect, id) VALUES(?, ?, ?)");
    Statement remove(db, "DELETE FROM notification_id WHERE domain = ? AND aspect = ?");
    if (!store.prepared() || !remove.prepared())
        return false;
    for (auto it = m_unwritten.begin(); it != m_unwritten.end();) {
        const auto& [domain, aspect] = m_names.value(*it);
        const uint id = m_ids.value(*it, 0);
        Statement& statement = id == 0 ? remove : store;
        statement.bind(1, domain);
        statement.bind(2, aspect);
        if (id != 0)
            statement.bind(3, qint64(id));
        if (!statement.run()) {
            qCDebug(lcHistory) << "a notification id cannot be written:" << lastError(db);
            return false;
        }
        // The mark goes once its row is written, so a failure halfway keeps the rest for the next
        // try.
        it = m_unwritten.erase(it);
    }
    return true;
}

}  // namespace quorrin::history
