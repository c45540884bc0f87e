#include "history/History.h"

#include "history/HistoryLog.h"

#include <algorithm>
#include <utility>

namespace quorrin::history {

namespace {

constexpr qint64 kRemovalIntervalMs = qint64(3600) * 1000;

}  // namespace

// At least one day is kept: with 0 or less the cutoff would be now or later, and removeOld would
// delete the whole record of changes.
History::History(Options options)
    : m_path(std::move(options.file)), m_days(std::max(1, options.days)), m_report(std::move(options.report))
{
    openFile();
}

// A failure here can still call the report function, so whatever it uses must outlive this object.
History::~History()
{
    flush();
}

void History::fail(const QString& message)
{
    // The latest problem is kept even when it is not reported; m_said holds back further reports
    // until a flush succeeds.
    m_problem = message;
    if (m_said)
        return;
    m_said = true;
    if (m_report)
        m_report(message + QStringLiteral(" The checks go on; the history is kept in memory meanwhile."));
}

// Opens the file and learns what it remembers; a state already seen in this run is newer and
// stays.
void History::openFile()
{
    if (m_path.isEmpty() || m_file.isOpen())
        return;
    if (const std::optional<QString> problem = m_file.open(m_path)) {
        fail(*problem);
        return;
    }
    QList<AspectState> states;
    QList<UptimeMark> uptimes;
    if (const std::optional<QString> problem = m_file.load(states, uptimes)) {
        m_file.close();
        fail(*problem);
        return;
    }
    if (!m_loaded)
        mergeIntoLoaded(states, uptimes);
    m_loaded = true;
    m_firstStates.clear();
    m_firstUptimes.clear();
    for (const AspectState& state : states) {
        const QString stateKey = aspectKey(state.domain, state.aspect);
        if (!m_states.contains(stateKey))
            m_states.insert(stateKey, state);
    }
    for (const UptimeMark& uptime : uptimes) {
        if (!m_uptimes.contains(uptime.domain))
            m_uptimes.insert(uptime.domain, uptime);
    }
    removeOld();
}

// The run began without the file: its first observation of each aspect was recorded as "first
// checked", and its first uptime of each server was compared with nothing. Against what the file
// holds, a first state that the file holds already is no change (and the "since" of the file
// stands while the state has not changed in this run), one that differs changes from the file's,
// and an uptime lower than the file's last one plus the time since tells a reboot.
void History::mergeIntoLoaded(const QList<AspectState>& states, const QList<UptimeMark>& uptimes)
{
    for (const AspectState& held : states) {
        const QString stateKey = aspectKey(held.domain, held.aspect);
        const auto first = m_firstStates.constFind(stateKey);
        if (first == m_firstStates.constEnd())
            continue;
        const auto isFirst = [&](const Change& change) {
            return change.oldState.isEmpty() && change.time == first->since && change.domain == held.domain
                && change.aspect == held.aspect;
        };
        const auto change = std::find_if(m_pending.changes.begin(), m_pending.changes.end(), isFirst);
        const bool same = held.state == first->state && held.bad == first->bad
            && (!first->bad || held.detail == first->detail);
        if (!same) {
            if (change != m_pending.changes.end()) {
                change->oldState = held.state;
                change->oldBad = held.bad;
            }
            continue;
        }
        if (change != m_pending.changes.end())
            m_pending.changes.erase(change);
        AspectState& now = m_states[stateKey];
        if (now.since != first->since || now.state != first->state)
            continue;  // changed again in this run: since that change
        now.since = held.since;
        const auto pending = m_pendingState.constFind(stateKey);
        if (pending != m_pendingState.constEnd())
            m_pending.states[*pending].since = held.since;
    }
    for (const UptimeMark& held : uptimes) {
        const auto first = m_firstUptimes.constFind(held.domain);
        if (first == m_firstUptimes.constEnd() || !held.probed.isValid() || !first->probed.isValid())
            continue;
        const std::optional<QString> rebooted = rebootBetween(held.seconds, held.probed, first->seconds, first->probed);
        if (!rebooted)
            continue;
        // The words the alerts record a reboot with (alerts/HistoryFeed).
        const Change reboot{first->probed,
                            held.domain,
                            QStringLiteral("uptime"),
                            QStringLiteral("running"),
                            false,
                            QStringLiteral("rebooted"),
                            false,
                            *rebooted};
        const auto after = std::upper_bound(
            m_pending.changes.begin(), m_pending.changes.end(), reboot.time,
            [](const QDateTime& time, const Change& change) { return time < change.time; });
        m_pending.changes.insert(after, reboot);
    }
}

void History::removeOld()
{
    const QDateTime now = QDateTime::currentDateTime();
    // An invalid m_removedAt means nothing was removed in this run yet. It is set only after
    // success, so a failed removal is tried again at the next call.
    if (m_removedAt.isValid() && m_removedAt.msecsTo(now) < kRemovalIntervalMs)
        return;
    if (const std::optional<QString> problem = m_file.removeBefore(now.addDays(-m_days))) {
        fail(*problem);
        return;
    }
    m_removedAt = now;
}

std::optional<Change> History::observe(const QString& domain, const QString& aspect, const Seen& seen,
                                       const QDateTime& time)
{
    const QString stateKey = aspectKey(domain, aspect);
    const auto known = m_states.constFind(stateKey);
    std::optional<Change> change;
    if (known == m_states.constEnd()) {
        change = Change{time, domain, aspect, QString(), false, seen.state, seen.bad, seen.reason};
    } else if (known->state != seen.state || (seen.bad && known->detail != seen.detail)) {
        change = Change{time, domain, aspect, known->state, known->bad, seen.state, seen.bad, seen.reason};
    } else {
        return std::nullopt;
    }
    const AspectState now{domain, aspect, seen.state, seen.bad, seen.detail, time};
    if (!m_loaded && !m_path.isEmpty() && known == m_states.constEnd())
        m_firstStates.insert(stateKey, now);
    m_states.insert(stateKey, now);
    m_pending.changes.append(*change);
    const auto pending = m_pendingState.constFind(stateKey);
    if (pending != m_pendingState.constEnd()) {
        m_pending.states[*pending] = now;
    } else {
        m_pendingState.insert(stateKey, m_pending.states.size());
        m_pending.states.append(now);
    }
    limitPending();
    return change;
}

void History::recordEvent(const Change& change)
{
    // m_states is left alone, so an event does not alter what state and since answer.
    m_pending.changes.append(change);
    limitPending();
}

void History::noteUptime(const QString& domain, double seconds, const QDateTime& probed)
{
    const auto last = m_uptimes.constFind(domain);
    const UptimeMark mark{domain, seconds, probed};
    if (!m_loaded && !m_path.isEmpty() && last == m_uptimes.constEnd())
        m_firstUptimes.insert(domain, mark);
    m_uptimes.insert(domain, mark);
    const auto pending = m_pendingUptime.constFind(domain);
    if (pending != m_pendingUptime.constEnd()) {
        m_pending.uptimes[*pending] = mark;
    } else {
        m_pendingUptime.insert(domain, m_pending.uptimes.size());
        m_pending.uptimes.append(mark);
    }
}

std::optional<UptimeMark> History::lastUptime(const QString& domain) const
{
    const auto last = m_uptimes.constFind(domain);
    if (last == m_uptimes.constEnd())
        return std::nullopt;
    return *last;
}

std::optional<QDateTime> History::since(const QString& domain, const QString& aspect) const
{
    const auto known = m_states.constFind(aspectKey(domain, aspect));
    return known == m_states.constEnd() ? std::nullopt : std::optional<QDateTime>(known->since);
}

std::optional<AspectState> History::state(const QString& domain, const QString& aspect) const
{
    const auto known = m_states.constFind(aspectKey(domain, aspect));
    return known == m_states.constEnd() ? std::nullopt : std::optional<AspectState>(*known);
}

void History::recordCycle(const QDateTime& started, const QDateTime& ended)
{
    m_pending.cycles.append({started, ended});
    // The limit is applied before the write, so even a long backlog goes to the file at no more
    // than kPendingLimit changes and cycles.
    limitPending();
    flush();
}

// The states and uptimes pending are one per key; the changes and cycles are the ones that grow
// while the file cannot be written.
void History::limitPending()
{
    qsizetype dropped = 0;
    // Without a file the pending rows are the history itself, kept as long as the row limit allows.
    if (!m_path.isEmpty() && !m_pending.cycles.isEmpty()) {
        const QDateTime oldest = m_pending.cycles.last().ended.addMSecs(-kPendingSpanMs);
        const auto keptCycles = std::find_if(m_pending.cycles.begin(), m_pending.cycles.end(),
                                             [&](const Cycle& cycle) { return cycle.ended >= oldest; });
        dropped += keptCycles - m_pending.cycles.begin();
        m_pending.cycles.erase(m_pending.cycles.begin(), keptCycles);
        // The changes go with the cycles that saw them: those before the first cycle kept.
        const QDateTime keptFrom = m_pending.cycles.isEmpty() ? oldest : m_pending.cycles.first().started;
        const auto keptChanges = std::find_if(m_pending.changes.begin(), m_pending.changes.end(),
                                              [&](const Change& change) { return change.time >= keptFrom; });
        dropped += keptChanges - m_pending.changes.begin();
        m_pending.changes.erase(m_pending.changes.begin(), keptChanges);
    }
    if (m_pending.changes.size() > kPendingLimit) {
        dropped += m_pending.changes.size() - kPendingLimit;
        m_pending.changes.remove(0, m_pending.changes.size() - kPendingLimit);
    }
    if (m_pending.cycles.size() > kPendingLimit) {
        dropped += m_pending.cycles.size() - kPendingLimit;
        m_pending.cycles.remove(0, m_pending.cycles.size() - kPendingLimit);
    }
    if (dropped == 0 || m_droppedSaid || m_path.isEmpty())
        return;
    m_droppedSaid = true;
    if (m_report)
        m_report(QStringLiteral("The history file has not been written for too long: the oldest changes and cycles "
                                "kept for it are dropped (a day of cycles, at most %1 rows, is kept).")
                     .arg(kPendingLimit));
}

bool History::flush()
{
    if (m_path.isEmpty())
        return true;
    openFile();
    if (!m_file.isOpen())
        return false;
    if (const std::optional<QString> problem = m_file.write(m_pending)) {
        qCDebug(lcHistory) << "history not written:" << *problem;
        // A connection that failed may stay broken (a log it opened that is gone now): the next
        // flush opens afresh.
        if (m_file.lastFailureBrokeConnection())
            m_file.close();
        fail(*problem);
        return false;
    }
    qCDebug(lcHistory) << "history written:" << m_pending.changes.size() << "changes," << m_pending.states.size()
                       << "states," << m_pending.uptimes.size() << "uptimes";
    m_pending = Batch{};
    m_pendingState.clear();
    m_pendingUptime.clear();
    // Written again: a later failure is said again.
    m_said = false;
    m_droppedSaid = false;
    m_problem.clear();
    removeOld();
    return true;
}

Extract History::read(const QDateTime& cyclesAfter)
{
    Extract extract;
    if (!m_path.isEmpty())
        openFile();  // closed after a failed write: what it holds is read through a fresh one
    if (m_file.isOpen() && !m_path.isEmpty()) {
        if (const std::optional<QString> problem = m_file.read(cyclesAfter, extract)) {
            fail(*problem);
            extract = Extract{};
        }
    }
    // What waits for the file (all of it without a file) comes after what the file holds.
    if (!m_pending.changes.isEmpty()) {
        extract.changes += m_pending.changes;
        std::stable_sort(extract.changes.begin(), extract.changes.end(),
                         [](const Change& a, const Change& b) { return a.time < b.time; });
    }
    const QDateTime after = cyclesAfter.toUTC();
    for (const Cycle& cycle : std::as_const(m_pending.cycles)) {
        if (cycle.ended >= after)
            extract.cycles.append(cycle);
    }
    extract.states = m_states.values();
    // In UTC, as the rows read are: no row's comparison works out the local zone.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-m_days);
    const auto old = [&](const Change& change) { return change.time < cutoff; };
    extract.changes.erase(std::remove_if(extract.changes.begin(), extract.changes.end(), old), extract.changes.end());
    return extract;
}

}  // namespace quorrin::history
