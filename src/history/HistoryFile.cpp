/*
 * Keeps the history in an SQLite database: changes and cycles as growing lists, states and uptimes
 * as one current row per key. Opening goes through prepareFile first, which makes and checks the
 * folder and the file with system calls, and then sets up the connection and the tables. The other
 * methods share that one connection, m_db, and report "it is not open" while it is null. Batches
 * and removals run as one transaction each, so they happen whole or not at all. Failures come back
 * as a message, success as an empty optional, and failure() also notes SQLite's code, by which the
 * caller decides whether to open afresh.
 */
#include "history/HistoryFile.h"

#include "files/Statement.h"
#include "files/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::history {

namespace {

// Stored by open() in the database's user_version.
constexpr int kSchemaVersion = 1;

// Run at every open, so each statement has to leave what exists alone. IF NOT EXISTS also means
// that a column altered here does not reach a table already in a file. The primary keys of state
// and uptime are what INSERT OR REPLACE in write() relies on; change and cycle have none, so their
// rows add up until removeBefore takes them.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS change("
                                " time INTEGER NOT NULL, domain TEXT NOT NULL, aspect TEXT NOT NULL,"
                                " old_state TEXT NOT NULL, old_bad INTEGER NOT NULL,"
                                " new_state TEXT NOT NULL, new_bad INTEGER NOT NULL, reason TEXT NOT NULL);"
                                "CREATE INDEX IF NOT EXISTS change_time ON change(time);"
                                "CREATE TABLE IF NOT EXISTS cycle(started INTEGER NOT NULL, ended INTEGER NOT NULL);"
                                "CREATE INDEX IF NOT EXISTS cycle_ended ON cycle(ended);"
                                "CREATE TABLE IF NOT EXISTS state("
                                " domain TEXT NOT NULL, aspect TEXT NOT NULL, state TEXT NOT NULL,"
                                " bad INTEGER NOT NULL, detail TEXT NOT NULL, since INTEGER NOT NULL,"
                                " PRIMARY KEY(domain, aspect)) WITHOUT ROWID;"
                                "CREATE TABLE IF NOT EXISTS uptime("
                                " domain TEXT PRIMARY KEY, seconds REAL NOT NULL, probed INTEGER NOT NULL)"
                                " WITHOUT ROWID;";

using files::Statement;

QString systemError()
{
    return files::systemErrorText();
}

// The permission bits as four octal digits: the mask drops the file type, so a folder's 040775
// reads "0775".
QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// The folder must be this user's and closed to the writes of others: whoever may write in it can
// swap the file, or plant the write-ahead log, and so read every change and feed states. An
// existing file must be a regular file of this user's with no other name; it loses every
// permission of the group and others. The write-ahead log and the shared-memory file, when they
// exist, must be this user's regular files too. Everything is looked at through the folder's
// descriptor: a name is not resolved twice.
std::optional<QString> checkFolderAndFile(int folder, const QString& shownFolder, const QString& name,
                                          const QString& shown)
{
    struct stat status { };
    if (::fstat(folder, &status) != 0)
        return QStringLiteral("The folder %1 of the history file cannot be examined: %2.")
            .arg(shownFolder, systemError());
    if (status.st_uid != ::geteuid())
        return QStringLiteral("The folder %1 of the history file belongs to another user (uid %2).")
            .arg(shownFolder)
            .arg(status.st_uid);
    // 022 is the write bit of the group and of others: 0755 passes, 0775 leaves 020 and is
    // refused.
    if ((status.st_mode & 022) != 0)
        return QStringLiteral("The folder %1 of the history file is one that others can write (mode %2).")
            .arg(shownFolder, modeText(status.st_mode));
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray companion = QFile::encodeName(name + QLatin1String(suffix));
        struct stat other { };
        // A missing companion is normal, since SQLite makes these files when it needs them.
        // AT_SYMLINK_NOFOLLOW looks at a link itself, so a link under either name fails the
        // regular file test below.
        if (::fstatat(folder, companion.constData(), &other, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(other.st_mode))
            return QStringLiteral("The file %1%2 beside the history file is not a regular file.")
                .arg(shown, QLatin1String(suffix));
        if (other.st_uid != ::geteuid())
            return QStringLiteral("The file %1%2 beside the history file belongs to another user (uid %3).")
                .arg(shown, QLatin1String(suffix))
                .arg(other.st_uid);
    }
    // Makes the file when it is missing, with 0600 from the start, so there is no moment in which
    // others could open it. O_NOFOLLOW refuses a link under this name, and O_NONBLOCK keeps the
    // open from waiting on a special file before its type is tested.
    const int fd = ::openat(folder, QFile::encodeName(name).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("The history file %1 cannot be opened: %2.").arg(shown, systemError());
    // The first test that fails gives the message. It is collected rather than returned, so that
    // the descriptor is closed on each path. The fchmod comes last, when the file is known to be
    // this user's regular file: 0644 has 044 under the mask 077 and becomes 0600.
    std::optional<QString> problem;
    if (::fstat(fd, &status) != 0)
        problem = QStringLiteral("The history file %1 cannot be examined: %2.").arg(shown, systemError());
    else if (!S_ISREG(status.st_mode))
        problem = QStringLiteral("The history file %1 is not a regular file.").arg(shown);
    else if (status.st_uid != ::geteuid())
        problem = QStringLiteral("The history file %1 belongs to another user (uid %2).").arg(shown).arg(status.st_uid);
    else if (status.st_nlink != 1)
        problem = QStringLiteral("The history file %1 has other names (hard links).").arg(shown);
    else if ((status.st_mode & 077) != 0 && ::fchmod(fd, status.st_mode & 0700) != 0)
        problem = QStringLiteral("The history file %1 cannot be made private: %2.").arg(shown, systemError());
    ::close(fd);
    return problem;
}

// Makes the folder (0700) and the file (0600) when they are missing, and checks both.
std::optional<QString> prepareFile(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir()) {
        // Folders above the last one are made with the default permissions; the folder that holds
        // the file is made separately with 0700. For /a/b/c/file, mkpath makes /a/b and mkdir
        // makes c.
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
            return QStringLiteral("The folder of the history file %1 cannot be made.").arg(shown);
        // EEXIST means that another program made the folder since the test above; it then has to
        // pass the same checks as one found there.
        if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("The folder of the history file %1 cannot be made: %2.").arg(shown, systemError());
    }
    // This descriptor pins the folder for all the checks that follow. isDir above follows links,
    // so a link in the folder's place gets this far and is refused here by O_NOFOLLOW.
    const int folderFd = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return QStringLiteral("The folder of the history file %1 cannot be opened: %2.").arg(shown, systemError());
    std::optional<QString> problem = checkFolderAndFile(folderFd, QDir::toNativeSeparators(folder), info.fileName(),
                                                        shown);
    ::close(folderFd);
    return problem;
}

}  // namespace

HistoryFile::~HistoryFile()
{
    close();
}

void HistoryFile::close()
{
    // In open() a statement can still be in scope when a failure closes the connection. close_v2
    // lets the connection go once its last statement is finalized, where sqlite3_close would
    // return SQLITE_BUSY and leave it open.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// A lock held elsewhere or a full disk passes while the connection stays usable; after other codes
// the caller should open afresh. The answer belongs to the last call of failure(), so ask right
// after a method has failed, as History::flush does.
bool HistoryFile::lastFailureBrokeConnection() const
{
    return m_lastCode != SQLITE_BUSY && m_lastCode != SQLITE_LOCKED && m_lastCode != SQLITE_FULL;
}

// SQLite keeps the code and message of the latest call on the connection, so this must run before
// a ROLLBACK or a close replaces them. The mask reduces an extended code to its primary one, which
// lastFailureBrokeConnection compares: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY. Without
// a connection the code is SQLITE_CANTOPEN, which counts as broken.
std::optional<QString> HistoryFile::failure(const char* what) const
{
    m_lastCode = m_db ? (sqlite3_errcode(m_db) & 0xff) : SQLITE_CANTOPEN;
    return QStringLiteral("The history file %1 cannot be %2: %3")
        .arg(QDir::toNativeSeparators(m_path), QLatin1String(what),
             m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("it is not open"));
}

// Takes several statements separated by semicolons and stops at the first that fails. Used as a
// condition the result is true on failure, not on success.
std::optional<QString> HistoryFile::exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? std::nullopt : failure("written");
}

// Can be called again on an open object: the old connection goes first. On failure m_db is null
// again, while m_path stays for the messages.
std::optional<QString> HistoryFile::open(const QString& path)
{
    close();
    m_path = path;
    if (std::optional<QString> problem = prepareFile(path))
        return problem;
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, SQLite does not make the file itself: prepareFile has done so
    // with its private mode, and SQLite takes an empty file as a new database.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Kept before rc is looked at: a failed open usually still gives a handle, which holds the
    // message for failure() and has to be closed.
    m_db = db;
    if (rc != SQLITE_OK) {
        std::optional<QString> problem = failure("opened");
        close();
        return problem;
    }
    // Set before the first statement, as the change of journal mode may already have to wait for
    // another connection's lock.
    sqlite3_busy_timeout(m_db, kBusyWaitMs);
    // Write-ahead: a commit needs no wait for the disk, and readers never hold the writer.
    Statement journal(m_db, "PRAGMA journal_mode=WAL");
    const int journalRc = journal.prepared() ? sqlite3_step(journal.get()) : SQLITE_ERROR;
    if (journalRc != SQLITE_ROW || exec("PRAGMA synchronous=NORMAL")) {
        std::optional<QString> problem = failure("opened");
        close();
        return problem;
    }
    if (std::optional<QString> problem = exec(kSchema)) {
        close();
        return problem;
    }
    exec(QByteArrayLiteral("PRAGMA user_version=").append(QByteArray::number(kSchemaVersion)).constData());
    return std::nullopt;
}

// Appends to both lists without clearing them, and a failure can leave them partly filled, so
// callers start with empty lists and discard them on failure.
std::optional<QString> HistoryFile::load(QList<AspectState>& states, QList<UptimeMark>& uptimes)
{
    if (!m_db)
        return failure("read");
    Statement stateRows(m_db, "SELECT domain, aspect, state, bad, detail, since FROM state");
    Statement uptimeRows(m_db, "SELECT domain, seconds, probed FROM uptime");
    if (!stateRows.prepared() || !uptimeRows.prepared())
        return failure("read");
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stateRows.get())) == SQLITE_ROW)
        states.append({stateRows.text(0), stateRows.text(1), stateRows.text(2), stateRows.number(3) != 0,
                       stateRows.text(4), stateRows.time(5)});
    // The loop ends at anything but a row; SQLITE_DONE alone tells that all rows were read.
    if (rc != SQLITE_DONE)
        return failure("read");
    while ((rc = sqlite3_step(uptimeRows.get())) == SQLITE_ROW)
        uptimes.append({uptimeRows.text(0), uptimeRows.real(1), uptimeRows.time(2)});
    if (rc != SQLITE_DONE)
        return failure("read");
    return std::nullopt;
}

// After a failure nothing of the batch is in the file, so the caller can keep it and hand it in
// again, as History::flush does, without storing a change twice.
std::optional<QString> HistoryFile::write(const Batch& batch)
{
    if (!m_db)
        return failure("written");
    if (batch.isEmpty())
        return std::nullopt;
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here, before any
    // row is written, and a failure leaves nothing to roll back.
    if (std::optional<QString> problem = exec("BEGIN IMMEDIATE"))
        return problem;
    bool written = true;
    {
        // Each statement is prepared once and run for every row of its list. The block ends their
        // life before the COMMIT or ROLLBACK.
        Statement change(m_db,
                         "INSERT INTO change(time, domain, aspect, old_state, old_bad, new_state, new_bad, "
                         "reason) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        Statement cycle(m_db, "INSERT INTO cycle(started, ended) VALUES(?, ?)");
        // Replaces the row with the same domain and aspect: a raid state going from "degraded" to
        // "matches" leaves one row here, while the change table gains one.
        Statement state(m_db,
                        "INSERT OR REPLACE INTO state(domain, aspect, state, bad, detail, since) "
                        "VALUES(?, ?, ?, ?, ?, ?)");
        Statement uptime(m_db, "INSERT OR REPLACE INTO uptime(domain, seconds, probed) VALUES(?, ?, ?)");
        // Carries the first failure through all four loops: once false, each loop stops at its
        // first row and control falls to the rollback.
        written = change.prepared() && cycle.prepared() && state.prepared() && uptime.prepared();
        for (const Change& row : batch.changes) {
            if (!written)
                break;
            change.bind(1, row.time);
            change.bind(2, row.domain);
            change.bind(3, row.aspect);
            change.bind(4, row.oldState);
            change.bind(5, row.oldBad);
            change.bind(6, row.newState);
            change.bind(7, row.newBad);
            change.bind(8, row.reason);
            written = change.run();
        }
        for (const Cycle& row : batch.cycles) {
            if (!written)
                break;
            cycle.bind(1, row.started);
            cycle.bind(2, row.ended);
            written = cycle.run();
        }
        for (const AspectState& row : batch.states) {
            if (!written)
                break;
            state.bind(1, row.domain);
            state.bind(2, row.aspect);
            state.bind(3, row.state);
            state.bind(4, row.bad);
            state.bind(5, row.detail);
            state.bind(6, row.since);
            written = state.run();
        }
        for (const UptimeMark& row : batch.uptimes) {
            if (!written)
                break;
            uptime.bind(1, row.domain);
            uptime.bind(2, row.seconds);
            uptime.bind(3, row.probed);
            written = uptime.run();
        }
    }
    if (written && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return std::nullopt;
    // The message is taken before the ROLLBACK, which would replace it. A COMMIT that fails comes
    // here too, as it can leave the transaction open. The ROLLBACK's own result is ignored, since
    // after some errors SQLite has rolled back already.
    std::optional<QString> problem = failure("written");
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return problem;
}

// Rows exactly at the cutoff stay, and a cycle goes by its end, so one that spans the cutoff is
// kept. States and uptimes are left alone: a state that has held for longer than the days kept
// must not lose its "since".
std::optional<QString> HistoryFile::removeBefore(const QDateTime& cutoff)
{
    if (!m_db)
        return failure("written");
    if (std::optional<QString> problem = exec("BEGIN IMMEDIATE"))
        return problem;
    Statement changes(m_db, "DELETE FROM change WHERE time < ?");
    Statement cycles(m_db, "DELETE FROM cycle WHERE ended < ?");
    bool removed = changes.prepared() && cycles.prepared();
    if (removed) {
        changes.bind(1, cutoff);
        cycles.bind(1, cutoff);
        removed = changes.run() && cycles.run();
    }
    if (removed && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return std::nullopt;
    std::optional<QString> problem = failure("written");
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return problem;
}

// Appends to the extract, which may be partly filled after a failure; History::read then discards
// it.
std::optional<QString> HistoryFile::read(const QDateTime& cyclesAfter, Extract& extract)
{
    if (!m_db)
        return failure("read");
    // One read transaction: the three lists belong to the same moment.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure("read");
    // From here on a failure is collected, not returned, so that the COMMIT at the end is reached:
    // a transaction left open would make the next BEGIN on this connection fail.
    std::optional<QString> problem;
    {
        // Changes of the same time come in the order they were stored, by rowid.
        Statement changes(m_db,
                          "SELECT time, domain, aspect, old_state, old_bad, new_state, new_bad, reason "
                          "FROM change ORDER BY time, rowid");
        // A cycle that ended exactly at the given time is included, as in the test History::read
        // applies to the pending cycles.
        Statement cycles(m_db, "SELECT started, ended FROM cycle WHERE ended >= ? ORDER BY started, rowid");
        if (!changes.prepared() || !cycles.prepared())
            problem = failure("read");
        int rc = SQLITE_DONE;
        // A year of 200 servers is tens of thousands of rows over a few hundred distinct texts.
        QHash<QByteArray, QString> known;
        while (!problem && (rc = sqlite3_step(changes.get())) == SQLITE_ROW)
            extract.changes.append({changes.time(0), changes.sharedText(1, known), changes.sharedText(2, known),
                                    changes.sharedText(3, known), changes.number(4) != 0, changes.sharedText(5, known),
                                    changes.number(6) != 0, changes.sharedText(7, known)});
        if (!problem && rc != SQLITE_DONE)
            problem = failure("read");
        if (!problem) {
            cycles.bind(1, cyclesAfter);
            while ((rc = sqlite3_step(cycles.get())) == SQLITE_ROW)
                extract.cycles.append({cycles.time(0), cycles.time(1)});
            if (rc != SQLITE_DONE)
                problem = failure("read");
        }
    }
    if (!problem) {
        // load() fills both lists; the uptimes are not part of what this method hands out and are
        // dropped.
        QList<UptimeMark> uptimes;
        problem = load(extract.states, uptimes);
    }
    // Nothing was written: this just ends the read transaction, after a failure too.
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return problem;
}

}  // namespace quorrin::history
