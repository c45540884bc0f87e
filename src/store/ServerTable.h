#pragma once

#include "store/ServerRecord.h"
#include "store/StoreFile.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorrin::store {

// A record of the table with its row number, which names it while it exists.
struct StoredRow {
    qint64 rowid = 0;
    ServerRecord record;
};

// The SQL of the table Server over an open store file: every record in the store's order, the
// record of a Domain, and the insert, update and delete of one record. Values are always bound,
// never written into the SQL. Every failure is a StoreError; the numbers a caller answers itself
// are 3022 (another record has the Domain) and 3167 (the record was removed meanwhile).
class ServerTable {
public:
    explicit ServerTable(const StoreFile& file) : m_file(file) { }

    std::vector<StoredRow> list() const;
    // The first record (in the store's order) whose Domain equals the text exactly.
    std::optional<StoredRow> find(const QString& domain) const;
    // Returns the new record's row number; 3022 when another record has its Domain.
    qint64 insert(const ServerRecord& record) const;
    // 3022 when another record has its Domain, 3167 when no record has the row number.
    void update(qint64 rowid, const ServerRecord& record) const;
    // False when no record had the row number (it was removed meanwhile).
    bool remove(qint64 rowid) const;

private:
    bool domainTakenElsewhere(const QString& domain, qint64 rowid) const;

    const StoreFile& m_file;
};

}  // namespace quorrin::store
