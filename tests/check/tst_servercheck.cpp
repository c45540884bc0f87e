// The plugin's check of one stored server before any probe: a stored password that cannot be
// read is UNKNOWN with the one wording every program uses, and no probe is started for it; any
// other password reaches the probe; a program of the configured client that cannot be started
// is told by its own name and setting.
#include "check/ServerCheck.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Session.h"
#include "store/Cipher.h"
#include "support/TestStore.h"

#include <QtTest>

using namespace quorrin;

namespace {

// What ServerPassword holds when it deciphers to `plain` under the settings.
QByteArray storedAs(const QString& plain, const store::CipherSettings& cipher)
{
    const QByteArray codes = plain.toLatin1();
    return store::CryptText(codes, *store::KeySlice(codes.size(), cipher));
}

}  // namespace

class ServerCheckTest : public QObject {
    Q_OBJECT

private slots:
    void passwordBeforeProbe_data();
    void passwordBeforeProbe();
    void cannotStartNamesTheConfiguredClient_data();
    void cannotStartNamesTheConfiguredClient();
};

void ServerCheckTest::passwordBeforeProbe_data()
{
    QTest::addColumn<bool>("raw");  // `stored` is the field's bytes, else the deciphered text
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("readable");  // a probe is begun

    // No password stored: the server logs in by key, so the probe is begun.
    QTest::newRow("no password stored: key login") << true << QByteArray() << true;
    QTest::newRow("78 codes stored") << true << QByteArray(78, 'x') << false;
    QTest::newRow("deciphers to a line feed") << false << QByteArray("pass\nword") << false;
    QTest::newRow("deciphers to a carriage return") << false << QByteArray("#pass\r") << false;
    QTest::newRow("deciphers to a NUL character") << false << QByteArray("pass\0word", 9) << false;
    QTest::newRow("plain password") << false << QByteArray("Some-Password-1") << true;
    QTest::newRow("short form of 77 characters") << false << QByteArray("#") + QByteArray(76, 'w') << true;
}

void ServerCheckTest::passwordBeforeProbe()
{
    QFETCH(bool, raw);
    QFETCH(QByteArray, stored);
    QFETCH(bool, readable);
    const store::CipherSettings cipher = testsupport::randomCipherSettings();
    store::ServerRecord record;
    record.domain = QStringLiteral("alpha");
    record.serverHost = QStringLiteral("127.0.0.1");
    record.sshPort = QStringLiteral("22");
    record.serverPassword = raw ? stored : storedAs(QString::fromLatin1(stored), cipher);

    // A client that cannot start: a probe that is begun ends at once, with nothing contacted.
    remote::ProgramSettings programs;
    programs.plinkProgram = QStringLiteral("/nonexistent/quorrin/plink");
    remote::Session session;
    const check::ServerReport report = check::checkServer(record, cipher, *remote::makeClient(programs), session, 5);

    QCOMPARE(report.domain, QStringLiteral("alpha"));
    QCOMPARE(report.state, check::PluginState::Unknown);
    const QString unreadable = QStringLiteral(
        "alpha: the stored password cannot be read: enter it again in Server Maintenance");
    if (readable) {
        QVERIFY2(report.text != unreadable, qPrintable(report.text));
        QVERIFY2(report.text.contains(QStringLiteral("/nonexistent/quorrin/plink")), qPrintable(report.text));
    } else {
        QCOMPARE(report.text, unreadable);
    }
    QVERIFY(!report.probed);
}

void ServerCheckTest::cannotStartNamesTheConfiguredClient_data()
{
    QTest::addColumn<bool>("openSsh");
    QTest::addColumn<QString>("sshProgram");  // ssh's program; plink's is always missing
    QTest::addColumn<QString>("askpass");
    QTest::addColumn<QString>("password");  // empty: a key login, which needs no helper
    QTest::addColumn<QString>("named");     // the program the message names
    QTest::addColumn<QString>("setting");   // the setting it tells to change
    QTest::addColumn<QString>("notNamed");  // a setting of the other client, never named

    const QString missing = QStringLiteral("/nonexistent/quorrin");
    QTest::newRow("plink missing") << false << QStringLiteral("ssh") << QString() << QString()
                                   << missing + QStringLiteral("/plink") << QStringLiteral("Set PlinkProgram")
                                   << QStringLiteral("SshProgram");
    QTest::newRow("ssh missing") << true << missing + QStringLiteral("/ssh") << QString() << QString()
                                 << missing + QStringLiteral("/ssh") << QStringLiteral("Set SshProgram")
                                 << QStringLiteral("PlinkProgram");
    QTest::newRow("quorrin-askpass missing")
        << true << QStringLiteral("ssh") << missing + QStringLiteral("/quorrin-askpass")
        << QStringLiteral("Some-Password-1") << missing + QStringLiteral("/quorrin-askpass")
        << QStringLiteral("Set SshClient") << QStringLiteral("PlinkProgram");
}

void ServerCheckTest::cannotStartNamesTheConfiguredClient()
{
    QFETCH(bool, openSsh);
    QFETCH(QString, sshProgram);
    QFETCH(QString, askpass);
    QFETCH(QString, password);
    QFETCH(QString, named);
    QFETCH(QString, setting);
    QFETCH(QString, notNamed);

    remote::ProgramSettings programs;
    programs.sshClient = openSsh ? remote::SshClient::OpenSsh : remote::SshClient::Plink;
    programs.plinkProgram = QStringLiteral("/nonexistent/quorrin/plink");
    programs.sshProgram = sshProgram;
    programs.askpassProgram = askpass;
    // Nothing listens on port 1: a client that started would be refused, never answered.
    const store::LoginCredentials credentials{QStringLiteral("127.0.0.1"), QStringLiteral("1"), password};
    remote::Session session;
    const check::StatusProbeRun run = check::runStatusProbeWithin(credentials, *remote::makeClient(programs), session,
                                                                  5);
    QCOMPARE(run.outcome.kind, remote::ProbeOutcome::NotStarted);
    QVERIFY(run.localFailure.has_value());
    const QString& message = *run.localFailure;
    QVERIFY2(message.contains(QStringLiteral("\"%1\" cannot be started").arg(named)), qPrintable(message));
    QVERIFY2(message.contains(setting), qPrintable(message));
    QVERIFY2(!message.contains(notNamed), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("No server was contacted.")), qPrintable(message));
}

QTEST_GUILESS_MAIN(ServerCheckTest)
#include "tst_servercheck.moc"
