#pragma once

// What the tests of the history file share: its rows read through a connection of the test's
// own, another program's write lock on it, and a small disk that can be filled.

#include <QString>
#include <QStringList>

struct sqlite3;

namespace quorrin::testsupport {

// Every row a query gives, each as its columns' texts joined by "|"; one line saying why when the
// file cannot be read.
QStringList sqliteRows(const QString& file, const char* sql);

// Another program's connection that holds the file's write lock while it lives.
class WriteLock {
public:
    explicit WriteLock(const QString& file);
    ~WriteLock();  // its transaction is rolled back
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return m_held; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// Makes this process's mount namespace its own, with private mounts: the small disks it mounts
// are seen by nobody else. Call it in main, before any thread starts; false without root or
// where namespaces are refused.
bool enterPrivateMounts();

// A tmpfs of 512 KiB mounted on a folder for the object's lifetime (in the private mount
// namespace), which fill() fills to the last block and free() empties again.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    QString errorString() const { return m_error; }
    QString path() const { return m_folder; }
    bool fill();
    bool free();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};

}  // namespace quorrin::testsupport
