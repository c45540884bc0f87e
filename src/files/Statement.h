#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <sqlite3.h>

namespace quorrin::files {

// A prepared SQLite statement, finalized when it goes out of scope. Texts are bound as UTF-8
// and kept as given: an empty text is an empty text unless a caller binds it with one of the
// OrNull functions, which store an empty value as NULL.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLite's result of the preparation; anything but SQLITE_OK leaves no statement to run.
    int prepareResult() const { return m_rc; }
    bool prepared() const { return m_rc == SQLITE_OK; }
    sqlite3_stmt* get() const { return m_stmt; }

    void bind(int index, const QString& value);
    void bind(int index, qint64 value);
    void bind(int index, bool value);
    void bind(int index, double value);
    void bind(int index, const QDateTime& value);  // milliseconds since the epoch
    void bindOrNull(int index, const QString& value);
    // A text of any bytes, stored as they are (SQLite keeps a text's bytes unchanged).
    void bindRawTextOrNull(int index, const QByteArray& value);
    void bindBlobOrNull(int index, const QByteArray& value);

    // One step: SQLITE_ROW while rows come, SQLITE_DONE at the end, else the failure.
    int step();
    // One step of a statement that changes rows, reset for the next values; true when done.
    bool run();

    QString text(int column) const;  // a null text for NULL
    // A text column's bytes as stored, whether they are UTF-8 or not.
    QByteArray rawText(int column) const;
    QByteArray blob(int column) const;
    // The same few texts come back in many rows: each is made once and shared through known.
    QString sharedText(int column, QHash<QByteArray, QString>& known) const;
    qint64 number(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    // In UTC: a time in the local zone would be worked out anew for every row read.
    QDateTime time(int column) const { return QDateTime::fromMSecsSinceEpoch(number(column), Qt::UTC); }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

}  // namespace quorrin::files
