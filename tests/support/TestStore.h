#pragma once

#include "app/Settings.h"
#include "store/ServerCursor.h"

#include <QString>
#include <QTemporaryDir>

namespace quorrin::testsupport {

// Cipher settings of the right forms, drawn at random for one test run.
store::CipherSettings randomCipherSettings();

// The text of a settings file (RemoteServerMonitor.ini) with the cipher values, then the given
// lines of the [General] group, each ending in a line feed.
QByteArray settingsIni(const store::CipherSettings& cipher, const QByteArray& extraLines = QByteArray());

// A private working directory holding a fresh, empty "Servers.mdb", made current for the
// object's lifetime, with settings for the windows (random cipher values, the given programs,
// desktop notifications off).
class TestStore {
public:
    TestStore();
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString storeFile() const;  // absolute path of Servers.mdb
    app::Settings settings;

    // Stores a server with its password enciphered under settings.cipher.
    void addServer(const QString& domain, const QString& host, const QString& port, const QString& password,
                   const QString& raidStatus = QString());
    // Removes the record of a domain through a cursor of its own, as another program would; false
    // when no record has that domain.
    bool removeServer(const QString& domain);
    // The stored record of a domain (empty domain when there is none).
    store::ServerRecord record(const QString& domain) const;
    int count() const;

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    bool m_valid = false;
};

}  // namespace quorrin::testsupport
