#pragma once

// What the desktop notifications keep in the history file: the id that the notification service
// gave the last notification of each server and aspect (and of the start's summary), so that the
// next one replaces it, after a restart too; and the states the file held when the run began,
// which tell a fault already known from one that is new. A table of its own in the history file,
// written through a connection of its own; without a usable file the ids hold for the run.

#include "history/HistoryFile.h"
#include "history/HistoryRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace quorrin::history {

class NotificationMemory {
public:
    // The aspect under which the start's summary is kept (with an empty domain).
    static const QString kStartAspect;

    // file empty: the ids live as long as the object.
    explicit NotificationMemory(QString file);
    NotificationMemory(const NotificationMemory&) = delete;
    NotificationMemory& operator=(const NotificationMemory&) = delete;

    // The id of the last notification of the server's aspect; 0 when there is none.
    uint id(const QString& domain, const QString& aspect) const;
    // Remembers the id (0 forgets it) and writes it to the file; what cannot be written now is
    // tried again with the next id remembered.
    void remember(const QString& domain, const QString& aspect, uint id);
    // The current states the file held when it was first read in this run (none without it).
    const QList<AspectState>& statesAtStart() const { return m_statesAtStart; }

private:
    bool openFile();
    bool writeUnwritten();

    QString m_path;
    HistoryFile m_file;
    bool m_loaded = false;
    QHash<QString, uint> m_ids;                           // key -> id
    QHash<QString, std::pair<QString, QString>> m_names;  // key -> domain and aspect
    QSet<QString> m_unwritten;
    QList<AspectState> m_statesAtStart;
};

}  // namespace quorrin::history
