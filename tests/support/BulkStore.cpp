/*
 * Adds rows to the Server table of an existing store directly through SQLite. One prepared insert
 * runs once for each index, with the values that the callback returns for it, inside a single
 * transaction. The first failing step ends the loop, and COMMIT is reached only if all steps
 * before it succeeded.
 */
#include "support/BulkStore.h"

#include <QFile>

#include <sqlite3.h>

namespace quorrin::testsupport {
namespace {

void bindText(sqlite3_stmt* statement, int index, const QByteArray& value)
{
    // An empty value is stored as NULL, not as an empty text.
    if (value.isEmpty())
        sqlite3_bind_null(statement, index);
    else
        sqlite3_bind_text(statement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool fillStore(const QString& storeFile, int records, const std::function<BulkServer(int index)>& serverAt)
{
    sqlite3* db = nullptr;
    // Without the create flag a missing store is an error. SQLite may hand out a connection even
    // when opening fails, so it is closed there too.
    if (sqlite3_open_v2(QFile::encodeName(storeFile).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db,
                              "INSERT INTO Server (Domain, ServerHost, SSHPort, ServerPassword, RAID_Status) "
                              "VALUES (?1, ?2, ?3, ?4, ?5)",
                              -1, &insert, nullptr)
            == SQLITE_OK;
    for (int i = 0; ok && i < records; ++i) {
        const BulkServer server = serverAt(i);
        bindText(insert, 1, server.domain);
        bindText(insert, 2, server.host);
        bindText(insert, 3, server.port);
        sqlite3_bind_blob(insert, 4, server.password.constData(), int(server.password.size()), SQLITE_TRANSIENT);
        bindText(insert, 5, server.raidStatus);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A statement must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace quorrin::testsupport
