// Login credentials of a record: the host and port rules and the deciphered, expanded password.
#include "store/Cipher.h"
#include "store/LoginCredentials.h"

#include <QtTest>

using namespace quorrin::store;

namespace {

// Another key, prefix and suffix than in the cipher's test. The step 11 shares no factor with 36,
// so the key runs through all 36 characters before it repeats, starting 5, g. Being fixed, the
// settings are the same in the _data slots, which build stored texts and expected passwords with
// them, and in the tests that read those.
CipherSettings testSettings()
{
    QByteArray key;
    for (int i = 0; i < kCipherKeyLength; ++i)
        key.append("0123456789abcdefghijklmnopqrstuvwxyz"[(i * 11 + 5) % 36]);
    return {key, QByteArrayLiteral("zyxwvut"), QByteArrayLiteral("srqponmlk")};
}

}  // namespace

// Each test builds a ServerRecord, hands it to loginCredentials and looks at the two sides of the
// result: either the problem is None and there are credentials, or a problem is named and there
// are none. The order of the record's fields matters, as it is filled by position: domain, server
// host, SSH port, stored password and a last text left empty here.
class CredentialsTest : public QObject {
    Q_OBJECT

private slots:
    void hostPortAndPassword_data();
    void hostPortAndPassword();
    void noUsablePassword_data();
    void noUsablePassword();
    void loginUser_data();
    void loginUser();
    void unusableHostOrPort_data();
    void unusableHostOrPort();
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

    // The two defaults together: an empty ServerHost gives the domain, and an empty port gives 22.
    QTest::newRow("domain is the host, port 22") << "web.example"
                                                 << ""
                                                 << ""
                                                 << "pw"
                                                 << "web.example"
                                                 << "22"
                                                 << "pw";
    // A given ServerHost wins over the domain, which is then no part of the destination.
    QTest::newRow("host and port given") << "web"
                                         << "10.0.0.7"
                                         << "2222"
                                         << "pw"
                                         << "10.0.0.7"
                                         << "2222"
                                         << "pw";
    // The colons belong to the address and are not taken for the start of a port, and the zone
    // after the percent sign stays in the host. 65535 is the highest port that a 16-bit number
    // holds.
    QTest::newRow("IPv6 address with a zone, highest port") << "web"
                                                            << "fe80::1%eth0"
                                                            << "65535"
                                                            << "pw"
                                                            << "fe80::1%eth0"
                                                            << "65535"
                                                            << "pw";
    // The credentials carry the expanded password, here zyxwvutinnersrqponmlk, not the short form
    // that was typed and stored.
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
    // The euro sign is stored as code 0x80 and has to come back as U+20AC, which a Latin-1 reading
    // would not give.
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

    // encipher has no key slice for length 0 and returns nothing for an empty text, so that case
    // must not reach the dereference; the record gets empty bytes instead, which mean a login by
    // key.
    const QByteArray stored = typed.isEmpty() ? QByteArray() : *encipher(typed, settings);
    const ServerRecord record{domain, serverHost, sshPort, stored, QString()};
    const CredentialsResult result = loginCredentials(record, settings);
    QCOMPARE(result.problem, CredentialsProblem::None);
    // QVERIFY leaves the function when it fails, so the lines below never dereference empty
    // credentials.
    QVERIFY(result.credentials);
    QCOMPARE(result.credentials->byKey(), typed.isEmpty());
    QCOMPARE(result.credentials->host, host);
    QCOMPARE(result.credentials->port, port);
    QCOMPARE(result.credentials->password, password);
    // The details shown for a record have to agree with where the login goes. No row here names a
    // user in ServerHost; in loginUser, where some do, the two hosts differ.
    QCOMPARE(effectiveHost(record), host);
    QCOMPARE(effectivePort(record), port);
}

void CredentialsTest::noUsablePassword_data()
{
    QTest::addColumn<QByteArray>("stored");
    // One code more than the key has characters, so there is no key slice and nothing can be
    // deciphered.
    QTest::newRow("78 codes") << QByteArray(78, 'x');
    // Stored texts that decipher to what no password can be, as a password stored under another
    // CipherKey does: the SSH client would be given another password.
    const CipherSettings settings = testSettings();
    // Builds the stored bytes straight from the key slice and XOR, without going through encipher.
    // The texts are plain ASCII, so toLatin1 gives the same codes as Windows-1252, and their
    // lengths 9, 7 and 5 all have a slice.
    const auto storedAs = [&](const QString& plain) {
        const QByteArray codes = plain.toLatin1();
        return CryptText(codes, *KeySlice(codes.size(), settings));
    };
    QTest::newRow("deciphers to a line feed") << storedAs(QStringLiteral("pass\nword"));
    // In a short form the line end would not even stay last: expanded, it would stand before the
    // suffix, inside the password.
    QTest::newRow("deciphers to a carriage return") << storedAs(QStringLiteral("#short\r"));
    // The NUL is appended as a character and counts in the size, so the slice is the one for
    // length 5, not 4.
    QTest::newRow("deciphers to a NUL character") << storedAs(QStringLiteral("pass") + QChar(0));
}

void CredentialsTest::noUsablePassword()
{
    QFETCH(QByteArray, stored);
    const ServerRecord record{"web.example", "", "", stored, ""};
    const CredentialsResult result = loginCredentials(record, testSettings());
    // A stored password that cannot be used must not be treated like an empty one: that would turn
    // the record into a login by key without a word to the user.
    QCOMPARE(result.problem, CredentialsProblem::NoUsablePassword);
    QVERIFY(!result.credentials);
}

void CredentialsTest::unusableHostOrPort_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("serverHost");
    QTest::addColumn<QString>("sshPort");
    // Only the start is compared, so the reason may go on after this text without breaking the
    // rows.
    QTest::addColumn<QString>("reason");  // its start

    // These two hold the expected wording with a place for the refused text, which is quoted just
    // as it stands in the record, spaces and markup included.
    const QString host = QStringLiteral("the host \"%1\" is no host name or address that an SSH client can use");
    const QString port = QStringLiteral("the port \"%1\" is not a number from 1 to 65535");
    // One client read "56955 -oProxyCommand=..." as port 56955, the other refused it.
    QTest::newRow("an option after the port") << "web"
                                              << "10.0.0.7"
                                              << "56955 -oProxyCommand=x" << port.arg("56955 -oProxyCommand=x");
    QTest::newRow("port 0") << "web"
                            << "10.0.0.7"
                            << "0" << port.arg("0");
    // One above the highest port; cut to 16 bits it would become 0.
    QTest::newRow("port 65536") << "web"
                                << "10.0.0.7"
                                << "65536" << port.arg("65536");
    // Number parsers commonly accept a sign or spaces around the digits, so a check of the value
    // alone would let this row and the next one through as port 22.
    QTest::newRow("a signed port") << "web"
                                   << "10.0.0.7"
                                   << "+22" << port.arg("+22");
    QTest::newRow("a port with spaces") << "web"
                                        << "10.0.0.7"
                                        << " 22" << port.arg(" 22");
    // An SSH client run with this as its destination would read the leading dash as the start of
    // an option.
    QTest::newRow("a host that is an option") << "web"
                                              << "-oProxyCommand=x"
                                              << "" << host.arg("-oProxyCommand=x");
    QTest::newRow("a host with spaces") << "web"
                                        << " h.example "
                                        << "" << host.arg(" h.example ");
    QTest::newRow("a host with a path") << "web"
                                        << "h/../x"
                                        << "" << host.arg("h/../x");
    // The domain stands in for an empty ServerHost, so it has to pass the same rules as a host
    // that was typed.
    QTest::newRow("a domain with markup, no ServerHost") << "<b>web</b>"
                                                         << ""
                                                         << "" << host.arg("<b>web</b>");
    QTest::newRow("a host with a control character") << "web"
                                                     << "h\x1b"
                                                     << "" << host.arg("h\x1b");
    QTest::newRow("a letter outside ASCII") << "web" << QStringLiteral("h\u00f6st") << "" << host.arg("h\u00f6st");
    // A zone is allowed, as the row with fe80::1%eth0 shows, but a slash is no more allowed in it
    // than in the rest of the host.
    QTest::newRow("an IPv6 zone that is a path") << "web"
                                                 << "fe80::1%/x"
                                                 << "" << host.arg("fe80::1%/x");
    // 254 characters are one more than a DNS name can have. The reason quotes the first 64 and
    // then three dots, so a long host cannot flood the message.
    QTest::newRow("a very long host") << "web" << QString(254, u'h') << ""
                                      << host.arg(QString(64, u'h') + QStringLiteral("..."));
}

// A host or port that no client can use gives no credentials, with a reason that the monitor
// shows and quorrin-check prints for the server; both clients judge such a record alike.
void CredentialsTest::unusableHostOrPort()
{
    QFETCH(QString, domain);
    QFETCH(QString, serverHost);
    QFETCH(QString, sshPort);
    QFETCH(QString, reason);
    const CipherSettings settings = testSettings();
    // Each record is tried as a login by key and as a password login, since the destination has to
    // be refused in both cases.
    for (const QByteArray& stored : {QByteArray(), *encipher(QStringLiteral("pw"), settings)}) {
        const CredentialsResult result = loginCredentials({domain, serverHost, sshPort, stored, QString()}, settings);
        QCOMPARE(result.problem, CredentialsProblem::InvalidDestination);
        QVERIFY(!result.credentials);
        QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
    }
}

void CredentialsTest::loginUser_data()
{
    QTest::addColumn<QString>("serverHost");
    // An empty user marks a refused row; the host is then left empty too and is not compared.
    QTest::addColumn<QString>("user");  // empty: refused as no user name
    QTest::addColumn<QString>("host");

    // Without an at sign there is no user to split off, and root is the default.
    QTest::newRow("no host: the domain, as root") << ""
                                                  << "root"
                                                  << "web.example";
    QTest::newRow("host without a user: root") << "10.0.0.7"
                                               << "root"
                                               << "10.0.0.7";
    QTest::newRow("user and host") << "monitor@10.0.0.7"
                                   << "monitor"
                                   << "10.0.0.7";
    QTest::newRow("root named") << "root@10.0.0.7"
                                << "root"
                                << "10.0.0.7";
    // Dots, underscores and dashes are fine inside a name; the rows below show that a dash may not
    // come first.
    QTest::newRow("letters, digits, dot, underscore, dash") << "Mon.i_t-0r9@h"
                                                            << "Mon.i_t-0r9"
                                                            << "h";
    QTest::newRow("user may not be an option") << "-oProxyCommand=x@h"
                                               << ""
                                               << "";
    QTest::newRow("dash alone") << "-@h"
                                << ""
                                << "";
    // An at sign with nothing before it is refused and does not fall back to root, which stands
    // only for a host without an at sign.
    QTest::newRow("empty user") << "@h"
                                << ""
                                << "";
    QTest::newRow("space") << "mon itor@h"
                           << ""
                           << "";
    // The split gives the user a@b and the host h, and the user is refused for its at sign. Split
    // at the first one, it would be the user a with the host b@h.
    QTest::newRow("second at sign: split at the last") << "a@b@h"
                                                       << ""
                                                       << "";
    QTest::newRow("shell character") << "mon;itor@h"
                                     << ""
                                     << "";
    QTest::newRow("letter outside ASCII") << QStringLiteral("m\u00f6n@h") << ""
                                          << "";
}

void CredentialsTest::loginUser()
{
    QFETCH(QString, serverHost);
    QFETCH(QString, user);
    QFETCH(QString, host);
    const CipherSettings settings = testSettings();
    for (const QByteArray& stored : {QByteArray(), *encipher(QStringLiteral("pw"), settings)}) {
        const ServerRecord record{"web.example", serverHost, "", stored, ""};
        const CredentialsResult result = loginCredentials(record, settings);
        // As typed, for the details panel.
        QCOMPARE(effectiveHost(record), serverHost.isEmpty() ? QStringLiteral("web.example") : serverHost);
        if (user.isEmpty()) {
            // A bad user has a problem of its own, apart from InvalidDestination, so the message
            // can point at the part before the at sign.
            QCOMPARE(result.problem, CredentialsProblem::InvalidUser);
            QVERIFY(!result.credentials);
            // The user as split off, before any rule is applied: for a@b@h it is a@b, for @h it is
            // empty and the reason quotes an empty name.
            const QString typed = loginDestination(serverHost).user;
            QCOMPARE(result.reason,
                     QStringLiteral("the login user \"%1\" is not a user name: it may hold only "
                                    "letters, digits, \".\", \"_\" and \"-\", and may not start "
                                    "with \"-\"")
                         .arg(typed));
            // loginUserProblem has to agree with loginCredentials about the same name, here in
            // refusing it and at the end of the loop in accepting it.
            QVERIFY(loginUserProblem(typed));
            // There are no credentials to look at in a refused row, but the second stored password
            // still has its turn.
            continue;
        }
        QCOMPARE(result.problem, CredentialsProblem::None);
        QVERIFY(result.credentials);
        QCOMPARE(result.credentials->user, user);
        QCOMPARE(result.credentials->host, host);
        QVERIFY(!loginUserProblem(user));
    }
}

void CredentialsTest::unreadablePasswordWording()
{
    // The same message in two forms: a clause in lower case without a full stop, to follow other
    // words, and a sentence that stands alone. Both are compared in full, so a change of wording
    // has to be made in both and here.
    QCOMPARE(unreadablePasswordText(),
             QStringLiteral("the stored password cannot be read: enter it again in Server Maintenance"));
    QCOMPARE(unreadablePasswordSentence(),
             QStringLiteral("The stored password cannot be read: enter it again in Server Maintenance."));
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(CredentialsTest)
#include "tst_credentials.moc"
