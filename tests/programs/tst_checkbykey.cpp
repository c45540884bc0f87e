// quorrin-check, the program, checking servers stored without a password: it logs in by key
// with the SSH agent of its environment or the key its settings file names (KeyFile), as root or
// as the user of user@host, and tells a refused key and a server that wants a password apart.

#include "support/CheckProgram.h"
#include "support/KeyLogin.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorrin;
using testsupport::SshServerSetup;

namespace {

// The path is a macro that must expand to a string literal when this file is compiled.
const QString kProgram = QStringLiteral(QUORRIN_CHECK_PROGRAM);
// Stored as the RAID baseline of each server below. The rows that expect exit status 0 need it to
// match what the server reports.
const QString kMdstat = QString::fromLatin1(testsupport::kDefaultMdstat);
// Used twice, for the account the second server accepts and for the user part of the stored host,
// which must stay the same.
const QString kLoginUser = QStringLiteral("quorrinmon");

// The exit code starts at -1, which no row expects, so a result that was never filled in cannot
// pass for a success.
struct Run {
    int exitCode = -1;
    QString out;
    QByteArray err;
};

}  // namespace

// The servers, keys and store are set up once. Each data row then changes only the key the agent
// holds and the key the settings file names, runs the program on one stored server and reads its
// exit status and its line.
class TestCheckByKey : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::SshServers> m_ssh;  // first: it points HOME at its own folder
    // Created in initTestCase() rather than with the object, because it has to come after the
    // servers have moved HOME.
    std::unique_ptr<testsupport::TestStore> m_store;
    // Needed beyond the setup: the servers are configured from these keys, and each row picks its
    // agent key and its key file from them by name.
    std::unique_ptr<testsupport::KeyLoginKeys> m_keys;
    QTemporaryDir m_config;  // XDG_CONFIG_HOME with the settings file

    // Rewrites the whole file for each row. Truncate matters here: a KeyFile line left from the
    // row before would give "no key at all" a key. The store must exist already, since its cipher
    // settings go into the file. Returns false at the first step that fails.
    bool writeSettings(const QByteArray& extraLines)
    {
        const QString file = m_config.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini"));
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return false;
        QFile settings(file);
        // The rights are narrowed to the owner before the cipher settings are written. The file is
        // closed when the local QFile goes out of scope, so its content is on disk before the
        // program starts.
        return settings.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && settings.write(testsupport::settingsIni(m_store->settings.cipher, extraLines)) > 0;
    }

    Run run(const QStringList& args)
    {
        const testsupport::CheckRun ran = testsupport::runCheckProgram(kProgram, m_config.path(), m_store->path(),
                                                                       args);
        return Run{ran.exitCode, QString::fromUtf8(ran.out), ran.err};
    }

private slots:
    void initTestCase()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QVERIFY(QFileInfo(kProgram).isExecutable());
        QVERIFY(m_config.isValid());
        m_ssh = std::make_unique<testsupport::SshServers>();
        m_keys = std::make_unique<testsupport::KeyLoginKeys>();
        QVERIFY2(m_keys->isValid(), qPrintable(m_keys->errorString()));
        // The order fixes the indexes used below: 0 accepts only a key, 1 only a key for
        // kLoginUser, and 2 is the default setup, which asks for a password.
        QVERIFY2(m_ssh->start(QList<SshServerSetup>{m_keys->keyOnlyServer(), m_keys->userOnlyServer(kLoginUser),
                                                    SshServerSetup()}),
                 qPrintable(m_ssh->errorString()));
        m_store = std::make_unique<testsupport::TestStore>();
        QVERIFY(m_store->isValid());
        const QString host = QStringLiteral("127.0.0.1");
        // The empty argument is the password. Leaving it empty is what makes the program log in by
        // key.
        m_store->addServer(QStringLiteral("bykey"), host, m_ssh->server(0).portText(), QString(), kMdstat);
        m_store->addServer(QStringLiteral("asuser"), kLoginUser + QLatin1Char('@') + host, m_ssh->server(1).portText(),
                           QString(), kMdstat);
        m_store->addServer(QStringLiteral("wantspassword"), host, m_ssh->server(2).portText(), QString(), kMdstat);
    }

    // Also runs when the setup stopped early. Resetting a pointer that was never set does nothing,
    // so no check is needed. The servers go last because HOME points into their folder.
    void cleanupTestCase()
    {
        m_store.reset();
        m_ssh.reset();
    }

    void logsInByKey_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("agent");    // the agent's key: "key", "other", "" (no agent)
        QTest::addColumn<QString>("keyFile");  // the key KeyFile names: "key", "other", "" (none)
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");  // what the line says after "QUORRIN <state> - "

        // Three rows expect this same text: a refused agent key, a refused key file and no key at
        // all. The program does not tell these cases apart.
        const QString noKey = QStringLiteral(
            "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)");
        // On success the text is just the domain, so these rows test the login and not the wording
        // of the result. Agent and key file are never set together, so each one has to work alone.
        QTest::newRow("agent") << "bykey"
                               << "key"
                               << "" << 0 << "bykey";
        QTest::newRow("key file, no agent") << "bykey"
                                            << ""
                                            << "key" << 0 << "bykey";
        QTest::newRow("user, agent") << "asuser"
                                     << "key"
                                     << "" << 0 << "asuser";
        QTest::newRow("user, key file") << "asuser"
                                        << ""
                                        << "key" << 0 << "asuser";
        QTest::newRow("agent with another key") << "bykey"
                                                << "other"
                                                << "" << 2 << noKey;
        QTest::newRow("key file refused") << "bykey"
                                          << ""
                                          << "other" << 2 << noKey;
        QTest::newRow("no key at all") << "bykey"
                                       << ""
                                       << "" << 2 << noKey;
        // The agent does hold the key, so the failure comes from the server's demand for a
        // password, and the text must differ from noKey.
        QTest::newRow("server wants a password") << "wantspassword"
                                                 << "key"
                                                 << "" << 2 << "the server asks for a password, and none is stored";
    }

    void logsInByKey()
    {
        QFETCH(QString, domain);
        QFETCH(QString, agent);
        QFETCH(QString, keyFile);
        QFETCH(int, exitCode);
        QFETCH(QString, text);

        // Kept in a named variable so that it lives until the function ends and so outlasts the
        // run of the program below.
        const testsupport::KeyLogin login(m_keys->named(agent), m_keys->named(keyFile));
        QVERIFY2(login.isReady(), qPrintable(login.errorString()));
        // Written after the login is set up, since the path of the key file comes from it.
        // encodeName() gives the path in the bytes the file system uses.
        QVERIFY(writeSettings("KeyFile=" + QFile::encodeName(login.keyFile()) + '\n'));

        const Run result = run({QStringLiteral("-H"), domain, QStringLiteral("-t"), QStringLiteral("20")});
        // Checked for the refused logins too: a failed check is a result and belongs on standard
        // output, not among the errors.
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QCOMPARE(result.exitCode, exitCode);
        // Two words are enough because the rows use only the exit codes 0 and 2. A row with a
        // warning (1) would need a third case here.
        QVERIFY2(result.out.startsWith(QStringLiteral("QUORRIN %1 - ").arg(exitCode == 0 ? "OK" : "CRITICAL")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(text), qPrintable(result.out));
    }
};

QTEST_GUILESS_MAIN(TestCheckByKey)
#include "tst_checkbykey.moc"
