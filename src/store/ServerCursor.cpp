#include "store/ServerCursor.h"

#include "store/StoreLog.h"

#include <algorithm>
#include <set>

namespace quorrin::store {
namespace {

// The open cursors of this process, so that a change stored through one shows through the
// others over the same file at once.
std::set<ServerCursor*>& openCursors()
{
    static std::set<ServerCursor*> cursors;
    return cursors;
}

}  // namespace

ServerCursor::ServerCursor(QString fileName) : m_file(std::move(fileName))
{ }

ServerCursor::~ServerCursor()
{
    close();
}

void ServerCursor::open()
{
    close();
    m_file.open(m_readOnly, m_busyWaitMs);
    openCursors().insert(this);
    try {
        load();
    } catch (...) {
        close();
        throw;
    }
}

void ServerCursor::openReadOnly()
{
    // The flag outlasts close(), so a later open() on this cursor is read-only too.
    m_readOnly = true;
    open();
}

void ServerCursor::openForLookups()
{
    m_lookupsOnly = true;
    open();
}

void ServerCursor::close()
{
    openCursors().erase(this);
    m_file.close();
    m_rows.clear();
    m_position = 0;
    m_mode = Mode::None;
}

void ServerCursor::closeAll()
{
    StoreFile::closeAll();
}

namespace {

// The records a cursor holds keep the RAID status as its bytes only: its text, twice their size,
// is made when a record is handed out.
ServerRecord kept(ServerRecord record)
{
    record.raidStatus.clear();
    return record;
}

ServerRecord handedOut(ServerRecord record)
{
    if (record.raidStatus.isEmpty())
        record.raidStatus = QString::fromUtf8(record.raidStatusBytes);
    return record;
}

}  // namespace

void ServerCursor::load()
{
    if (m_lookupsOnly) {
        m_rows.clear();
    } else {
        m_rows = m_table.list();
        // The pages the walk read stay in the engine's cache for as long as the file is open,
        // beside the rows made of them: they are given back.
        m_file.releaseCache();
    }
    m_position = 0;
    m_onDeleted = false;
    m_noMatch = false;
    m_mode = Mode::None;
}

void ServerCursor::openOrRefresh()
{
    if (isOpen())
        Refresh();
    else
        open();
}

void ServerCursor::Refresh()
{
    load();
}

void ServerCursor::MoveFirst()
{
    requireOpen();
    if (m_rows.empty())
        throw StoreError(StoreErrorNumber::NoCurrentRecord, QStringLiteral("No current record."));
    m_position = 0;
    m_onDeleted = false;
    m_noMatch = false;
}

void ServerCursor::MoveNext()
{
    requireOpen();
    // FindFirst leaves the position alone when it finds nothing, so the step after a failed search
    // returns to the position held before it.
    if (m_onDeleted || m_noMatch) {
        // After a Delete the position already names the record that followed the deleted one.
        m_onDeleted = false;
        m_noMatch = false;
        return;
    }
    // Stepping from the last record to one past it is allowed and makes AtEOF true; the step after
    // that throws. With 3 records, 0 to 2 are records and 3 is the end.
    if (m_position >= m_rows.size())
        throw StoreError(StoreErrorNumber::NoCurrentRecord, QStringLiteral("No current record."));
    ++m_position;
}

void ServerCursor::MoveLast()
{
    requireOpen();
    if (m_rows.empty())
        throw StoreError(StoreErrorNumber::NoCurrentRecord, QStringLiteral("No current record."));
    m_position = m_rows.size() - 1;
    m_onDeleted = false;
    m_noMatch = false;
}

bool ServerCursor::AtEOF() const
{
    return !m_file.isOpen() || (!m_onDeleted && !m_noMatch && m_position >= m_rows.size());
}

const ServerRecord& ServerCursor::current() const
{
    requireOpen();
    // During AddNew or Edit the pending copy is the current record, so reads show values written
    // but not yet stored. The returned reference follows later writes to that copy.
    if (m_mode != Mode::None)
        return m_pending;
    if (m_onDeleted || m_noMatch || m_position >= m_rows.size())
        throw StoreError(StoreErrorNumber::NoCurrentRecord, QStringLiteral("No current record."));
    return m_rows[m_position].record;
}

QString ServerCursor::text(Field field) const
{
    const ServerRecord& r = current();
    switch (field) {
    case Field::Domain: return r.domain;
    case Field::ServerHost: return r.serverHost;
    case Field::SSHPort: return r.sshPort;
    case Field::ServerPassword: return QString::fromLatin1(r.serverPassword);
    case Field::RAID_Status: return m_mode != Mode::None ? r.raidStatus : QString::fromUtf8(r.raidStatusBytes);
    }
    return QString();
}

QByteArray ServerCursor::bytes(Field field) const
{
    if (field == Field::ServerPassword)
        return current().serverPassword;
    if (field == Field::RAID_Status)
        return current().raidStatusBytes;
    return text(field).toUtf8();
}

ServerRecord ServerCursor::record() const
{
    return handedOut(current());
}

qint64 ServerCursor::bookmark() const
{
    requireOpen();
    // A record being added has no rowid yet and so no bookmark; one being edited keeps its own.
    if (m_mode == Mode::Adding || m_onDeleted || m_noMatch || m_position >= m_rows.size())
        throw StoreError(StoreErrorNumber::NoCurrentRecord, QStringLiteral("No current record."));
    return m_rows[m_position].rowid;
}

ServerRecord ServerCursor::recordAt(qint64 bookmark) const
{
    requireOpen();
    const auto at = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.rowid == bookmark; });
    if (at == m_rows.end())
        throw StoreError(StoreErrorNumber::NoCurrentRecord, QStringLiteral("No current record."));
    return handedOut(at->record);
}

bool ServerCursor::FindFirst(const QString& domain)
{
    requireOpen();
    const std::optional<Row> found = m_table.find(domain);
    m_mode = Mode::None;
    m_onDeleted = false;
    if (!found) {
        m_noMatch = true;
        return false;
    }
    if (m_lookupsOnly)
        m_rows.clear();
    auto at = std::lower_bound(m_rows.begin(), m_rows.end(), found->rowid,
                               [](const Row& row, qint64 rowid) { return row.rowid < rowid; });
    if (at != m_rows.end() && at->rowid == found->rowid)
        at->record = found->record;  // the cursor now shows what the table holds
    else
        at = m_rows.insert(at, *found);  // added elsewhere since the last Refresh
    m_position = std::size_t(at - m_rows.begin());
    m_noMatch = false;
    return true;
}

// The position is not touched, so after CancelUpdate the record that was current before is current
// again. The zero rowid is never bound, since an insert lets SQLite choose one.
void ServerCursor::AddNew()
{
    requireOpen();
    m_pending = ServerRecord{};
    m_pendingRowid = 0;
    m_mode = Mode::Adding;
}

void ServerCursor::Edit()
{
    requireOpen();
    m_mode = Mode::None;
    const ServerRecord record = handedOut(current());
    m_pending = record;
    m_pendingRowid = m_rows[m_position].rowid;
    m_mode = Mode::Editing;
}

void ServerCursor::write(Field field, const QString& value)
{
    // The two write methods hand fields to each other: the password goes to the one for bytes, and
    // the plain text fields come here. Neither sends back a field it was given, so the calls end.
    if (field == Field::ServerPassword) {
        write(field, value.toLatin1());
        return;
    }
    requireOpen();
    if (m_mode == Mode::None)
        throw StoreError(StoreErrorNumber::NoEditInProgress,
                         QStringLiteral("A field was written without AddNew or Edit."));
    switch (field) {
    case Field::Domain: m_pending.domain = value; break;
    case Field::ServerHost: m_pending.serverHost = value; break;
    case Field::SSHPort: m_pending.sshPort = value; break;
    case Field::RAID_Status:
        // Both forms change together, because Update stores the bytes while text() returns the
        // string.
        m_pending.raidStatus = value;
        m_pending.raidStatusBytes = value.toUtf8();
        break;
    case Field::ServerPassword: break;
    }
}

void ServerCursor::write(Field field, const QByteArray& value)
{
    if (field != Field::ServerPassword && field != Field::RAID_Status) {
        write(field, QString::fromUtf8(value));
        return;
    }
    requireOpen();
    if (m_mode == Mode::None)
        throw StoreError(StoreErrorNumber::NoEditInProgress,
                         QStringLiteral("A field was written without AddNew or Edit."));
    if (field == Field::ServerPassword) {
        m_pending.serverPassword = value;
    } else {
        m_pending.raidStatusBytes = value;
        m_pending.raidStatus = QString::fromUtf8(value);
    }
}

void ServerCursor::Update()
{
    requireOpen();
    if (m_mode == Mode::None)
        throw StoreError(StoreErrorNumber::NoEditInProgress, QStringLiteral("Update without AddNew or Edit."));
    if (m_mode == Mode::Adding) {
        if (m_lookupsOnly)
            m_rows.clear();
        m_rows.push_back(Row{m_table.insert(m_pending), kept(m_pending)});
        qCDebug(lcStore) << "record added as row" << m_rows.back().rowid;
    } else {
        m_table.update(m_pendingRowid, m_pending);
        for (ServerCursor* cursor : openCursors())
            if (cursor == this || cursor->m_file.canonicalFile() == m_file.canonicalFile())
                cursor->showStored(m_pendingRowid, m_pending);
        qCDebug(lcStore) << "row" << m_pendingRowid << "stored";
    }
    m_mode = Mode::None;
}

void ServerCursor::setBusyWait(int milliseconds)
{
    m_busyWaitMs = std::max(milliseconds, 0);
    m_file.setBusyWait(m_busyWaitMs);
}

void ServerCursor::showStored(qint64 rowid, const ServerRecord& record)
{
    auto at = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.rowid == rowid; });
    if (at != m_rows.end())
        at->record = kept(record);
}

void ServerCursor::CancelUpdate()
{
    m_mode = Mode::None;
}

void ServerCursor::Delete()
{
    requireOpen();
    m_mode = Mode::None;
    current();  // 3021 without a current record
    const Row row = m_rows[m_position];
    const bool removed = m_table.remove(row.rowid);
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(m_position));
    m_onDeleted = true;
    qCDebug(lcStore) << "row" << row.rowid << (removed ? "removed" : "was removed meanwhile");
    if (!removed)
        throw StoreError(StoreErrorNumber::RecordDeleted,
                         QStringLiteral("The server '%1' was removed from the server store '%2' meanwhile.")
                             .arg(row.record.domain, storeDisplayName(m_file.fileName())));
}

}  // namespace quorrin::store
