// Login credentials of a record: the host and port rules and the deciphered, expanded password.
#include "store/Cipher.h"
#include "store/LoginCredentials.h"

#include <QtTest>

using namespace quorrin::store;

namespace {

CipherSettings testSettings()
{
    QByteArray key;
    for (int i = 0; i < kCipherKeyLength; ++i)
        key.append("0123456789abcdefghijklmnopqrstuvwxyz"[(i * 11 + 5) % 36]);
    return {key, QByteArrayLiteral("zyxwvut"), QByteArrayLiteral("srqponmlk")};
}

}  // namespace

class CredentialsTest : public QObject {
    Q_OBJECT

private slots:
    void hostPortAndPassword_data();
    void hostPortAndPassword();
    void noUsablePassword_data();
    void noUsablePassword();
    void unreadablePasswordWording();
};

void CredentialsTest::hostPortAndPassword_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("serverHost");
    QTest::addColumn<QString>("sshPort");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");

    const CipherSettings s = testSettings();
    const QString prefix = QString::fromLatin1(s.passwordPrefix);
    const QString suffix = QString::fromLatin1(s.passwordSuffix);

    QTest::newRow("domain is the host, port 22") << "web.example"
                                                 << ""
                                                 << ""
                                                 << "pw"
                                                 << "web.example"
                                                 << "22"
                                                 << "pw";
    QTest::newRow("host and port given") << "web"
                                         << "10.0.0.7"
                                         << "2222"
                                         << "pw"
                                         << "10.0.0.7"
                                         << "2222"
                                         << "pw";
    QTest::newRow("host and port not trimmed or checked") << "web"
                                                          << " h.example "
                                                          << " 99999x"
                                                          << "pw"
                                                          << " h.example "
                                                          << " 99999x"
                                                          << "pw";
    QTest::newRow("short form expanded") << "web"
                                         << ""
                                         << ""
                                         << "#inner"
                                         << "web"
                                         << "22" << prefix + "inner" + suffix;
    // No stored password: the server logs in by key, and the credentials carry no password.
    QTest::newRow("no password: key login") << "web.example"
                                            << ""
                                            << ""
                                            << ""
                                            << "web.example"
                                            << "22"
                                            << "";
    QTest::newRow("cp1252 password") << "web"
                                     << ""
                                     << "" << QStringLiteral("\u20acuro\u00e9") << "web"
                                     << "22" << QStringLiteral("\u20acuro\u00e9");
}

void CredentialsTest::hostPortAndPassword()
{
    QFETCH(QString, domain);
    QFETCH(QString, serverHost);
    QFETCH(QString, sshPort);
    QFETCH(QString, typed);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, password);
    const CipherSettings settings = testSettings();

    const QByteArray stored = typed.isEmpty() ? QByteArray() : *encipher(typed, settings);
    const ServerRecord record{domain, serverHost, sshPort, stored, QString()};
    const CredentialsResult result = loginCredentials(record, settings);
    QCOMPARE(result.problem, CredentialsProblem::None);
    QVERIFY(result.credentials);
    QCOMPARE(result.credentials->byKey(), typed.isEmpty());
    QCOMPARE(result.credentials->host, host);
    QCOMPARE(result.credentials->port, port);
    QCOMPARE(result.credentials->password, password);
    QCOMPARE(effectiveHost(record), host);
    QCOMPARE(effectivePort(record), port);
}

void CredentialsTest::noUsablePassword_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("78 codes") << QByteArray(78, 'x');
    // Stored texts that decipher to what no password can be, as a password stored under another
    // CipherKey does: the SSH client would be given another password.
    const CipherSettings settings = testSettings();
    const auto storedAs = [&](const QString& plain) {
        const QByteArray codes = plain.toLatin1();
        return CryptText(codes, *KeySlice(codes.size(), settings));
    };
    QTest::newRow("deciphers to a line feed") << storedAs(QStringLiteral("pass\nword"));
    QTest::newRow("deciphers to a carriage return") << storedAs(QStringLiteral("#short\r"));
    QTest::newRow("deciphers to a NUL character") << storedAs(QStringLiteral("pass") + QChar(0));
}

void CredentialsTest::noUsablePassword()
{
    QFETCH(QByteArray, stored);
    const ServerRecord record{"web.example", "", "", stored, ""};
    const CredentialsResult result = loginCredentials(record, testSettings());
    QCOMPARE(result.problem, CredentialsProblem::NoUsablePassword);
    QVERIFY(!result.credentials);
}

void CredentialsTest::unreadablePasswordWording()
{
    QCOMPARE(unreadablePasswordText(),
             QStringLiteral("the stored password cannot be read: enter it again in Server Maintenance"));
    QCOMPARE(unreadablePasswordSentence(),
             QStringLiteral("The stored password cannot be read: enter it again in Server Maintenance."));
}

QTEST_GUILESS_MAIN(CredentialsTest)
#include "tst_credentials.moc"
