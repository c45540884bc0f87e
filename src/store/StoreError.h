#pragma once

#include <QString>
#include <stdexcept>

namespace quorrin::store {

// Failure numbers of the store. The logic gives 3021 and 3022 a meaning of their own;
// every other failure keeps a number of its own and the engine's message. Every number the
// store throws itself has a name here; any other number is an SQLite extended result code.
enum StoreErrorNumber : int {
    NoEditInProgress = 3020,  // a field write or Update without AddNew or Edit
    NoCurrentRecord = 3021,   // no current record
    DuplicateKey = 3022,      // another record already has this Domain
    FileNotFound = 3024,      // the database file does not exist
    TableNotFound = 3078,     // the file holds no table Server
    RecordDeleted = 3167,     // the record was removed since the cursor was last refreshed
    JetDatabase = 3343,       // the file was written by the Microsoft Jet / Access engine
    NotADatabase = 26,        // SQLITE_NOTADB: the file is no SQLite database
    CannotOpen = 14,          // SQLITE_CANTOPEN: the file cannot be opened or created
    NotOpen = 21,             // SQLITE_MISUSE: the cursor's store is not open
    // Any other number is the SQLite extended result code of the failed call.
};

class StoreError : public std::runtime_error {
public:
    StoreError(int number, const QString& message);

    int number() const { return m_number; }
    QString message() const { return m_message; }

private:
    int m_number;
    QString m_message;
};

}  // namespace quorrin::store
