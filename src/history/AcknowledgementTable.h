#pragma once

// The acknowledgements of known faults in the history file: a table of their own beside the
// changes and cycles, on a connection of their own to the same file (so the history's batches
// and retries never wait for them, nor they for those). Each row is one acknowledgement: when it
// was made, of which aspect of which server, the state it acknowledged with that state's
// fingerprint (what is at fault), the administrator's comment, and, once it has ended, when and
// why. An ended row stays for the history's days, for the History window's list.

#include "history/HistoryFile.h"
#include "history/HistoryRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace quorrin::history {

struct Acknowledgement {
    qint64 id = 0;  // its row in the file; 0 while it is not stored
    QDateTime time;
    QString domain;
    QString aspect;                 // "status", "raid", "backup" or "health"
    QString state;                  // the state acknowledged, "degraded"
    QString fingerprint;            // that state with what is at fault, "degraded: md0 degraded"
    QString comment;                // may be empty
    QDateTime ended = QDateTime();  // invalid while it holds
    QString endReason = QString();  // why it ended, "the state changed to matches: ..."

    bool holds() const { return !ended.isValid(); }
};

// The acknowledgements as entries of the list of changes, each of its own: "raid: degraded →
// acknowledged" with the comment as its reason, and once it has ended "raid: acknowledged →
// ended" with why. The entries are in the order given, an end after its beginning.
QList<Change> acknowledgementEntries(const QList<Acknowledgement>& acknowledgements);

class AcknowledgementTable {
public:
    // Opens the history file as HistoryFile does (made when missing, refused when it is not this
    // user's own) and makes the table when it is missing; why it cannot be used, or nothing.
    std::optional<QString> open(const QString& path);
    bool isOpen() const { return m_file.isOpen(); }
    void close() { m_file.close(); }

    // The acknowledgements that hold and those that ended after a time, oldest first; those that
    // ended before it are removed first (a failure to remove them is no failure to read).
    std::optional<QString> load(const QDateTime& endedAfter, QList<Acknowledgement>& acknowledgements);
    // Stores a new acknowledgement (with its end, when it has one) and gives it its id.
    std::optional<QString> add(Acknowledgement& acknowledgement);
    // Stores the end of a stored acknowledgement.
    std::optional<QString> end(const Acknowledgement& acknowledgement);

private:
    std::optional<QString> failure(const char* what) const;

    HistoryFile m_file;
};

}  // namespace quorrin::history
