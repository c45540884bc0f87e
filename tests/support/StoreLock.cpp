/*
 * Locks the store from a separate sqlite3 process: hold() feeds it a script that begins a
 * transaction, makes a flag file and sleeps, then waits for that flag, while release() and the
 * destructor kill the process.
 */
#include "support/StoreLock.h"

#include <QFile>
#include <QThread>

namespace quorrin::testsupport {

StoreLock::~StoreLock()
{
    release();
}

bool StoreLock::hold(const QString& storeFile, Kind kind, int seconds)
{
    if (!m_dir.isValid())
        return false;
    const QString flag = m_dir.filePath(QStringLiteral("locked"));
    m_holder.start(QStringLiteral("sqlite3"), {storeFile});
    if (!m_holder.waitForStarted())
        return false;
    m_holder.write(QStringLiteral("BEGIN %1;\n.shell touch '%2'\n.shell sleep %3\nCOMMIT;\n")
                       .arg(kind == Exclusive ? QStringLiteral("EXCLUSIVE") : QStringLiteral("IMMEDIATE"), flag)
                       .arg(seconds)
                       .toUtf8());
    m_holder.waitForBytesWritten();
    // End of input lets the shell exit once it has run COMMIT.
    m_holder.closeWriteChannel();
    // 400 polls of 10 ms make up the 4 s limit.
    for (int i = 0; i < 400 && !QFile::exists(flag); ++i)
        QThread::msleep(10);
    return QFile::exists(flag);
}

void StoreLock::release()
{
    if (m_holder.state() == QProcess::NotRunning)
        return;
    m_holder.kill();
    m_holder.waitForFinished();
}

}  // namespace quorrin::testsupport
