#pragma once

// The memory of the servers' states that outlives the program: what each aspect of each server
// is and since when, each server's last uptime, every change and every check cycle, kept in the
// history file for a number of days. The monitor tells it what each probe saw; it tells back what
// changed, since when a state holds and each server's last uptime.
//
// What is seen is remembered at once; it reaches the file when a cycle ends (flush). A write that
// fails (a full disk, a file locked by another program) is said once through the report function
// and tried again with the next flush, on a fresh connection; nothing of it stops or holds the
// checks. What waits for the file is kept for a day of cycles (and at most kPendingLimit rows);
// past that the oldest rows go, which is said once. Without a file (an empty path, or one that
// cannot be opened or is refused) the memory lives as long as the program.
//
// A file that opens only after the run has begun keeps what it holds: the run's observations
// are merged after it in order, so that a state the file holds already is no second "first
// checked" and keeps its "since", a different one is a change from the file's, and a reboot
// between the runs is recorded (aspect uptime, running to rebooted, as the alerts record it).

#include "history/HistoryFile.h"
#include "history/HistoryRecords.h"
#include "history/Reboot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorrin::history {

// What one probe saw of one aspect of a server.
struct Seen {
    QString state;
    bool bad = false;
    QString reason;
    QString detail = QString();
};

class History {
public:
    static constexpr int kDefaultDays = 90;
    // Rows kept for the file while it cannot be written; the oldest go first beyond this, and
    // beyond a day of cycles.
    static constexpr qsizetype kPendingLimit = 100000;
    static constexpr qint64 kPendingSpanMs = 24LL * 3600 * 1000;

    using Report = std::function<void(const QString& line)>;

    struct Options {
        QString file;  // empty: no file
        int days = kDefaultDays;
        Report report;
    };

    explicit History(Options options);
    ~History();  // writes what is still pending
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Remembers what a probe saw. A change is recorded when the state differs from the last one
    // (for a bad state, also when its detail differs), and the first time an aspect of a server is
    // seen; it is returned too.
    std::optional<Change> observe(const QString& domain, const QString& aspect, const Seen& seen,
                                  const QDateTime& time);
    // Records an event that holds no state (a reboot): a change from the old state to the new one
    // with the reason.
    void recordEvent(const Change& change);
    // Remembers a server's uptime (whether it rebooted is the alerts' reboot rule).
    void noteUptime(const QString& domain, double seconds, const QDateTime& probed);
    // The last uptime remembered of a server, from this run or from the file.
    std::optional<UptimeMark> lastUptime(const QString& domain) const;
    // Since when the aspect of the server is in its state; empty when it was never seen.
    std::optional<QDateTime> since(const QString& domain, const QString& aspect) const;
    std::optional<AspectState> state(const QString& domain, const QString& aspect) const;

    // A check cycle has ended: it is recorded and everything pending is written.
    void recordCycle(const QDateTime& started, const QDateTime& ended);
    // Writes what is pending; false when it could not (said once).
    bool flush();

    // Everything kept, the cycles that ended after a time included, with what waits for the file.
    Extract read(const QDateTime& cyclesAfter);

    bool hasFile() const { return m_file.isOpen(); }
    int days() const { return m_days; }
    // The last failure of the file, empty while it works.
    QString problem() const { return m_problem; }

private:
    void openFile();
    void mergeIntoLoaded(const QList<AspectState>& states, const QList<UptimeMark>& uptimes);
    void fail(const QString& message);
    void removeOld();
    void limitPending();

    QString m_path;
    int m_days;
    Report m_report;
    HistoryFile m_file;
    bool m_said = false;
    bool m_droppedSaid = false;
    bool m_loaded = false;  // the file's states and uptimes were read in this run
    // The first state of each aspect and the first uptime of each server seen before the file
    // was read: what the merge compares with the file's.
    QHash<QString, AspectState> m_firstStates;
    QHash<QString, UptimeMark> m_firstUptimes;
    QString m_problem;
    QDateTime m_removedAt;
    QHash<QString, AspectState> m_states;
    QHash<QString, UptimeMark> m_uptimes;
    Batch m_pending;
    QHash<QString, qsizetype> m_pendingState;   // key -> index in m_pending.states
    QHash<QString, qsizetype> m_pendingUptime;  // domain -> index in m_pending.uptimes
};

}  // namespace quorrin::history
