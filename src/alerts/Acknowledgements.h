#pragma once

// Acknowledging a known fault: the administrator says that a server's aspect in a bad state (its
// status, RAID, backup or health) is known, with a comment. While the acknowledgement holds, the
// alerts hold back every change of that aspect (no alert command, notification or summary at
// start repeats it) and the grid and the tray show the fault as acknowledged. Any change of the
// aspect's state ends it: another state, or the same state with something else at fault (for the
// RAID another health of any array, never a rebuild's progress; for the health another set of
// findings); the change is then alerted as usual. A server that is no longer stored ends its
// acknowledgements too.
//
// The acknowledgements are one of the observations' sinks, before the alerts (ObservationFanOut),
// so that an end is known before the alerts judge the same observation. They are kept in the
// history file, in a table of their own, and hold across restarts: after a start the first
// observation of an acknowledged aspect either matches what was acknowledged or ends it. Without
// a usable history file they hold for the program's run, which memoryNoticeOnce says once.

#include "alerts/AlertTracker.h"
#include "alerts/DesktopNotifier.h"
#include "alerts/ObservationSink.h"
#include "history/AcknowledgementTable.h"
#include "history/History.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quorrin::alerts {

// The aspects that can be acknowledged, in the grid's order: those that hold a state.
inline constexpr Aspect kAcknowledgeableAspects[] = {Aspect::Status, Aspect::Raid, Aspect::Backup, Aspect::Health};

// A state with what is at fault, as an acknowledgement remembers it: "degraded: md0 degraded",
// "offline".
QString stateFingerprint(const AspectObservation& seen);

// An aspect of a server that is in a bad state now, and can be acknowledged.
struct KnownFault {
    Aspect aspect = Aspect::Status;
    State state = State::Offline;
    QString fingerprint;
    QString reason;  // the last observation's
};

class Acknowledgements : public ObservationSink {
public:
    struct Options {
        QString file = QString();  // the history file; empty: none, the acknowledgements hold for the run
        int days = history::History::kDefaultDays;  // how long an ended acknowledgement stays in the file
        Report report;                              // a write that fails, said once until one succeeds again
        // An acknowledgement of the server began or ended (the grid and the tray show it).
        std::function<void(const QString& domain)> changed = {};
    };

    explicit Acknowledgements(Options options);

    // Remembers the states seen and ends each acknowledgement whose aspect's state changed.
    void observe(const ServerObservation& observation) override;
    void cycleEnded(const QDateTime&, const QDateTime&) override { }
    // Writes what could not be written before.
    void observationsComplete() override { store(); }

    // The server's aspects that are bad now and not acknowledged, in the grid's order.
    QList<KnownFault> faults(const QString& domain) const;
    // Acknowledges a fault that faults() gave; false when its aspect is no longer in that state
    // (a probe saw it change meanwhile) or is acknowledged already.
    bool acknowledge(const QString& domain, const KnownFault& fault, const QString& comment,
                     const QDateTime& time = QDateTime::currentDateTime());
    // The comment of the acknowledgement that holds for the aspect; none when none holds.
    std::optional<QString> comment(const QString& domain, Aspect aspect) const;
    // A change that an acknowledgement holds back from the alerts.
    bool holdsBack(const AlertChange& change) const;
    // Servers no longer stored: their acknowledgements end, and what was seen of them goes.
    void forgetAllBut(const QSet<QString>& domains, const QDateTime& time = QDateTime::currentDateTime());

    // Every acknowledgement known, those that hold and those that ended (within the days kept),
    // oldest first: the History window's entries.
    QList<history::Acknowledgement> all() const;
    // Whether they are kept in the history file; otherwise they hold for the program's run.
    bool kept() const { return m_table.isOpen(); }
    // The first time it is asked without a usable history file: the sentence that says the
    // acknowledgements hold for the program's run only, and why; empty after that and with a
    // file.
    QString memoryNoticeOnce();

private:
    struct Entry {
        history::Acknowledgement acknowledgement;
        bool endStored = false;
    };
    struct Seen {
        State state;
        QString fingerprint;
        QString reason;
    };
    void end(const QString& stateKey, const QDateTime& time, const QString& reason);
    void store();

    Options m_options;
    history::AcknowledgementTable m_table;
    QString m_problem;  // why there is no file
    bool m_noticeSaid = false;
    bool m_failureSaid = false;
    QHash<QString, Seen> m_seen;
    QList<Entry> m_entries;             // oldest first
    QHash<QString, qsizetype> m_holds;  // key -> index in m_entries of the one that holds
};

}  // namespace quorrin::alerts
