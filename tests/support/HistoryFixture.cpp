/*
 * Reads rows through a separate read-only connection, holds a write lock from another, and mounts
 * small tmpfs folders that tests can fill. Mounting needs root, and the mounts stay hidden from
 * other processes only if enterPrivateMounts() has succeeded first. Failures are reported through
 * return values and state, not exceptions.
 */
#include "support/HistoryFixture.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quorrin::testsupport {

namespace {

QString fillerPath(const QString& folder)
{
    return folder + QStringLiteral("/filler");
}

}  // namespace

QStringList sqliteRows(const QString& file, const char* sql)
{
    QStringList result;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("cannot open ") + file};
    }
    // Waits up to two seconds for a lock held by another connection before a step fails as busy.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        result << QStringLiteral("cannot prepare: ") + QString::fromUtf8(sqlite3_errmsg(db));
    // After a failed prepare the statement is null, so the loop is skipped and the error text
    // remains the only row.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        QStringList columns;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
        result << columns.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

WriteLock::WriteLock(const QString& file)
{
    sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    // IMMEDIATE takes the write lock now instead of at the first write. No busy timeout is set, so
    // if another connection has the lock, held() is false at once.
    m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

WriteLock::~WriteLock()
{
    sqlite3_close(m_db);
}

bool enterPrivateMounts()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return false;
    // A new namespace starts with a copy of the mounts, which may still be shared with the old
    // one; making them private recursively stops later mounts from spreading.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

SmallDisk::SmallDisk(const QString& folder) : m_folder(folder)
{
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot make ") + folder;
        return;
    }
    m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=512k,mode=0700") == 0;
    if (!m_mounted)
        m_error =
            QStringLiteral("cannot mount a tmpfs on %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while files on the disk are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    QFile filler(fillerPath(m_folder));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray block(4096, 'x');
    // write() may only reach QFile's buffer; flush() makes a full disk show here and end the loop.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // Whatever is left is less than one block.
    const QByteArray small(64, 'x');
    while (filler.write(small) == small.size() && filler.flush()) {
    }
    return true;
}

bool SmallDisk::free()
{
    return QFile::remove(fillerPath(m_folder));
}

}  // namespace quorrin::testsupport
