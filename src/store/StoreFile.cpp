/*
 * Opens, guards and creates the SQLite files that hold the server list. StoreFile::open examines
 * the file and its journals first, then connects, enters the object in a process-wide set and
 * looks for the table Server; a failure on the way leaves the object closed and throws a
 * StoreError. open, close and closeAll share that set, so an object must leave it when its handle
 * is closed. createStore stands apart: it makes the file and its table and keeps no connection.
 */
#include "store/StoreFile.h"

#include "files/FileKind.h"
#include "files/Statement.h"
#include "files/SystemError.h"
#include "store/StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::store {
namespace {

// The open files of this process, which closeAll ends.
std::set<StoreFile*>& openFiles()
{
    // Built at the first call. The pointers are not owned: open puts one in, close or closeAll
    // takes it out.
    static std::set<StoreFile*> files;
    return files;
}

QString displayName(const QString& fileName)
{
    return storeDisplayName(fileName);
}

// SQLite opens the journal files beside the store by their names and reads a journal it finds:
// one that is not a regular file (a named pipe would hang the read) is refused before.
void checkJournalFiles(const QString& fileName)
{
    // For 'Servers.mdb' the names tried are 'Servers.mdb-journal', 'Servers.mdb-wal' and
    // 'Servers.mdb-shm'. lstat looks at the name itself, so a link is examined as a link and not
    // as its target.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString journal = fileName + QLatin1String(suffix);
        struct stat info { };
        if (::lstat(QFile::encodeName(journal).constData(), &info) != 0)
            continue;
        const QString kind = files::irregularKind(info.st_mode);
        if (!kind.isEmpty())
            throw StoreError(StoreErrorNumber::CannotOpen,
                             QStringLiteral("The journal '%1' of the server store is %2, not a regular file; "
                                            "the store was not opened. Remove it if no program of yours made it.")
                                 .arg(displayName(journal), kind));
    }
}

// Returns for an empty file or one that starts with SQLite's header, and throws otherwise. The
// kind of the file is settled before its journals are looked at, and both before the first byte is
// read.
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
                             .arg(displayName(fileName), files::systemErrorText()));
    }
    struct stat info { };
    // Asked of the descriptor, not of the path, so the file examined is the one read below even if
    // the name is given to another file meanwhile.
    const bool examined = ::fstat(fd, &info) == 0;
    // Kept now because the close below may change errno before the message is made.
    const int statErrno = errno;
    const QString kind = examined ? files::irregularKind(info.st_mode) : QString();
    QFile file;
    // The order of the conditions matters: QFile gets the descriptor only once the file is known
    // to be regular. After a successful open QFile owns it and closes it on every way out, the
    // throws below included.
    if (!examined || !kind.isEmpty() || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (!examined)
            throw StoreError(StoreErrorNumber::CannotOpen,
                             QStringLiteral("Cannot open the server store '%1': %2")
                                 .arg(displayName(fileName), files::systemErrorText(statErrno)));
        // An empty kind here means that the file is regular but QFile could not open it.
        throw StoreError(StoreErrorNumber::CannotOpen,
                         QStringLiteral("The server store '%1' is %2, not a regular file; it was not opened.")
                             .arg(displayName(fileName), kind.isEmpty() ? QStringLiteral("unreadable") : kind));
    }
    checkJournalFiles(fileName);
    const QByteArray header = file.read(100);
    if (header.isEmpty())
        return;  // an empty file is an empty SQLite database; the table check tells the rest
    // The explicit length takes in the zero byte that ends the header string. A file of, say, 10
    // bytes cannot match and ends as NotADatabase below.
    if (header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return;
    // The engine's name starts at byte 4, and both names compared are 15 characters long.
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

// Numbers thrown by name here and codes passed through from SQLite reach callers in the same
// field, so the build stops if the two ever differ.
static_assert(StoreErrorNumber::CannotOpen == SQLITE_CANTOPEN && StoreErrorNumber::NotOpen == SQLITE_MISUSE
              && StoreErrorNumber::NotADatabase == SQLITE_NOTADB);

QString storeDisplayName(const QString& fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

StoreFile::~StoreFile()
{
    close();
}

// An object that is already open is closed first, so it never holds two connections. After a throw
// isOpen() is false.
void StoreFile::open(bool readOnly, int busyWaitMs)
{
    close();
    checkFileFormat(m_fileName);
    const QByteArray path = QFile::encodeName(m_fileName);
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a file removed since the check above gives an error instead of a
    // new, empty database.
    const int rc = sqlite3_open_v2(path.constData(), &db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. Its message belongs to that
        // handle, so text and code are read before the close, which is still due.
        const QString message = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw StoreError(code,
                         QStringLiteral("Cannot open the server store '%1': %2").arg(displayName(m_fileName), message));
    }
    m_db = db;
    m_canonicalFile = QFileInfo(m_fileName).canonicalFilePath();
    // From here on close() undoes everything. The wait is set before the table check, the first
    // real read of the file, so that a lock held at that moment is waited for too.
    openFiles().insert(this);
    sqlite3_busy_timeout(m_db, busyWaitMs);
    sqlite3_extended_result_codes(m_db, 1);
    qCDebug(lcStore) << "store opened" << (readOnly ? "read-only:" : "writable:") << m_canonicalFile;

    try {
        files::Statement check(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Server'");
        if (check.prepareResult() != SQLITE_OK)
            fail(check.prepareResult(), QStringLiteral("Reading the table list"));
        // A row means that the table exists, SQLITE_DONE that the query ran and found none.
        // Another result is a failure of the read itself, such as a lock held too long or a
        // damaged file.
        const int step = check.step();
        if (step == SQLITE_DONE)
            throw StoreError(StoreErrorNumber::TableNotFound,
                             QStringLiteral("The server store '%1' has no table Server.").arg(displayName(m_fileName)));
        if (step != SQLITE_ROW)
            fail(step, QStringLiteral("Reading the table list"));
    } catch (...) {
        close();
        throw;
    }
}

// May be called again at no cost. The canonical path is kept, so canonicalFile() still names the
// file last opened.
void StoreFile::close()
{
    if (m_db == nullptr)
        return;
    openFiles().erase(this);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void StoreFile::releaseCache() const
{
    if (m_db)
        sqlite3_db_release_memory(m_db);
}

void StoreFile::closeAll()
{
    // Does not call close(), which would erase from the set while this loop walks it. With the
    // handles set to null, later destructors find nothing left to close.
    for (StoreFile* file : openFiles()) {
        sqlite3_close_v2(file->m_db);
        file->m_db = nullptr;
    }
    openFiles().clear();
}

// Has no effect on a closed store and is not remembered: the next open sets its own wait.
void StoreFile::setBusyWait(int milliseconds)
{
    if (m_db != nullptr)
        sqlite3_busy_timeout(m_db, milliseconds);
}

void StoreFile::requireOpen() const
{
    if (m_db == nullptr)
        throw StoreError(StoreErrorNumber::NotOpen,
                         QStringLiteral("The server store '%1' is not open.").arg(displayName(m_fileName)));
}

// Reads the error from the connection, so call it right after the failed step, before another call
// on the same connection replaces the code and the text.
void StoreFile::fail(int sqliteCode, const QString& what) const
{
    int code = sqliteCode;
    QString message;
    if (m_db != nullptr) {
        code = sqlite3_extended_errcode(m_db);
        message = QString::fromUtf8(sqlite3_errmsg(m_db));
    } else {
        message = QString::fromUtf8(sqlite3_errstr(sqliteCode));
    }
    // The connection may hold no error of its own; the caller's code then stands, so that a
    // failure is not thrown with number 0.
    if (code == SQLITE_OK)
        code = sqliteCode;
    qCDebug(lcStore) << what << "failed with" << code << "on" << m_fileName;
    // The low byte of an extended code is its primary code: 517 & 0xff is 5, SQLITE_BUSY. The mask
    // thus catches the extended forms of SQLITE_NOTADB as well.
    if ((code & 0xff) == SQLITE_NOTADB)
        throw StoreError(
            StoreErrorNumber::NotADatabase,
            QStringLiteral("The server store '%1' is not an SQLite database.").arg(displayName(m_fileName)));
    throw StoreError(
        code, QStringLiteral("%1 failed on the server store '%2': %3").arg(what, displayName(m_fileName), message));
}

void createStore(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Readable and writable by its owner alone, whatever the umask: the passwords in it are only
    // enciphered. SQLite gives the journal files it makes beside it the same mode.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // O_EXCL reports an existing name, a link included. Nothing is removed on this path, since
        // the file is not ours.
        if (errno == EEXIST)
            throw StoreError(
                StoreErrorNumber::CannotOpen,
                QStringLiteral("The file '%1' already exists; it was left untouched.").arg(displayName(fileName)));
        throw StoreError(StoreErrorNumber::CannotOpen,
                         QStringLiteral("Cannot create '%1': %2").arg(displayName(fileName), files::systemErrorText()));
    }
    // The umask can take bits from the mode given to open: 0277 would leave 0400, which the owner
    // could not write. fchmod sets the exact mode.
    if (::fchmod(fd, 0600) != 0) {
        const QString reason = files::systemErrorText();
        ::close(fd);
        QFile::remove(fileName);
        throw StoreError(StoreErrorNumber::CannotOpen,
                         QStringLiteral("Cannot make '%1' private: %2").arg(displayName(fileName), reason));
    }
    ::close(fd);
    sqlite3* db = nullptr;
    // The new file is still empty, which SQLite takes as an empty database.
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // UNIQUE alone would let several records have a NULL Domain, so NOT NULL is needed beside it.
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
        // Removes the file made above; left in place, it would make the next attempt fail as
        // already existing.
        QFile::remove(fileName);
        throw StoreError(rc,
                         QStringLiteral("Cannot create the server store '%1': %2").arg(displayName(fileName), message));
    }
    sqlite3_close_v2(db);
}

}  // namespace quorrin::store
