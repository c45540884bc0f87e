#pragma once

// The history file itself: an SQLite file of its own (never the server store), readable and
// writable by its owner alone, in write-ahead mode so that a reader (the History window of
// another instance) never holds the writer. Every step waits at most kBusyWaitMs for a lock held
// elsewhere and then fails: the monitor's window never waits on it for long.

#include "history/HistoryRecords.h"

#include <QString>
#include <optional>

struct sqlite3;

namespace quorrin::history {

// What one write stores, in one transaction.
struct Batch {
    QList<Change> changes;
    QList<Cycle> cycles;
    QList<AspectState> states;  // the new current states, replacing those of the same aspect
    QList<UptimeMark> uptimes;  // the new last uptimes, replacing those of the same server

    bool isEmpty() const { return changes.isEmpty() && cycles.isEmpty() && states.isEmpty() && uptimes.isEmpty(); }
};

class HistoryFile {
public:
    static constexpr int kBusyWaitMs = 20;

    HistoryFile() = default;
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // Opens the file, making it (mode 0600) and its folder (mode 0700) when they are missing; an
    // existing file that others may read is made its owner's alone. Returns why it cannot be used:
    // among others, a folder or a file (or a write-ahead log) that belongs to another user, a
    // folder that others can write, a file that is no regular file or has other names.
    std::optional<QString> open(const QString& path);
    bool isOpen() const { return m_db != nullptr; }
    // Ends the connection; the next open starts a fresh one.
    void close();
    // The last failure may have left the connection unusable (an input or output error, a file
    // that changed under it), unlike a lock held elsewhere or a full disk, after which the same
    // connection can write again.
    bool lastFailureBrokeConnection() const;
    QString path() const { return m_path; }
    // The connection, for a table that another part keeps in the same file (its own, made with
    // CREATE TABLE IF NOT EXISTS); nullptr while the file is not open.
    sqlite3* connection() const { return m_db; }

    // The current states and the last uptimes.
    std::optional<QString> load(QList<AspectState>& states, QList<UptimeMark>& uptimes);
    // Stores a batch as a whole or not at all.
    std::optional<QString> write(const Batch& batch);
    // Removes the changes and cycles older than a time; the current states stay.
    std::optional<QString> removeBefore(const QDateTime& cutoff);
    // Every change, the current states, and the cycles that ended after a time.
    std::optional<QString> read(const QDateTime& cyclesAfter, Extract& extract);

private:
    std::optional<QString> failure(const char* what) const;
    std::optional<QString> exec(const char* sql);

    sqlite3* m_db = nullptr;
    QString m_path;
    mutable int m_lastCode = 0;  // SQLite's primary result code of the last failure
};

}  // namespace quorrin::history
