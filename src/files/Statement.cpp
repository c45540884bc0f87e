/*
 * Wraps one SQLite statement from preparation to finalization. A caller checks prepared(), binds
 * parameters counted from 1, then calls step() for rows or run() for a change, and reads columns
 * counted from 0. Values read are copied out, since SQLite's own buffers last only until the next
 * step.
 */
#include "files/Statement.h"

namespace quorrin::files {

Statement::Statement(sqlite3* db, const char* sql)
{
    // The length -1 reads sql up to its terminating zero. On failure m_stmt stays null and m_rc
    // keeps the reason.
    m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
}

Statement::~Statement()
{
    // Finalizing a null statement does nothing, so a failed preparation needs no test.
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because utf8 ends with this
    // function.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, bool value)
{
    sqlite3_bind_int(m_stmt, index, value ? 1 : 0);
}

void Statement::bind(int index, double value)
{
    sqlite3_bind_double(m_stmt, index, value);
}

void Statement::bind(int index, const QDateTime& value)
{
    bind(index, value.toMSecsSinceEpoch());
}

void Statement::bindOrNull(int index, const QString& value)
{
    if (value.isEmpty())
        sqlite3_bind_null(m_stmt, index);
    else
        bind(index, value);
}

void Statement::bindRawTextOrNull(int index, const QByteArray& value)
{
    if (value.isEmpty())
        sqlite3_bind_null(m_stmt, index);
    else
        sqlite3_bind_text(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

void Statement::bindBlobOrNull(int index, const QByteArray& value)
{
    if (value.isEmpty())
        sqlite3_bind_null(m_stmt, index);
    else
        sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

int Statement::step()
{
    return sqlite3_step(m_stmt);
}

bool Statement::run()
{
    // The result is taken before the reset, which keeps the bound values. A row coming back counts
    // as not done.
    const int rc = sqlite3_step(m_stmt);
    sqlite3_reset(m_stmt);
    return rc == SQLITE_DONE;
}

QString Statement::text(int column) const
{
    // The text is fetched before its length, because fetching may convert the value and the length
    // must be that of the converted form.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return data == nullptr ? QString() : QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::rawText(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return data == nullptr ? QByteArray() : QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    // SQLite gives a null pointer for a blob of no bytes too, so it reads the same as NULL.
    return data == nullptr ? QByteArray() : QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

QString Statement::sharedText(int column, QHash<QByteArray, QString>& known) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The key borrows SQLite's bytes, so a text already known costs no copy.
    const QByteArray key = QByteArray::fromRawData(bytes, sqlite3_column_bytes(m_stmt, column));
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    QString value = QString::fromUtf8(key);
    // The stored key must be a deep copy: the borrowed bytes change with the next step, while
    // known outlives it.
    known.insert(QByteArray(key.constData(), key.size()), value);
    return value;
}

}  // namespace quorrin::files
