/*
 * Gives a test its own store in a temporary folder and reads or changes it through short-lived
 * cursors. The constructor draws cipher settings, enters the folder and creates the store there;
 * the destructor goes back to the earlier folder. Each helper opens a new cursor on the store
 * file, so it sees what other cursors have saved.
 */
#include "support/TestStore.h"

#include "store/Cipher.h"

#include <QDir>
#include <QRandomGenerator>
#include <stdexcept>

namespace quorrin::testsupport {
namespace {

QByteArray randomText(const QByteArray& alphabet, int length)
{
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(int(QRandomGenerator::global()->bounded(quint32(alphabet.size())))));
    return text;
}

}  // namespace

store::CipherSettings randomCipherSettings()
{
    const QByteArray letters = "abcdefghijklmnopqrstuvwxyz";
    // The key is 77 lowercase letters and digits, the prefix 7 letters and the suffix 9.
    return store::CipherSettings{randomText(letters + "0123456789", 77), randomText(letters, 7),
                                 randomText(letters, 9)};
}

QByteArray settingsIni(const store::CipherSettings& cipher, const QByteArray& extraLines)
{
    return "[General]\nCipherKey=" + cipher.cipherKey + "\nPasswordPrefix=" + cipher.passwordPrefix
        + "\nPasswordSuffix=" + cipher.passwordSuffix + "\n" + extraLines;
}

TestStore::TestStore() : m_previousDir(QDir::currentPath())
{
    settings.cipher = randomCipherSettings();
    // Tests that look at desktop notifications turn them on, with a bus of their own; no other
    // test may reach the desktop session of whoever runs it.
    settings.alerts.desktopNotifications = false;
    // The folder must be current before createStore(), which gets only a relative file name.
    m_valid = m_dir.isValid() && QDir::setCurrent(m_dir.path());
    if (m_valid)
        store::createStore(QString::fromLatin1(store::kDefaultStoreFile));
}

TestStore::~TestStore()
{
    // This body runs before m_dir is destroyed, so the temporary folder is no longer current when
    // it is removed.
    QDir::setCurrent(m_previousDir);
}

QString TestStore::storeFile() const
{
    return QDir(m_dir.path()).filePath(QString::fromLatin1(store::kDefaultStoreFile));
}

void TestStore::addServer(const QString& domain, const QString& host, const QString& port, const QString& password,
                          const QString& raidStatus)
{
    // No password: a server that logs in by key.
    const std::optional<QByteArray> stored = password.isEmpty() ? QByteArray()
                                                                : store::encipher(password, settings.cipher);
    // Throwing before a cursor is opened leaves the store without a half-filled record.
    if (!stored)
        throw std::invalid_argument("test password cannot be enciphered");
    store::ServerCursor cursor(storeFile());
    cursor.open();
    // AddNew() starts the record, the writes fill it and Update() stores it, so the order matters.
    cursor.AddNew();
    cursor.write(store::Field::Domain, domain);
    cursor.write(store::Field::ServerHost, host);
    cursor.write(store::Field::SSHPort, port);
    cursor.write(store::Field::ServerPassword, *stored);
    cursor.write(store::Field::RAID_Status, raidStatus);
    cursor.Update();
}

bool TestStore::removeServer(const QString& domain)
{
    store::ServerCursor cursor(storeFile());
    cursor.open();
    if (!cursor.FindFirst(domain))
        return false;
    cursor.Delete();
    return true;
}

store::ServerRecord TestStore::record(const QString& domain) const
{
    store::ServerCursor cursor(storeFile());
    cursor.open();
    if (!cursor.FindFirst(domain))
        return store::ServerRecord{};
    return cursor.record();
}

int TestStore::count() const
{
    store::ServerCursor cursor(storeFile());
    cursor.open();
    int n = 0;
    // An empty store is answered here, before any move to a record.
    if (cursor.AtEOF())
        return 0;
    cursor.MoveFirst();
    while (!cursor.AtEOF()) {
        ++n;
        cursor.MoveNext();
    }
    return n;
}

}  // namespace quorrin::testsupport
