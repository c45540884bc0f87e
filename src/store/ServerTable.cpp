#include "store/ServerTable.h"

#include "files/Statement.h"

#include <sqlite3.h>

#include <algorithm>

namespace quorrin::store {
namespace {

using files::Statement;

constexpr const char* kSelectColumns =
    "SELECT rowid, Domain, ServerHost, SSHPort, ServerPassword, RAID_Status FROM Server";

StoredRow readRow(const Statement& row)
{
    StoredRow result;
    result.rowid = row.number(0);
    result.record.domain = row.text(1);
    result.record.serverHost = row.text(2);
    result.record.sshPort = row.text(3);
    result.record.serverPassword = row.blob(4);
    // Only the bytes: the cursor makes the text when it hands a record out, so that the rows it
    // keeps do not hold the RAID status twice.
    result.record.raidStatusBytes = row.rawText(5);
    return result;
}

// The record's fields as ?1 to ?5; an empty field other than the Domain is stored as NULL.
void bindRecord(Statement& statement, const ServerRecord& record)
{
    statement.bind(1, record.domain);
    statement.bindOrNull(2, record.serverHost);
    statement.bindOrNull(3, record.sshPort);
    statement.bindBlobOrNull(4, record.serverPassword);
    statement.bindRawTextOrNull(5, record.raidStatusBytes);
}

StoreError duplicateDomain(const QString& domain)
{
    return StoreError(StoreErrorNumber::DuplicateKey,
                      QStringLiteral("Another server already has the domain '%1'.").arg(domain));
}

// An insert or an update of the record, prepared and bound.
void prepareStore(const StoreFile& file, Statement& store, const ServerRecord& record)
{
    if (store.prepareResult() != SQLITE_OK)
        file.fail(store.prepareResult(), QStringLiteral("Storing a server"));
    bindRecord(store, record);
}

// Runs it; a constraint on the Domain is 3022. Returns whether a row changed.
bool runStore(const StoreFile& file, Statement& store, const ServerRecord& record)
{
    const int step = store.step();
    if (step != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(file.db());
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw duplicateDomain(record.domain);
        file.fail(step, QStringLiteral("Storing a server"));
    }
    return sqlite3_changes(file.db()) > 0;
}

}  // namespace

std::vector<StoredRow> ServerTable::list() const
{
    m_file.requireOpen();
    std::vector<StoredRow> rows;
    // Counted first, so that the rows are made once at their size: a vector grown by doubling
    // keeps up to half its size unused, for as long as the cursor lives.
    Statement count(m_file.db(), "SELECT count(*) FROM Server");
    if (count.prepareResult() == SQLITE_OK && count.step() == SQLITE_ROW)
        rows.reserve(std::size_t(std::max<qint64>(0, count.number(0))));
    const QByteArray sql = QByteArray(kSelectColumns) + " ORDER BY rowid";
    Statement select(m_file.db(), sql.constData());
    if (select.prepareResult() != SQLITE_OK)
        m_file.fail(select.prepareResult(), QStringLiteral("Reading the servers"));
    int step;
    while ((step = select.step()) == SQLITE_ROW)
        rows.push_back(readRow(select));
    if (step != SQLITE_DONE)
        m_file.fail(step, QStringLiteral("Reading the servers"));
    return rows;
}

std::optional<StoredRow> ServerTable::find(const QString& domain) const
{
    m_file.requireOpen();
    const QByteArray sql = QByteArray(kSelectColumns) + " WHERE Domain = ?1 ORDER BY rowid LIMIT 1";
    Statement find(m_file.db(), sql.constData());
    if (find.prepareResult() != SQLITE_OK)
        m_file.fail(find.prepareResult(), QStringLiteral("Finding a server"));
    find.bind(1, domain);
    const int step = find.step();
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        m_file.fail(step, QStringLiteral("Finding a server"));
    if (step == SQLITE_DONE)
        return std::nullopt;
    return readRow(find);
}

// A store made by another program may lack the UNIQUE constraint on Domain: the statements
// themselves refuse a domain that another record has, in the same step as the write.
qint64 ServerTable::insert(const ServerRecord& record) const
{
    m_file.requireOpen();
    sqlite3* db = m_file.db();
    Statement store(db,
                    "INSERT INTO Server (Domain, ServerHost, SSHPort, ServerPassword, RAID_Status) "
                    "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM Server WHERE Domain = ?1)");
    prepareStore(m_file, store, record);
    if (!runStore(m_file, store, record))
        throw duplicateDomain(record.domain);
    return sqlite3_last_insert_rowid(db);
}

void ServerTable::update(qint64 rowid, const ServerRecord& record) const
{
    m_file.requireOpen();
    sqlite3* db = m_file.db();
    Statement store(db,
                    "UPDATE Server SET Domain = ?1, ServerHost = ?2, SSHPort = ?3, "
                    "ServerPassword = ?4, RAID_Status = ?5 WHERE rowid = ?6 "
                    "AND NOT EXISTS (SELECT 1 FROM Server WHERE Domain = ?1 AND rowid <> ?6)");
    prepareStore(m_file, store, record);
    store.bind(6, rowid);
    if (!runStore(m_file, store, record)) {
        if (domainTakenElsewhere(record.domain, rowid))
            throw duplicateDomain(record.domain);
        throw StoreError(StoreErrorNumber::RecordDeleted,
                         QStringLiteral("The server '%1' was removed from the server store '%2' meanwhile.")
                             .arg(record.domain, storeDisplayName(m_file.fileName())));
    }
}

bool ServerTable::remove(qint64 rowid) const
{
    m_file.requireOpen();
    Statement remove(m_file.db(), "DELETE FROM Server WHERE rowid = ?1");
    if (remove.prepareResult() != SQLITE_OK)
        m_file.fail(remove.prepareResult(), QStringLiteral("Removing a server"));
    remove.bind(1, rowid);
    const int step = remove.step();
    if (step != SQLITE_DONE)
        m_file.fail(step, QStringLiteral("Removing a server"));
    return sqlite3_changes(m_file.db()) > 0;
}

bool ServerTable::domainTakenElsewhere(const QString& domain, qint64 rowid) const
{
    Statement taken(m_file.db(), "SELECT 1 FROM Server WHERE Domain = ?1 AND rowid <> ?2");
    if (taken.prepareResult() != SQLITE_OK)
        m_file.fail(taken.prepareResult(), QStringLiteral("Storing a server"));
    taken.bind(1, domain);
    taken.bind(2, rowid);
    const int step = taken.step();
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        m_file.fail(step, QStringLiteral("Storing a server"));
    return step == SQLITE_ROW;
}

}  // namespace quorrin::store
