// The host-key check of both clients against real OpenSSH servers: a key the client does not
// know is read with its fingerprint and stored where the client looks it up (PuTTY's cache for
// plink; known_hosts, hashed or not, for ssh), so that the next probe answers; a key other than
// the one shown is never stored; a changed key is replaced only when that is confirmed. And the
// texts of host keys: PuTTY's cache entries and the known_hosts lines.

#include "files/Account.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/HostKeyCheck.h"
#include "remote/HostKeyText.h"
#include "remote/ProbeWait.h"
#include "remote/Session.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

using namespace quorrin;
using namespace quorrin::remote;
using namespace quorrin::testsupport;

// Runs both clients' host-key reading and storing against a locally started SSH server, and checks
// the text functions for host keys beside it. initTestCase sets up one server and one home for all
// tests and copies known_hosts and PuTTY's cache once they hold the server's key. forgetServerKey
// rewrites those files to hold no key or a foreign one, and cleanup puts the copies back after
// each test. In between, the client tests go through probe, read and store, and compare what comes
// back with serverKey. The declaration makes SshClient usable as the type of a data column.
Q_DECLARE_METATYPE(quorrin::remote::SshClient)

namespace {

// A key that no test server has, as PuTTY caches it and as known_hosts holds it.
constexpr char kOtherPuttyValue[] = "0x3b41da2c51857332e092f89398c6c807afebcf5bde6c696f5a332562241b9889,"
                                    "0x6feb3634758cc5e43c65990c253714d617049807b2a2b94e546b098db397dc61";
constexpr char kOtherOpenSshKey[] = "AAAAC3NzaC1lZDI1NTE5AAAAIGHcl7ONCWtUTrmisgeYBBfWFDclDJllPOTFjHU0Nuvv";
// The SHA-256 fingerprint of that same key. puttyCacheEntriesGiveTheirFingerprint checks that the
// three constants agree, so they can only be changed together.
constexpr char kOtherFingerprint[] = "SHA256:Cs5BvM4FYCNVxmkpzva3o22ph8ErnlU/n4FbBbH6748";

// The longest wait, in milliseconds, for one reading or storing to end. When it runs out, read()
// and store() return a default-constructed result for the caller to compare.
constexpr int kCheckMs = 60000;

// fromBase64 skips characters that are not base64, so a mistyped key gives another blob here, not
// an error.
HostKey ed25519(const QByteArray& base64)
{
    return {QStringLiteral("ssh-ed25519"), QByteArray::fromBase64(base64)};
}

}  // namespace

// QtTest runs the private slots as tests in the order declared, apart from initTestCase, cleanup
// and the _data slots, which it calls itself. Members are destroyed in reverse order: the home
// goes before the servers it was built on, and the work folder goes last.
class HostKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void puttyCacheEntriesGiveTheirFingerprint();
    void knownHostsNames_data();
    void knownHostsNames();
    void knownHostsEdits_data();
    void knownHostsEdits();

    void acceptedKeyLetsTheNextProbeAnswer_data();
    void acceptedKeyLetsTheNextProbeAnswer();
    void keyOtherThanTheShownIsNotStored_data();
    void keyOtherThanTheShownIsNotStored();
    void changedKeyIsReplacedOnlyWhenConfirmed_data();
    void changedKeyIsReplacedOnlyWhenConfirmed();

private:
    ProgramSettings programs(SshClient client) const;
    // Makes the client know no key of the server (other: another key instead).
    void forgetServerKey(SshClient client, bool other);
    ProbeOutcome::Kind probe(SshClient client);
    HostKeyReading read(const Client& client);
    HostKeyStoring store(const Client& client, const PresentedKey& shown, bool confirmed);
    PresentedKey serverKey() const;

    // Holds the probe's capture file and the folder that one data row uses as TMPDIR; it is also
    // the current directory of the process.
    QTemporaryDir m_work;
    std::unique_ptr<SshServers> m_servers;
    std::unique_ptr<OpenSshHome> m_home;
    // The content of known_hosts while all servers are known; what cleanup writes back.
    QByteArray m_knownHosts;
    // The same for PuTTY's cache. forgetServerKey also starts from this copy, not from the file as
    // it is at that moment.
    QByteArray m_puttyCache;
};

// A skip or failure in here keeps QtTest from running the tests, so they can rely on the servers
// and the home being there.
void HostKeysTest::initTestCase()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
        QSKIP("the OpenSSH client ssh (openssh-client) is not on PATH");
    QVERIFY(m_work.isValid());
    // Relative paths, also those of child processes, now resolve below a folder that is removed at
    // the end.
    QVERIFY(QDir::setCurrent(m_work.path()));
    becomeSubreaper();
    m_servers = std::make_unique<SshServers>();
    QVERIFY2(m_servers->start(SshServerSetup()) == 0, qPrintable(m_servers->errorString()));
    m_home = std::make_unique<OpenSshHome>(*m_servers);
    QVERIFY2(m_home->isValid(), qPrintable(m_home->errorString()));
    // Must come before the copies are taken: copied earlier, known_hosts would be restored without
    // the servers' keys.
    QVERIFY(m_home->knowAllServers());
    m_knownHosts = m_home->sshFile(QStringLiteral("known_hosts"));
    // PuTTY's files lie below the servers' home and are opened directly, while the OpenSSH files
    // go through m_home. The cache must exist by now, since opening it read-only does not create
    // it.
    QFile cache(m_servers->homePath() + QStringLiteral("/.putty/sshhostkeys"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    m_puttyCache = cache.readAll();
}

// Runs after each data row too, and after a failed one. Without it a key stored by one row would
// let the next one's first probe answer, where HostKeyUnknown is expected.
void HostKeysTest::cleanup()
{
    if (!m_home)
        return;
    QVERIFY(m_home->writeSshFile(QStringLiteral("known_hosts"), m_knownHosts));
    // Emptied, so that the HashKnownHosts setting of one row does not reach the next.
    QVERIFY(m_home->writeSshFile(QStringLiteral("config"), QByteArray()));
    QFile cache(m_servers->homePath() + QStringLiteral("/.putty/sshhostkeys"));
    QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write(m_puttyCache);
}

ProgramSettings HostKeysTest::programs(SshClient client) const
{
    ProgramSettings programs;
    programs.sshClient = client;
    programs.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
    // A connection kept from an earlier probe would be past the host-key check already, so with
    // reuse at 0 every probe has to face the key again.
    programs.reuseConnections = 0;
    return programs;
}

// The expected key comes from the servers' own known_hosts line, not from a client, so it can
// judge what the clients read. A line that does not parse gives an empty PresentedKey.
PresentedKey HostKeysTest::serverKey() const
{
    const std::optional<HostKey> key = knownHostsKey(m_servers->knownHostsLine(0).toUtf8());
    return key ? presentedKey(*key) : PresentedKey();
}

void HostKeysTest::forgetServerKey(SshClient client, bool other)
{
    const QString port = m_servers->server(0).portText();
    if (client == SshClient::OpenSsh) {
        const QByteArray line =
            QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 %2\n").arg(port, QLatin1String(kOtherOpenSshKey)).toUtf8();
        QVERIFY(m_home->writeSshFile(QStringLiteral("known_hosts"), other ? line : QByteArray()));
        return;
    }
    // For plink only this server's ed25519 entry is taken out; all other entries of the copied
    // cache stay.
    const QByteArray name = puttyCacheName(QStringLiteral("ssh-ed25519"), port, QStringLiteral("127.0.0.1")).toUtf8();
    QByteArray cache;
    for (const QByteArray& line : m_puttyCache.split('\n')) {
        if (!line.isEmpty() && !line.startsWith(name + ' '))
            cache += line + '\n';
    }
    // The old entry is gone by now, so the name has one entry in the cache, the foreign one.
    if (other)
        cache += name + ' ' + kOtherPuttyValue + '\n';
    QFile file(m_servers->homePath() + QStringLiteral("/.putty/sshhostkeys"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(cache);
}

ProbeOutcome::Kind HostKeysTest::probe(SshClient client)
{
    // A new session and a new client for each probe: nothing learnt by an earlier one can decide
    // the outcome, only the files on disk.
    Session session;
    const ProbeRunEnd end = runProbe(*makeClient(programs(client)), session, Probe::Status,
                                     m_servers->server(0).credentials(), m_work.filePath(QStringLiteral("~mirl.tmp")),
                                     30);
    return end.outcome.kind;
}

// Turns the asynchronous reading into a plain call. Each call makes its own check, which is
// destroyed on return, after the result has been copied out of the spy.
HostKeyReading HostKeysTest::read(const Client& client)
{
    const std::unique_ptr<HostKeyCheck> check = client.hostKeyCheck(m_servers->server(0).credentials());
    QSignalSpy ended(check.get(), &HostKeyCheck::readingEnded);
    check->read();
    // wait() counts only signals emitted while it runs its event loop. A check that emitted
    // readingEnded from inside read() itself would therefore look like a timeout.
    if (!ended.wait(kCheckMs))
        return {};
    return ended.at(0).at(0).value<HostKeyReading>();
}

// Works as read() does, with a new check that has seen no reading: all it gets of the earlier one
// is the key in shown. confirmed is the consent to replace a different stored key.
HostKeyStoring HostKeysTest::store(const Client& client, const PresentedKey& shown, bool confirmed)
{
    const std::unique_ptr<HostKeyCheck> check = client.hostKeyCheck(m_servers->server(0).credentials());
    QSignalSpy ended(check.get(), &HostKeyCheck::storingEnded);
    check->store(shown, confirmed);
    if (!ended.wait(kCheckMs))
        return {};
    return ended.at(0).at(0).value<HostKeyStoring>();
}

void HostKeysTest::puttyCacheEntriesGiveTheirFingerprint()
{
    // Both forms of the foreign key must lead to the same blob, and its hash to the fingerprint
    // written down above, so the conversion is not just compared with itself.
    const std::optional<HostKey> other = puttyCacheKey(QStringLiteral("ssh-ed25519"), QLatin1String(kOtherPuttyValue));
    QVERIFY(other);
    QCOMPARE(other->blob, ed25519(kOtherOpenSshKey).blob);
    QCOMPARE(sha256Fingerprint(other->blob), QLatin1String(kOtherFingerprint));
    // The test servers' own key, as plink cached it.
    const std::optional<QString> value = puttyCacheValue(
        m_puttyCache,
        puttyCacheName(QStringLiteral("ssh-ed25519"), m_servers->server(0).portText(), QStringLiteral("127.0.0.1")));
    QVERIFY(value);
    const std::optional<HostKey> own = puttyCacheKey(QStringLiteral("ssh-ed25519"), *value);
    QVERIFY(own);
    // Two separate sources must agree here: plink's cache entry, and the servers' known_hosts line
    // behind serverKey().
    QCOMPARE(presentedKey(*own), serverKey());
}

// Port 22 leaves the host bare; any other port puts it in brackets with the port behind, so
// "web1.example.org" with 2222 becomes "[web1.example.org]:2222".
void HostKeysTest::knownHostsNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("port 22") << "web1.example.org"
                             << "22"
                             << "web1.example.org";
    QTest::newRow("another port") << "web1.example.org"
                                  << "2222"
                                  << "[web1.example.org]:2222";
    QTest::newRow("an address") << "127.0.0.1"
                                << "40022"
                                << "[127.0.0.1]:40022";
}

void HostKeysTest::knownHostsNames()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, name);
    QCOMPARE(knownHostsName(host, port), name);
    // ssh -G's answer names it so too.
    SshHostConfig config = readSshConfig(QStringLiteral("hostname %1\nport %2\nuserknownhostsfile /k /k2\n"
                                                        "hashknownhosts yes\n")
                                             .arg(host, port)
                                             .toUtf8());
    QCOMPARE(config.knownHostsName(), name);
    // One userknownhostsfile line can name several files; it is split at the space, and the order
    // is kept.
    QCOMPARE(config.userKnownHostsFiles, QStringList({"/k", "/k2"}));
    QVERIFY(config.hashKnownHosts);
    // A hashed name matches that name and no other.
    const QString hashed = hashedHostName(name, QByteArray(20, '\x5a'));
    QVERIFY(hostFieldNames(hashed, name));
    QVERIFY(!hostFieldNames(hashed, name + QLatin1Char('x')));
}

// The column others is the number of entries that hold a different key of the same type under
// exactly this name. It is counted whether or not they are replaced, which lets a caller see that
// a confirmation is needed.
void HostKeysTest::knownHostsEdits_data()
{
    const QByteArray other = QByteArray("ssh-ed25519 ") + kOtherOpenSshKey;
    const QByteArray otherType = "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTY=";
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("others");
    QTest::addColumn<QByteArray>("expected");  // "NEW": the server's key line
    QTest::newRow("empty file") << QByteArray() << false << 0 << QByteArray("NEW\n");
    QTest::newRow("another host kept") << QByteArray("other.example.org " + other + "\n") << false << 0
                                       << QByteArray("other.example.org " + other + "\nNEW\n");
    // A host may have one key of each type, so an ecdsa entry is no changed ed25519 key: others
    // stays 0 and the new line is added.
    QTest::newRow("another type kept") << QByteArray("[127.0.0.1]:2222 " + otherType + "\n") << false << 0
                                       << QByteArray("[127.0.0.1]:2222 " + otherType + "\nNEW\n");
    // Without replace the content comes back untouched; only others, at 1, tells that a different
    // key stands in the way.
    QTest::newRow("changed, not replaced") << QByteArray("[127.0.0.1]:2222 " + other + "\n") << false << 1
                                           << QByteArray("[127.0.0.1]:2222 " + other + "\n");
    QTest::newRow("changed, replaced") << QByteArray("# mine\n[127.0.0.1]:2222 " + other + "\n") << true << 1
                                       << QByteArray("# mine\nNEW\n");
    // The line also serves a.example.org, so only the one name is taken out of its list and the
    // other host keeps its old key.
    QTest::newRow("replaced for this name only") << QByteArray("a.example.org,[127.0.0.1]:2222 " + other + "\n") << true
                                                 << 1 << QByteArray("a.example.org " + other + "\nNEW\n");
    QTest::newRow("pattern never replaced") << QByteArray("[127.0.0.*]:2222 " + other + "\n") << true << 0
                                            << QByteArray("[127.0.0.*]:2222 " + other + "\nNEW\n");
}

void HostKeysTest::knownHostsEdits()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, replace);
    QFETCH(int, others);
    QFETCH(QByteArray, expected);
    const HostKey key = ed25519("AAAAC3NzaC1lZDI1NTE5AAAAIOZ8f/X9h2YVUKQVTyrMM3V3GxJ2/UT9vLyzIPQAClzG");
    const QString name = QStringLiteral("[127.0.0.1]:2222");
    const KnownHostsEdit edit = addKnownHost(file, name, key, false, replace, QByteArray());
    QCOMPARE(edit.others, others);
    // replace() changes every occurrence, so a row's other text, keys included, must not contain
    // "NEW".
    expected.replace("NEW", name.toUtf8() + " ssh-ed25519 " + key.blob.toBase64());
    QCOMPARE(edit.content, expected);
    // Once stored, the file holds it: nothing more is added.
    const KnownHostsEdit again = addKnownHost(edit.content, name, key, false, replace, QByteArray());
    QCOMPARE(again.content, edit.content);
    // In the row "changed, not replaced" the key was never stored, so already cannot hold; its
    // others of 1 lets it pass. Rows with others at 0 must report already.
    QVERIFY(again.already || edit.others > 0);
    // A hashed entry of the name is found and replaced alike.
    const QByteArray hashed = hashedHostName(name, QByteArray(20, '\x11')).toUtf8() + " ssh-ed25519 " + kOtherOpenSshKey
        + "\n";
    // The entry is salted with 0x11 and the new one with 0x22. To find it, the name has to be
    // hashed with the entry's own salt, and the expected content shows that the line was written
    // anew.
    const KnownHostsEdit rehashed = addKnownHost(hashed, name, key, true, true, QByteArray(20, '\x22'));
    QCOMPARE(rehashed.others, 1);
    QCOMPARE(rehashed.content,
             hashedHostName(name, QByteArray(20, '\x22')).toUtf8() + " ssh-ed25519 " + key.blob.toBase64() + "\n");
}

void HostKeysTest::acceptedKeyLetsTheNextProbeAnswer_data()
{
    QTest::addColumn<SshClient>("client");
    QTest::addColumn<QByteArray>("config");  // ~/.ssh/config
    QTest::addColumn<QByteArray>("stored");  // how the line in known_hosts begins
    QTest::addColumn<QString>("temporary");  // TMPDIR's folder below the work folder, or none
    QTest::newRow("plink") << SshClient::Plink << QByteArray() << QByteArray() << QString();
    QTest::newRow("openssh, hashed names")
        << SshClient::OpenSsh << QByteArray("HashKnownHosts yes\n") << QByteArray("|1|") << QString();
    // PORT stands for the server's port, which is known only once the server runs; the test fills
    // it in.
    QTest::newRow("openssh, plain names") << SshClient::OpenSsh << QByteArray("HashKnownHosts no\n")
                                          << QByteArray("[127.0.0.1]:PORT ssh-ed25519 ") << QString();
    // ssh reads its option's value as a list of files with "%" tokens: the key is fetched into
    // a private file all the same.
    QTest::newRow("openssh, temporary folder with a space and a percent sign")
        << SshClient::OpenSsh << QByteArray("HashKnownHosts yes\n") << QByteArray("|1|")
        << QStringLiteral("temporary files %d");
}

void HostKeysTest::acceptedKeyLetsTheNextProbeAnswer()
{
    QFETCH(SshClient, client);
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, stored);
    QFETCH(QString, temporary);
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    // Set up before TMPDIR is changed, because a failing QVERIFY or QCOMPARE returns at once and
    // would otherwise leave the changed value to later rows. An empty old value is treated as
    // unset.
    const auto restoreTemporary = qScopeGuard([&] {
        if (oldTemporary.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemporary);
    });
    if (!temporary.isEmpty()) {
        QVERIFY(QDir(m_work.path()).mkpath(temporary));
        qputenv("TMPDIR", QFile::encodeName(m_work.filePath(temporary)));
    }
    QVERIFY(m_home->writeSshFile(QStringLiteral("config"), config));
    forgetServerKey(client, false);
    // Proves the starting point: without it, a key still known would let the later probe answer
    // with nothing stored.
    QCOMPARE(probe(client), ProbeOutcome::HostKeyUnknown);

    const std::unique_ptr<Client> sshClient = makeClient(programs(client));
    const HostKeyReading reading = read(*sshClient);
    QVERIFY2(reading.state == HostKeyReading::State::Unknown, qPrintable(reading.failure));
    QCOMPARE(reading.key, serverKey());
    QCOMPARE(reading.destination, QStringLiteral("127.0.0.1 port %1").arg(m_servers->server(0).portText()));

    // No confirmation is needed for a key where none was stored before.
    const HostKeyStoring storing = store(*sshClient, reading.key, false);
    QVERIFY2(storing.result == HostKeyStoring::Result::Stored, qPrintable(storing.failure));
    // The real client is the judge here: it answers only if the key lies where it looks and in a
    // form it accepts.
    QCOMPARE(probe(client), ProbeOutcome::Answered);
    QCOMPARE(read(*sshClient).state, HostKeyReading::State::Known);
    // Accepted once more, it is found stored as it is.
    QCOMPARE(store(*sshClient, reading.key, false).result, HostKeyStoring::Result::Stored);
    if (client == SshClient::OpenSsh) {
        // The file ssh -G names: in the account's home, over which the fixture's lies.
        QCOMPARE(storing.place, files::accountHome() + QStringLiteral("/.ssh/known_hosts"));
        stored.replace("PORT", m_servers->server(0).portText().toUtf8());
        const QByteArray file = m_home->sshFile(QStringLiteral("known_hosts"));
        // known_hosts was emptied at the start, so one newline means one entry: the second store
        // added no duplicate.
        QVERIFY2(file.startsWith(stored) && file.count('\n') == 1, file.constData());
    }
}

void HostKeysTest::keyOtherThanTheShownIsNotStored_data()
{
    QTest::addColumn<SshClient>("client");
    QTest::newRow("plink") << SshClient::Plink;
    QTest::newRow("openssh") << SshClient::OpenSsh;
}

// What is stored is what was shown: a fingerprint that the server does not present stores nothing.
void HostKeysTest::keyOtherThanTheShownIsNotStored()
{
    QFETCH(SshClient, client);
    forgetServerKey(client, false);
    const std::unique_ptr<Client> sshClient = makeClient(programs(client));
    const PresentedKey shown{QStringLiteral("ssh-ed25519"), QLatin1String(kOtherFingerprint)};
    // confirmed is true on purpose: the refusal can then come only from the fingerprint not
    // matching, not from a missing confirmation.
    const HostKeyStoring storing = store(*sshClient, shown, true);
    QCOMPARE(storing.result, HostKeyStoring::Result::NotShown);
    QCOMPARE(storing.presented, serverKey());
    // The probe shows that neither key was stored, not even the one the server really presented.
    QCOMPARE(probe(client), ProbeOutcome::HostKeyUnknown);
}

void HostKeysTest::changedKeyIsReplacedOnlyWhenConfirmed_data()
{
    QTest::addColumn<SshClient>("client");
    QTest::newRow("plink") << SshClient::Plink;
    QTest::newRow("openssh") << SshClient::OpenSsh;
}

void HostKeysTest::changedKeyIsReplacedOnlyWhenConfirmed()
{
    QFETCH(SshClient, client);
    forgetServerKey(client, true);
    QCOMPARE(probe(client), ProbeOutcome::HostKeyChanged);
    const std::unique_ptr<Client> sshClient = makeClient(programs(client));
    const HostKeyReading reading = read(*sshClient);
    QVERIFY2(reading.state == HostKeyReading::State::Changed, qPrintable(reading.failure));
    // The reading gives the key presented now as key and the planted one only as oldFingerprint;
    // mixed up, the user would confirm the wrong one.
    QCOMPARE(reading.key, serverKey());
    QCOMPARE(reading.oldFingerprint, QLatin1String(kOtherFingerprint));

    // One confirmation (the key shown) is not enough.
    QCOMPARE(store(*sshClient, reading.key, false).result, HostKeyStoring::Result::NeedsConfirmed);
    // Still HostKeyChanged: the refused storing has left the foreign key in place.
    QCOMPARE(probe(client), ProbeOutcome::HostKeyChanged);
    // The second one replaces it.
    const HostKeyStoring storing = store(*sshClient, reading.key, true);
    QVERIFY2(storing.result == HostKeyStoring::Result::Stored, qPrintable(storing.failure));
    QCOMPARE(probe(client), ProbeOutcome::Answered);
    // The foreign key must be gone, not just joined by the new one.
    if (client == SshClient::OpenSsh)
        QVERIFY(!m_home->sshFile(QStringLiteral("known_hosts")).contains(kOtherOpenSshKey));
}

// A QCoreApplication is enough: nothing here has a window, but the signal waits need an event
// loop.
QTEST_GUILESS_MAIN(HostKeysTest)
#include "tst_hostkeys.moc"
