#pragma once

// A lock on a store file held by another program, the sqlite3 shell, as another program that
// shares the store would hold it.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorrin::testsupport {

class StoreLock {
public:
    enum Kind {
        Exclusive,  // BEGIN EXCLUSIVE: neither reads nor writes get through
        Write,      // BEGIN IMMEDIATE: reads go on, writes wait
    };

    StoreLock() = default;
    // Ends the holder (releasing the lock) if it still runs.
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Takes the lock on the file and returns once it is held (true), or when it could not be
    // taken within 4 s (false). The holder releases it by itself after `seconds`.
    bool hold(const QString& storeFile, Kind kind, int seconds);
    // Releases the lock now.
    void release();

private:
    QProcess m_holder;
    QTemporaryDir m_dir;  // for the flag the holder makes once it holds the lock
};

}  // namespace quorrin::testsupport
