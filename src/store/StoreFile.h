#pragma once

#include "store/StoreError.h"

#include <QString>

struct sqlite3;

namespace quorrin::store {

// The store's file, by its bare name, in the working directory.
inline constexpr const char* kDefaultStoreFile = "Servers.mdb";

// The file as the path names it in messages: absolute, in the system's separators.
QString storeDisplayName(const QString& fileName);

// One connection to a store file, and the checks that come before SQLite reads anything of it:
// the file and its journals must be regular files (a named pipe there would hang the read), the
// file an SQLite database (a file of the Jet engine is told apart) with the table Server. Every
// failure is a StoreError with the numbers of StoreError.h.
class StoreFile {
public:
    explicit StoreFile(QString fileName) : m_fileName(std::move(fileName)) { }
    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // Opens the file shared, writable or read-only, after the checks; it waits busyWaitMs for a
    // lock that another program holds.
    void open(bool readOnly, int busyWaitMs);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* db() const { return m_db; }
    QString fileName() const { return m_fileName; }
    // The file with every link resolved, so that two names of one file are known as one.
    QString canonicalFile() const { return m_canonicalFile; }
    void setBusyWait(int milliseconds);
    // Gives back the memory of the pages the engine keeps cached; they are read again from the
    // file when they are needed.
    void releaseCache() const;

    // 21 when the file is not open.
    void requireOpen() const;
    // Throws the failure of an SQLite step: SQLite's extended number (26 for a file that is no
    // SQLite database) and a message that says what failed on which file.
    [[noreturn]] void fail(int sqliteCode, const QString& what) const;

    // Closes every connection of this process to its file; used when the program ends at once.
    static void closeAll();

private:
    QString m_fileName;
    QString m_canonicalFile;
    sqlite3* m_db = nullptr;
};

// Creates an empty store with the table Server, mode 0600 whatever the umask. Refuses, with
// StoreError, to touch a file that already exists (a symbolic link included).
void createStore(const QString& fileName);

}  // namespace quorrin::store
