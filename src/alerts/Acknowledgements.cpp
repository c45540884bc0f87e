/*
 * Remembers which bad states have been acknowledged and ends an acknowledgement once the state it
 * was made for changes. observe() records the latest state of each aspect it is given, faults()
 * offers the bad ones that nothing holds, and acknowledge() accepts one only while it still
 * stands. Entries are only ever appended, so m_holds can refer to the holding one by its index.
 * store() brings the file up to date after changes; without an open table everything goes on in
 * memory.
 */
#include "alerts/Acknowledgements.h"

#include "alerts/AlertsLog.h"

#include <algorithm>
#include <utility>

namespace quorrin::alerts {

QString stateFingerprint(const AspectObservation& seen)
{
    // The reason is left out on purpose of comparison: a new reason with the same state and detail
    // leaves an acknowledgement in force.
    return seen.detail.isEmpty() ? stateName(seen.state) : stateName(seen.state) + QStringLiteral(": ") + seen.detail;
}

Acknowledgements::Acknowledgements(Options options) : m_options(std::move(options))
{
    if (m_options.file.isEmpty()) {
        m_problem = QStringLiteral("No history file is kept");
        return;
    }
    if (const std::optional<QString> problem = m_table.open(m_options.file)) {
        m_problem = *problem;
        return;
    }
    QList<history::Acknowledgement> loaded;
    // Zero or negative days count as one, so the cutoff always lies at least a day back.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-std::max(1, m_options.days));
    if (const std::optional<QString> problem = m_table.load(cutoff, loaded)) {
        // With the table closed, store() returns at once, and later acknowledgements live in
        // memory only.
        m_table.close();
        m_problem = *problem;
        return;
    }
    for (const history::Acknowledgement& acknowledgement : std::as_const(loaded)) {
        // An end that came from the file is marked as stored, so store() does not write it again.
        m_entries.append(Entry{acknowledgement, !acknowledgement.holds()});
        if (!acknowledgement.holds())
            continue;
        const QString stateKey = aspectKey(acknowledgement.domain, acknowledgement.aspect);
        // One holds for an aspect; an older one that another run left holding ends.
        if (m_holds.contains(stateKey))
            end(stateKey, acknowledgement.time, QStringLiteral("acknowledged again"));
        // Inserted after end(), which removes the key. The entry is already appended, so its index
        // is size - 1.
        m_holds.insert(stateKey, m_entries.size() - 1);
    }
    // Writes the ends that the loop above gave to doubled acknowledgements.
    store();
}

void Acknowledgements::observe(const ServerObservation& observation)
{
    bool changed = false;
    for (const std::optional<AspectObservation>* seen :
         {&observation.status, &observation.raid, &observation.backup, &observation.health}) {
        // An aspect that was not observed keeps its last seen state and its acknowledgement.
        if (!seen->has_value())
            continue;
        const AspectObservation& now = **seen;
        const QString stateKey = aspectKey(observation.domain, aspectName(aspectOf(now.state)));
        const QString fingerprint = stateFingerprint(now);
        m_seen.insert(stateKey, Seen{now.state, fingerprint, now.reason});
        const auto holding = m_holds.constFind(stateKey);
        // Another detail is enough to end it, even when the state is as bad as before; the new
        // fault then has to be acknowledged anew.
        if (holding == m_holds.constEnd() || m_entries[*holding].acknowledgement.fingerprint == fingerprint)
            continue;
        end(stateKey, observation.time,
            now.reason.isEmpty() ? QStringLiteral("the state changed to %1").arg(stateName(now.state))
                                 : QStringLiteral("the state changed to %1: %2").arg(stateName(now.state), now.reason));
        changed = true;
    }
    // One write and one call of changed() per observation, however many aspects ended in it.
    if (changed) {
        store();
        if (m_options.changed)
            m_options.changed(observation.domain);
    }
}

// Changes memory only, so callers have to call store() afterwards. The entry stays in the list as
// history; only its place in m_holds goes. Without a holding acknowledgement nothing happens.
void Acknowledgements::end(const QString& stateKey, const QDateTime& time, const QString& reason)
{
    const auto holding = m_holds.constFind(stateKey);
    if (holding == m_holds.constEnd())
        return;
    history::Acknowledgement& ended = m_entries[*holding].acknowledgement;
    ended.ended = time;
    ended.endReason = reason;
    qCDebug(lcAlerts) << "acknowledgement ended:" << ended.domain << ended.aspect << reason;
    m_holds.erase(holding);
}

QList<KnownFault> Acknowledgements::faults(const QString& domain) const
{
    QList<KnownFault> found;
    for (const Aspect aspect : kAcknowledgeableAspects) {
        const QString stateKey = aspectKey(domain, aspectName(aspect));
        const auto seen = m_seen.constFind(stateKey);
        // An aspect not yet observed in this run yields no fault, even if an acknowledgement for
        // it was loaded.
        if (seen != m_seen.constEnd() && isBad(seen->state) && !m_holds.contains(stateKey))
            found.append(KnownFault{aspect, seen->state, seen->fingerprint, seen->reason});
    }
    return found;
}

bool Acknowledgements::acknowledge(const QString& domain, const KnownFault& fault, const QString& comment,
                                   const QDateTime& time)
{
    const Aspect aspect = fault.aspect;
    const QString stateKey = aspectKey(domain, aspectName(aspect));
    const auto seen = m_seen.constFind(stateKey);
    // The fault may have been picked from an older list. If the state has moved on since, or the
    // aspect is already acknowledged, nothing changes and the caller gets false.
    if (seen == m_seen.constEnd() || !isBad(seen->state) || seen->fingerprint != fault.fingerprint
        || m_holds.contains(stateKey))
        return false;
    // The id 0 marks an entry the file does not have yet; store() goes by it.
    history::Acknowledgement made{
        0, time, domain, aspectName(aspect), stateName(seen->state), seen->fingerprint, comment.trimmed()};
    m_entries.append(Entry{made, false});
    m_holds.insert(stateKey, m_entries.size() - 1);
    qCDebug(lcAlerts) << "acknowledged:" << domain << aspectName(aspect) << seen->fingerprint;
    store();
    if (m_options.changed)
        m_options.changed(domain);
    return true;
}

std::optional<QString> Acknowledgements::comment(const QString& domain, Aspect aspect) const
{
    const auto holding = m_holds.constFind(aspectKey(domain, aspectName(aspect)));
    if (holding == m_holds.constEnd())
        return std::nullopt;
    return m_entries[*holding].acknowledgement.comment;
}

bool Acknowledgements::holdsBack(const AlertChange& change) const
{
    // The state in the change is not compared, so a new state is held back too until observe() has
    // ended the acknowledgement.
    return m_holds.contains(aspectKey(change.domain, aspectName(change.aspect)));
}

void Acknowledgements::forgetAllBut(const QSet<QString>& domains, const QDateTime& time)
{
    // The keys are collected first because end() erases from m_holds, which would invalidate the
    // iterator of this loop.
    QStringList gone;
    for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
        if (!domains.contains(m_entries[*it].acknowledgement.domain))
            gone.append(it.key());
    }
    for (const QString& stateKey : std::as_const(gone))
        end(stateKey, time, QStringLiteral("the server is no longer stored"));
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        // A seen state does not carry its domain, so it is cut from the key: all that follows the
        // first line break. A change to the form of aspectKey() has to be matched here.
        if (domains.contains(it.key().section(QLatin1Char('\n'), 1)))
            ++it;
        else
            it = m_seen.erase(it);
    }
    // Seen states are not kept in the file, so dropping them alone needs no write.
    if (!gone.isEmpty())
        store();
}

QList<history::Acknowledgement> Acknowledgements::all() const
{
    QList<history::Acknowledgement> known;
    known.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        known.append(entry.acknowledgement);
    return known;
}

QString Acknowledgements::memoryNoticeOnce()
{
    if (kept() || m_noticeSaid)
        return QString();
    m_noticeSaid = true;
    // "No history file is kept" gets its full stop here, so that the sentence added below starts
    // cleanly.
    QString why = m_problem.trimmed();
    if (!why.endsWith(QLatin1Char('.')))
        why += QLatin1Char('.');
    return why + QStringLiteral(" Acknowledgements hold only until the monitor ends.");
}

// What waits for the file: new acknowledgements, and ends of stored ones. A failure stops the
// round; the rest waits for the next.
void Acknowledgements::store()
{
    if (!m_table.isOpen())
        return;
    for (Entry& entry : m_entries) {
        history::Acknowledgement& acknowledgement = entry.acknowledgement;
        std::optional<QString> problem;
        // An acknowledgement that ended before it was ever written goes this way too, with its end
        // already set, and is then marked as stored in full.
        if (acknowledgement.id == 0)
            problem = m_table.add(acknowledgement);
        else if (!acknowledgement.holds() && !entry.endStored)
            problem = m_table.end(acknowledgement);
        else
            continue;
        if (problem) {
            // Reported once per run of failures: the flag is cleared only by a round that gets
            // through. The next try comes with the next call of store(), as no timer drives it
            // here.
            if (!m_failureSaid && m_options.report)
                m_options.report(*problem + QStringLiteral(" They are kept in memory and written later."));
            m_failureSaid = true;
            return;
        }
        entry.endStored = !acknowledgement.holds();
    }
    m_failureSaid = false;
}

}  // namespace quorrin::alerts
