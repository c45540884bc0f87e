#pragma once

#include "store/ServerRecord.h"
#include "store/ServerTable.h"
#include "store/StoreError.h"
#include "store/StoreFile.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace quorrin::store {

// An updatable, shared view of all records of the table Server with a current position.
//
// The cursor keeps the records that existed at its last Refresh, in the store's own order (the
// order in which records were added), and yields them in that order every time it is iterated.
// Lookups by Domain ask the table itself, so a record removed by another cursor or another program
// is never found, and one added elsewhere is. Every failure is a StoreError; 3021 means "no
// current record", 3022 "another record already has this Domain". Domain comparison is exact
// (letter case counts), in lookups and in the uniqueness rule.
//
// A change stored through one cursor shows at once through every other cursor of this process
// over the same file; records added or removed elsewhere show after the next Refresh.
//
// A view over two parts: the file with its checks (StoreFile) and the table's SQL (ServerTable);
// the cursor itself keeps the rows, the position and the pending record. EOF is a macro of the C
// library, so the end test is called AtEOF().
class ServerCursor {
public:
    // How long one step waits for a lock that another program holds before it fails.
    static constexpr int kDefaultBusyWaitMs = 2000;
    // Sets that wait, for this cursor's steps from now on.
    void setBusyWait(int milliseconds);
    int busyWait() const { return m_busyWaitMs; }
    explicit ServerCursor(QString fileName = QString::fromLatin1(kDefaultStoreFile));
    ~ServerCursor();
    ServerCursor(const ServerCursor&) = delete;
    ServerCursor& operator=(const ServerCursor&) = delete;

    // Opens the file shared and writable and reads the records. The file and its table must
    // exist: a missing file, a file that is no SQLite database, a file of the old Jet engine and a
    // file without the table each fail with their own number and a message naming the file.
    void open();
    // Opens the file read-only and reads the records, with the same checks as open(). Nothing is
    // ever created or written through such a cursor: a write fails with SQLite's read-only
    // number. A reader waits for another program's brief write lock as long as open() does. The
    // cursor stays read-only: open() and openOrRefresh() reopen it read-only.
    void openReadOnly();
    // Opens the file shared and writable, with the same checks as open(), for lookups by Domain
    // and the changes they lead to: such a cursor keeps no rows but the one its last FindFirst
    // found (or an AddNew added), so it is not walked. open(), Refresh() and openOrRefresh()
    // keep it so.
    void openForLookups();
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }

    // Rebuilds the cursor in place from the table as it is now; the cursor then stands on the
    // first record (or at the end of an empty table). A pending change is discarded.
    void Refresh();
    // Opens the store when the cursor is closed, else refreshes it.
    void openOrRefresh();

    void MoveFirst();  // 3021 on an empty table
    void MoveNext();   // past the last record the cursor is at its end; 3021 when already there
    void MoveLast();   // 3021 on an empty table
    bool AtEOF() const;
    // How many records the cursor holds.
    int recordCount() const { return int(m_rows.size()); }

    // Field reads of the current record, or of the pending record while one is being added or
    // changed. An absent field reads as empty. 3021 without a current record.
    QString text(Field field) const;
    // ServerPassword and RAID_Status as the bytes they are stored as; other fields as UTF-8.
    QByteArray bytes(Field field) const;
    ServerRecord record() const;

    // A bookmark of the current record: it names that record for recordAt() while the cursor
    // stands elsewhere, until the next Refresh. 3021 without a current record.
    qint64 bookmark() const;
    // The bookmarked record as this cursor shows it now, with what was stored through any cursor
    // of this process since. 3021 when the cursor holds no such record (it was refreshed).
    ServerRecord recordAt(qint64 bookmark) const;

    // Stands on the first record whose Domain equals the given text, handed to the engine as a
    // value. Returns false when no record has it; the cursor then has no current record, so
    // that no other record can be read, changed or removed in its place.
    bool FindFirst(const QString& domain);
    bool noMatch() const { return m_noMatch; }

    void AddNew();  // begins a new, empty pending record
    void Edit();    // begins changing the current record (3021 without one)
    void write(Field field, const QString& value);
    // ServerPassword and RAID_Status keep the bytes unchanged; other fields take them as UTF-8.
    void write(Field field, const QByteArray& value);
    void Update();        // stores the pending record; 3022 on a duplicate Domain (it stays pending)
    void CancelUpdate();  // abandons the pending record
    bool isPending() const { return m_mode != Mode::None; }
    void Delete();  // removes the current record from the table

    // Closes every cursor's connection to its file; used when the program ends at once.
    static void closeAll();

private:
    using Row = StoredRow;
    enum class Mode { None, Adding, Editing };

    void requireOpen() const { m_file.requireOpen(); }
    const ServerRecord& current() const;
    void load();
    void showStored(qint64 rowid, const ServerRecord& record);

    int m_busyWaitMs = kDefaultBusyWaitMs;
    StoreFile m_file;
    ServerTable m_table{m_file};
    std::vector<Row> m_rows;
    std::size_t m_position = 0;  // m_rows.size() means past the end
    bool m_onDeleted = false;    // the current record was deleted: no current record until a move
    bool m_noMatch = false;      // the last FindFirst found nothing: no current record
    Mode m_mode = Mode::None;
    ServerRecord m_pending;
    qint64 m_pendingRowid = 0;
    bool m_readOnly = false;
    bool m_lookupsOnly = false;
};

}  // namespace quorrin::store
