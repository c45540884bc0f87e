#include "store/ServerCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::store {
namespace {

constexpr const char* kSelectColumns =
    "SELECT rowid, Domain, ServerHost, SSHPort, ServerPassword, RAID_Status FROM Server";

std::set<sqlite3*>& openConnections()
{
    static std::set<sqlite3*> connections;
    return connections;
}

// The open cursors of this process, so that a change stored through one shows through the
// others over the same file at once.
std::set<ServerCursor*>& openCursors()
{
    static std::set<ServerCursor*> cursors;
    return cursors;
}

QString displayName(const QString& fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

// A prepared statement that is finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepareResult() const { return m_rc; }
    sqlite3_stmt* get() const { return m_stmt; }

    void bindText(int index, const QString& value)
    {
        if (value.isEmpty() && index != 1) {
            sqlite3_bind_null(m_stmt, index);
            return;
        }
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // Text of any bytes, stored as they are (SQLite keeps a text's bytes unchanged).
    void bindRawText(int index, const QByteArray& value)
    {
        if (value.isEmpty())
            sqlite3_bind_null(m_stmt, index);
        else
            sqlite3_bind_text(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const QByteArray& value)
    {
        if (value.isEmpty())
            sqlite3_bind_null(m_stmt, index);
        else
            sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

QString columnText(sqlite3_stmt* stmt, int column)
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data == nullptr ? QString() : QString::fromUtf8(data, size);
}

// A text column's bytes as stored, whether they are UTF-8 or not.
QByteArray columnRawText(sqlite3_stmt* stmt, int column)
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data == nullptr ? QByteArray() : QByteArray(data, size);
}

QByteArray columnBytes(sqlite3_stmt* stmt, int column)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data == nullptr ? QByteArray() : QByteArray(data, size);
}

ServerRecord readRecord(sqlite3_stmt* stmt)
{
    ServerRecord record;
    record.domain = columnText(stmt, 1);
    record.serverHost = columnText(stmt, 2);
    record.sshPort = columnText(stmt, 3);
    record.serverPassword = columnBytes(stmt, 4);
    record.raidStatusBytes = columnRawText(stmt, 5);
    return record;
}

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

// What kind of file a path is when it is no regular file ("a named pipe"); empty for a regular
// file. Nothing is opened: a file planted in the store's folder cannot make the program wait.
QString irregularKind(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("a named pipe");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("a device");
    return QStringLiteral("no regular file");
}

// SQLite opens the journal files beside the store by their names and reads a journal it finds:
// one that is not a regular file (a named pipe would hang the read) is refused before.
void checkJournalFiles(const QString& fileName)
{
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString journal = fileName + QLatin1String(suffix);
        struct stat info { };
        if (::lstat(QFile::encodeName(journal).constData(), &info) != 0)
            continue;
        const QString kind = irregularKind(info);
        if (!kind.isEmpty())
            throw StoreError(StoreErrorNumber::CannotOpen,
                             QStringLiteral("The journal '%1' of the server store is %2, not a regular file; "
                                            "the store was not opened. Remove it if no program of yours made it.")
                                 .arg(displayName(journal), kind));
    }
}

void checkFileFormat(const QString& fileName)
{
    // Opened without waiting (a named pipe would block an open for reading) and examined before
    // anything is read.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            throw StoreError(StoreErrorNumber::FileNotFound,
                             QStringLiteral("Could not find the server store '%1'.").arg(displayName(fileName)));
        throw StoreError(StoreErrorNumber::CannotOpen,
                         QStringLiteral("Cannot open the server store '%1': %2")
                             .arg(displayName(fileName), QString::fromLocal8Bit(strerror(errno))));
    }
    struct stat info { };
    const bool examined = ::fstat(fd, &info) == 0;
    const int statErrno = errno;
    const QString kind = examined ? irregularKind(info) : QString();
    QFile file;
    if (!examined || !kind.isEmpty() || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (!examined)
            throw StoreError(StoreErrorNumber::CannotOpen,
                             QStringLiteral("Cannot open the server store '%1': %2")
                                 .arg(displayName(fileName), QString::fromLocal8Bit(strerror(statErrno))));
        throw StoreError(StoreErrorNumber::CannotOpen,
                         QStringLiteral("The server store '%1' is %2, not a regular file; it was not opened.")
                             .arg(displayName(fileName), kind.isEmpty() ? QStringLiteral("unreadable") : kind));
    }
    checkJournalFiles(fileName);
    const QByteArray header = file.read(100);
    if (header.isEmpty())
        return;  // an empty file is an empty SQLite database; the table check tells the rest
    if (header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return;
    const QByteArray engine = header.mid(4, 15);
    if (engine == "Standard Jet DB" || engine == "Standard ACE DB")
        throw StoreError(StoreErrorNumber::JetDatabase,
                         QStringLiteral("The server store '%1' was written by the Microsoft Jet (Access) "
                                        "database engine. This program reads SQLite stores only: move its "
                                        "servers into a new store made with 'quorrin-store init'.")
                             .arg(displayName(fileName)));
    throw StoreError(StoreErrorNumber::NotADatabase,
                     QStringLiteral("The server store '%1' is not an SQLite database.").arg(displayName(fileName)));
}

}  // namespace

ServerCursor::ServerCursor(QString fileName) : m_fileName(std::move(fileName))
{ }

ServerCursor::~ServerCursor()
{
    close();
}

void ServerCursor::fail(int sqliteCode, const QString& what) const
{
    int code = sqliteCode;
    QString message;
    if (m_db != nullptr) {
        code = sqlite3_extended_errcode(m_db);
        message = QString::fromUtf8(sqlite3_errmsg(m_db));
    } else {
        message = QString::fromUtf8(sqlite3_errstr(sqliteCode));
    }
    if (code == SQLITE_OK)
        code = sqliteCode;
    if ((code & 0xff) == SQLITE_NOTADB)
        throw StoreError(
            StoreErrorNumber::NotADatabase,
            QStringLiteral("The server store '%1' is not an SQLite database.").arg(displayName(m_fileName)));
    throw StoreError(
        code, QStringLiteral("%1 failed on the server store '%2': %3").arg(what, displayName(m_fileName), message));
}

void ServerCursor::open()
{
    close();
    checkFileFormat(m_fileName);
    const QByteArray path = QFile::encodeName(m_fileName);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw StoreError(code,
                         QStringLiteral("Cannot open the server store '%1': %2").arg(displayName(m_fileName), message));
    }
    m_db = db;
    m_canonicalFile = QFileInfo(m_fileName).canonicalFilePath();
    openConnections().insert(m_db);
    openCursors().insert(this);
    sqlite3_busy_timeout(m_db, m_busyWaitMs);
    sqlite3_extended_result_codes(m_db, 1);

    try {
        Statement check(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Server'");
        if (check.prepareResult() != SQLITE_OK)
            fail(check.prepareResult(), QStringLiteral("Reading the table list"));
        const int step = sqlite3_step(check.get());
        if (step == SQLITE_DONE)
            throw StoreError(StoreErrorNumber::TableNotFound,
                             QStringLiteral("The server store '%1' has no table Server.").arg(displayName(m_fileName)));
        if (step != SQLITE_ROW)
            fail(step, QStringLiteral("Reading the table list"));
        load();
    } catch (...) {
        close();
        throw;
    }
}

void ServerCursor::openReadOnly()
{
    m_readOnly = true;
    open();
}

void ServerCursor::close()
{
    if (m_db == nullptr)
        return;
    openConnections().erase(m_db);
    openCursors().erase(this);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_rows.clear();
    m_position = 0;
    m_mode = Mode::None;
}

void ServerCursor::closeAll()
{
    for (sqlite3* db : openConnections())
        sqlite3_close_v2(db);
    openConnections().clear();
    for (ServerCursor* cursor : openCursors())
        cursor->m_db = nullptr;
    openCursors().clear();
}

void ServerCursor::requireOpen() const
{
    if (m_db == nullptr)
        throw StoreError(StoreErrorNumber::NotOpen,
                         QStringLiteral("The server store '%1' is not open.").arg(displayName(m_fileName)));
}

void ServerCursor::load()
{
    requireOpen();
    std::vector<Row> rows;
    // Counted first, so that the rows are made once at their size: a vector grown by doubling
    // keeps up to half its size unused, for as long as the cursor lives.
    Statement count(m_db, "SELECT count(*) FROM Server");
    if (count.prepareResult() == SQLITE_OK && sqlite3_step(count.get()) == SQLITE_ROW)
        rows.reserve(std::size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(count.get(), 0))));
    const QByteArray sql = QByteArray(kSelectColumns) + " ORDER BY rowid";
    Statement select(m_db, sql.constData());
    if (select.prepareResult() != SQLITE_OK)
        fail(select.prepareResult(), QStringLiteral("Reading the servers"));
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW)
        rows.push_back(Row{sqlite3_column_int64(select.get(), 0), readRecord(select.get())});
    if (step != SQLITE_DONE)
        fail(step, QStringLiteral("Reading the servers"));
    m_rows = std::move(rows);
    m_position = 0;
    m_onDeleted = false;
    m_noMatch = false;
    m_mode = Mode::None;
}

static_assert(StoreErrorNumber::CannotOpen == SQLITE_CANTOPEN && StoreErrorNumber::NotOpen == SQLITE_MISUSE
              && StoreErrorNumber::NotADatabase == SQLITE_NOTADB);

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
    if (m_onDeleted || m_noMatch) {
        // After a Delete the position already names the record that followed the deleted one.
        m_onDeleted = false;
        m_noMatch = false;
        return;
    }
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
    return m_db == nullptr || (!m_onDeleted && !m_noMatch && m_position >= m_rows.size());
}

const ServerRecord& ServerCursor::current() const
{
    requireOpen();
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
    const QByteArray sql = QByteArray(kSelectColumns) + " WHERE Domain = ?1 ORDER BY rowid LIMIT 1";
    Statement find(m_db, sql.constData());
    if (find.prepareResult() != SQLITE_OK)
        fail(find.prepareResult(), QStringLiteral("Finding a server"));
    const QByteArray utf8 = domain.toUtf8();
    sqlite3_bind_text(find.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    const int step = sqlite3_step(find.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        fail(step, QStringLiteral("Finding a server"));
    m_mode = Mode::None;
    m_onDeleted = false;
    if (step == SQLITE_DONE) {
        m_noMatch = true;
        return false;
    }
    Row found{sqlite3_column_int64(find.get(), 0), readRecord(find.get())};
    auto at = std::lower_bound(m_rows.begin(), m_rows.end(), found.rowid,
                               [](const Row& row, qint64 rowid) { return row.rowid < rowid; });
    if (at != m_rows.end() && at->rowid == found.rowid)
        at->record = found.record;  // the cursor now shows what the table holds
    else
        at = m_rows.insert(at, found);  // added elsewhere since the last Refresh
    m_position = std::size_t(at - m_rows.begin());
    m_noMatch = false;
    return true;
}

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
    const bool adding = m_mode == Mode::Adding;
    // A store made by another program may lack the UNIQUE constraint on Domain: the statement
    // itself refuses a domain that another record has, in the same step as the write.
    Statement store(m_db,
                    adding ? "INSERT INTO Server (Domain, ServerHost, SSHPort, ServerPassword, RAID_Status) "
                             "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM Server WHERE Domain = ?1)"
                           : "UPDATE Server SET Domain = ?1, ServerHost = ?2, SSHPort = ?3, "
                             "ServerPassword = ?4, RAID_Status = ?5 WHERE rowid = ?6 "
                             "AND NOT EXISTS (SELECT 1 FROM Server WHERE Domain = ?1 AND rowid <> ?6)");
    if (store.prepareResult() != SQLITE_OK)
        fail(store.prepareResult(), QStringLiteral("Storing a server"));
    store.bindText(1, m_pending.domain);
    store.bindText(2, m_pending.serverHost);
    store.bindText(3, m_pending.sshPort);
    store.bindBlob(4, m_pending.serverPassword);
    store.bindRawText(5, m_pending.raidStatusBytes);
    if (!adding)
        sqlite3_bind_int64(store.get(), 6, m_pendingRowid);
    const int step = sqlite3_step(store.get());
    if (step != SQLITE_DONE) {
        if (sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_UNIQUE
            || sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw StoreError(StoreErrorNumber::DuplicateKey,
                             QStringLiteral("Another server already has the domain '%1'.").arg(m_pending.domain));
        fail(step, QStringLiteral("Storing a server"));
    }
    if (sqlite3_changes(m_db) == 0 && (adding || domainTakenElsewhere(m_pending.domain, m_pendingRowid)))
        throw StoreError(StoreErrorNumber::DuplicateKey,
                         QStringLiteral("Another server already has the domain '%1'.").arg(m_pending.domain));
    if (adding) {
        m_rows.push_back(Row{sqlite3_last_insert_rowid(m_db), kept(m_pending)});
    } else {
        if (sqlite3_changes(m_db) == 0)
            throw StoreError(StoreErrorNumber::RecordDeleted,
                             QStringLiteral("The server '%1' was removed from the server store '%2' meanwhile.")
                                 .arg(m_pending.domain, displayName(m_fileName)));
        for (ServerCursor* cursor : openCursors())
            if (cursor == this || cursor->m_canonicalFile == m_canonicalFile)
                cursor->showStored(m_pendingRowid, m_pending);
    }
    m_mode = Mode::None;
}

void ServerCursor::setBusyWait(int milliseconds)
{
    m_busyWaitMs = std::max(milliseconds, 0);
    if (m_db != nullptr)
        sqlite3_busy_timeout(m_db, m_busyWaitMs);
}

bool ServerCursor::domainTakenElsewhere(const QString& domain, qint64 rowid) const
{
    Statement taken(m_db, "SELECT 1 FROM Server WHERE Domain = ?1 AND rowid <> ?2");
    if (taken.prepareResult() != SQLITE_OK)
        fail(taken.prepareResult(), QStringLiteral("Storing a server"));
    taken.bindText(1, domain);
    sqlite3_bind_int64(taken.get(), 2, rowid);
    const int step = sqlite3_step(taken.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        fail(step, QStringLiteral("Storing a server"));
    return step == SQLITE_ROW;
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
    const qint64 rowid = m_rows[m_position].rowid;
    Statement remove(m_db, "DELETE FROM Server WHERE rowid = ?1");
    if (remove.prepareResult() != SQLITE_OK)
        fail(remove.prepareResult(), QStringLiteral("Removing a server"));
    sqlite3_bind_int64(remove.get(), 1, rowid);
    const int step = sqlite3_step(remove.get());
    if (step != SQLITE_DONE)
        fail(step, QStringLiteral("Removing a server"));
    const bool removed = sqlite3_changes(m_db) > 0;
    const QString domain = m_rows[m_position].record.domain;
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(m_position));
    m_onDeleted = true;
    if (!removed)
        throw StoreError(StoreErrorNumber::RecordDeleted,
                         QStringLiteral("The server '%1' was removed from the server store '%2' meanwhile.")
                             .arg(domain, displayName(m_fileName)));
}

void createStore(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Readable and writable by its owner alone, whatever the umask: the passwords in it are only
    // enciphered. SQLite gives the journal files it makes beside it the same mode.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            throw StoreError(
                StoreErrorNumber::CannotOpen,
                QStringLiteral("The file '%1' already exists; it was left untouched.").arg(displayName(fileName)));
        throw StoreError(StoreErrorNumber::CannotOpen,
                         QStringLiteral("Cannot create '%1': %2")
                             .arg(displayName(fileName), QString::fromLocal8Bit(strerror(errno))));
    }
    if (::fchmod(fd, 0600) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        QFile::remove(fileName);
        throw StoreError(StoreErrorNumber::CannotOpen,
                         QStringLiteral("Cannot make '%1' private: %2").arg(displayName(fileName), reason));
    }
    ::close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db,
                          "CREATE TABLE Server ("
                          " Domain TEXT NOT NULL UNIQUE,"
                          " ServerHost TEXT,"
                          " SSHPort TEXT,"
                          " ServerPassword BLOB,"
                          " RAID_Status TEXT)",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        QFile::remove(fileName);
        throw StoreError(rc,
                         QStringLiteral("Cannot create the server store '%1': %2").arg(displayName(fileName), message));
    }
    sqlite3_close_v2(db);
}

}  // namespace quorrin::store
