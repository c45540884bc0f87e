// Servers stored without a password log in by key: the invocations of such a server carry no
// password channel and cannot prompt, and the real plink logs in to real OpenSSH servers set up
// as OpenSSH ships them (root by key only) with the keys of an ssh-agent or of the KeyFile
// setting; a refusal says what is missing.

#include "remote/CaptureFolder.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Invocations.h"
#include "remote/PlinkClient.h"
#include "remote/ProbeCommands.h"
#include "remote/ProbeRun.h"
#include "remote/Session.h"
#include "remote/StatusCommand.h"
#include "support/KeyLogin.h"
#include "support/SshServers.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

using namespace quorrin;
using namespace quorrin::remote;
using namespace quorrin::testsupport;

// Checks key login on two levels. The first test compares the program and the exact argument list
// that PlinkClient builds for password, agent and key-file servers, without running them. The
// second runs real probes against three local servers that differ in whom they let in and how; the
// first row that needs them starts them and later rows share them. Each of its rows sets up its
// own agent and key file, then checks the reason, the kind, the captured answer and the server's
// own count of key logins. The declarations make the two enums usable as types of data columns.
Q_DECLARE_METATYPE(ProbeOutcome::Kind)
Q_DECLARE_METATYPE(quorrin::remote::Probe)

namespace {

// The test creates neither this path nor the key file's below; both are only compared as text in
// argument lists.
const QString kChannel = QStringLiteral("/tmp/quorrin-pw-channel");
const QString kKeyFile = QStringLiteral("/home/monitor/.ssh/monitor.ppk");
// Used twice, and the two must agree: the third server is set up for this user, and the "user
// only" rows log in as it.
const QString kLoginUser = QStringLiteral("quorrinmon");

}  // namespace

// Members are destroyed in reverse order, so the keys would go before the servers set up with
// them; cleanupTestCase therefore drops the servers first.
class KeyLoginTest : public QObject {
    Q_OBJECT

    quorrin::remote::Session m_session;  // this test's own

private slots:
    void initTestCase();
    void cleanupTestCase();

    void invocations_data();
    void invocations();
    void probesLogInByKey_data();
    void probesLogInByKey();

private:
    // Becomes TMPDIR in initTestCase, before the keys, the servers and the capture folders are
    // made.
    QTemporaryDir m_work;
    // Null until the first row of probesLogInByKey that is not skipped, and then kept for the
    // remaining rows.
    std::unique_ptr<SshServers> m_servers;
    std::unique_ptr<KeyLoginKeys> m_keys;
    // This and the two below are positions in the list given to start(), and -1 until the servers
    // are started.
    int m_keyOnly = -1;       // PermitRootLogin prohibit-password, the key authorized
    int m_passwordOnly = -1;  // root by password, no key authorized
    int m_userOnly = -1;      // root never; the user kLoginUser by key or password
};

// There is no check for SSH servers here: a skip at this point would also drop invocations, which
// needs none.
void KeyLoginTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    // Child processes inherit the variable, so their temporary files land in the work folder as
    // well.
    qputenv("TMPDIR", QFile::encodeName(m_work.path()));
}

void KeyLoginTest::cleanupTestCase()
{
    // Done here while the keys and the work folder still exist.
    m_servers.reset();
}

// The expected arguments are complete and in order, so an option added, lost or moved fails the
// row. The column which selects the method that builds the invocation.
void KeyLoginTest::invocations_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    // Taken from default settings. The test leaves healthChecks at its default too, so both sides
    // build the same command.
    const QString status = statusCommand(ProgramSettings().healthChecks);
    const QString raid = QString::fromLatin1(kRaidCommand);
    const QString verify = QString::fromLatin1(kVerificationCommand);
    // -pwfile names a file that holds the password, which keeps the password itself off the
    // command line, where other processes could read it.
    const QStringList byPassword{"-P", "2222", "-pwfile", kChannel};
    // A probe's error output is judged, never shown: its log says whether keys were tried.
    const QStringList byAgent{"-P", "2222", "-batch", "-v"};
    // The key file is an addition to the agent's options, not another way in: -batch and -v stay,
    // and -i follows them.
    const QStringList byKeyFile{"-P", "2222", "-batch", "-v", "-i", kKeyFile};
    // The verification leaves out -v, whose log would mix with the output of the command, but
    // keeps -batch: without a stored password a prompt would have no answer.
    const QStringList consoleByAgent{"-P", "2222", "-batch"};
    const QStringList consoleByKeyFile{"-P", "2222", "-batch", "-i", kKeyFile};
    const QString destination = QStringLiteral("root@db.example");

    QTest::newRow("password, status") << "pw"
                                      << ""
                                      << "root"
                                      << "status"
                                      << "plink" << (QStringList(byPassword) << destination << status);
    // A password server keeps its login as it is: the key file is for servers without one.
    QTest::newRow("password and key file, status") << "pw" << kKeyFile << "root"
                                                   << "status"
                                                   << "plink" << (QStringList(byPassword) << destination << status);
    // The terminal gets the same password options as a probe, but putty as the program and no
    // command after the destination.
    QTest::newRow("password, terminal") << "pw"
                                        << ""
                                        << "root"
                                        << "terminal"
                                        << "putty" << (QStringList(byPassword) << destination);
    // An empty password is what makes a server a key-login one; with no key file either, only the
    // agent's keys are left and no -i appears.
    QTest::newRow("agent, status") << ""
                                   << ""
                                   << "root"
                                   << "status"
                                   << "plink" << (QStringList(byAgent) << destination << status);
    QTest::newRow("agent, RAID") << ""
                                 << ""
                                 << "root"
                                 << "raid"
                                 << "plink" << (QStringList(byAgent) << destination << raid);
    // -no-antispoof turns off the prompt that plink can show after the login. It stands with the
    // options, before the destination, as plink takes what follows the host as the command.
    QTest::newRow("agent, verification") << ""
                                         << ""
                                         << "root"
                                         << "verification"
                                         << "plink"
                                         << (QStringList(consoleByAgent) << "-no-antispoof" << destination << verify);
    // putty is a window the administrator types into: it may ask, so it takes no -batch.
    QTest::newRow("agent, terminal") << ""
                                     << ""
                                     << "root"
                                     << "terminal"
                                     << "putty" << (QStringList{"-P", "2222"} << destination);
    QTest::newRow("key file, status") << "" << kKeyFile << "root"
                                      << "status"
                                      << "plink" << (QStringList(byKeyFile) << destination << status);
    QTest::newRow("key file, RAID") << "" << kKeyFile << "root"
                                    << "raid"
                                    << "plink" << (QStringList(byKeyFile) << destination << raid);
    QTest::newRow("key file, verification")
        << "" << kKeyFile << "root"
        << "verification"
        << "plink" << (QStringList(consoleByKeyFile) << "-no-antispoof" << destination << verify);
    // The rows with the user monitor differ from those for root only in the destination; the login
    // options depend on the password and the key file, not on the user.
    QTest::newRow("user, password, status") << "pw"
                                            << ""
                                            << "monitor"
                                            << "status"
                                            << "plink" << (QStringList(byPassword) << "monitor@db.example" << status);
    QTest::newRow("user, agent, RAID") << ""
                                       << ""
                                       << "monitor"
                                       << "raid"
                                       << "plink" << (QStringList(byAgent) << "monitor@db.example" << raid);
    QTest::newRow("user, verification") << ""
                                        << ""
                                        << "monitor"
                                        << "verification"
                                        << "plink"
                                        << (QStringList(consoleByAgent) << "-no-antispoof"
                                                                        << "monitor@db.example" << verify);
    QTest::newRow("user, terminal") << "pw"
                                    << ""
                                    << "monitor"
                                    << "terminal"
                                    << "putty" << (QStringList(byPassword) << "monitor@db.example");
    // The key file is passed to putty as well, again without -batch, so that it can still ask, for
    // example for the key's passphrase.
    QTest::newRow("key file, terminal") << "" << kKeyFile << "root"
                                        << "terminal"
                                        << "putty" << (QStringList{"-P", "2222", "-i", kKeyFile} << destination);
}

void KeyLoginTest::invocations()
{
    QFETCH(QString, password);
    QFETCH(QString, keyFile);
    QFETCH(QString, user);
    QFETCH(QString, which);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    ProgramSettings programs;
    programs.keyFile = keyFile;
    // Filled by position: host, port, password, user. Swapping the last two would still compile,
    // as both are strings.
    const store::LoginCredentials credentials{QStringLiteral("db.example"), QStringLiteral("2222"), password, user};
    // A key login is given no channel; were one given, it must not be used.
    const QString channel = password.isEmpty() ? QString() : kChannel;
    const PlinkClient client(programs);
    // The login must be known from the credentials and the session alone: nothing is contacted in
    // this test, and the calls below dereference it.
    const std::optional<ServerLogin> login = client.knownLogin(credentials, m_session);
    QVERIFY(login);
    Invocation invocation;
    // Whatever is not named here falls through to the terminal. A misspelt "status" would thus
    // build putty's invocation and fail on the program name.
    if (which == QLatin1String("status"))
        invocation = client.probeInvocation(Probe::Status, credentials, *login, channel, 30);
    else if (which == QLatin1String("raid"))
        invocation = client.probeInvocation(Probe::Raid, credentials, *login, channel, 30);
    else if (which == QLatin1String("verification"))
        invocation = client.verificationInvocation(credentials, *login, channel);
    else
        invocation = client.terminalInvocation(credentials, *login, channel);
    QCOMPARE(invocation.program, program);
    QCOMPARE(invocation.arguments, arguments);
    // contains() compares whole arguments, so "-pwfile" is no match; only the password "pw"
    // standing as an argument of its own fails this.
    QVERIFY(!invocation.arguments.contains(QStringLiteral("pw")));
}

// Each row combines a server, the agent's keys, the key file and the stored password with the
// outcome expected from them. The strings for server, agent and keyFile are looked up by the test,
// so they have to be spelt as it expects.
void KeyLoginTest::probesLogInByKey_data()
{
    // "key only", "password only", "user only" (logged in to as kLoginUser), "user only, as root"
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("agent");     // the agent's keys: "key", "other", "none" (no agent)
    QTest::addColumn<QString>("keyFile");   // the key KeyFile names (PuTTY form): "key", "other", "" (none)
    QTest::addColumn<QString>("password");  // stored password; empty: key login
    QTest::addColumn<quorrin::remote::Probe>("probe");
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QByteArray>("capture");  // empty: no answer
    QTest::addColumn<QString>("reason");

    // A status answer ends with the same mdstat text that makes up the whole RAID answer; only the
    // lines before it differ.
    const QByteArray status = QByteArray("93784\n0\n03:00\n") + kDefaultMdstat;
    const QByteArray raid(kDefaultMdstat);
    QTest::newRow("agent, status probe") << "key only"
                                         << "key"
                                         << ""
                                         << "" << Probe::Status << ProbeOutcome::Answered << status << "answered";
    QTest::newRow("agent, RAID probe") << "key only"
                                       << "key"
                                       << ""
                                       << "" << Probe::Raid << ProbeOutcome::Answered << raid << "answered";
    // Shows that the key file is enough on its own.
    QTest::newRow("key file, no agent") << "key only"
                                        << "none"
                                        << "key"
                                        << "" << Probe::Status << ProbeOutcome::Answered << status << "answered";
    // The agent's refused key must not keep the key file from being tried.
    QTest::newRow("key file, agent with another key")
        << "key only"
        << "other"
        << "key"
        << "" << Probe::Status << ProbeOutcome::Answered << status << "answered";
    QTest::newRow("agent with another key")
        << "key only"
        << "other"
        << ""
        << "" << Probe::Status << ProbeOutcome::AccessDenied << QByteArray()
        << "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)";
    // The refused key file gives the same text as the rows around it, where the agent holds
    // another key or there is none: the reason covers all of these cases at once.
    QTest::newRow("key file refused")
        << "key only"
        << "none"
        << "other"
        << "" << Probe::Status << ProbeOutcome::AccessDenied << QByteArray()
        << "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)";
    QTest::newRow("no agent, no key file")
        << "key only"
        << "none"
        << ""
        << "" << Probe::Status << ProbeOutcome::AccessDenied << QByteArray()
        << "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)";
    // Here the server would take a password, so the row expects a kind of its own: what is missing
    // is the stored password, not a key.
    QTest::newRow("server asks for a password") << "password only"
                                                << "key"
                                                << ""
                                                << "" << Probe::Status << ProbeOutcome::PasswordWanted << QByteArray()
                                                << "the server asks for a password, and none is stored";
    // A user other than root cannot read /root: the backup report is missing from the answer.
    const QByteArray asUser = QByteArray("93784\n") + kDefaultMdstat;
    QTest::newRow("user, agent") << "user only"
                                 << "key"
                                 << ""
                                 << "" << Probe::Status << ProbeOutcome::Answered << asUser << "answered";
    QTest::newRow("user, key file, RAID probe") << "user only"
                                                << "none"
                                                << "key"
                                                << "" << Probe::Raid << ProbeOutcome::Answered << raid << "answered";
    // The one row that succeeds by password. It must leave the server's count of key logins
    // unchanged.
    QTest::newRow("user, password") << "user only"
                                    << "none"
                                    << ""
                                    << "Fixture-Root-Pw1" << Probe::Status << ProbeOutcome::Answered << asUser
                                    << "answered";
    // The agent holds the right key, but for the wrong user: the server takes it for kLoginUser
    // and never lets root in.
    QTest::newRow("root where only a user may log in")
        << "user only, as root"
        << "key"
        << ""
        << "" << Probe::Status << ProbeOutcome::AccessDenied << QByteArray()
        << "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)";
    // A server with a password keeps its reason when root may not log in by password.
    QTest::newRow("password refused") << "key only"
                                      << "none"
                                      << ""
                                      << "Fixture-Root-Pw1" << Probe::Status << ProbeOutcome::AccessDenied
                                      << QByteArray() << "access denied (wrong password?)";
}

void KeyLoginTest::probesLogInByKey()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    QFETCH(QString, server);
    QFETCH(QString, agent);
    QFETCH(QString, keyFile);
    QFETCH(QString, password);
    QFETCH(quorrin::remote::Probe, probe);
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QByteArray, capture);
    QFETCH(QString, reason);

    // Starting three servers takes time, so it is done once, by the first row that gets here.
    if (!m_servers) {
        m_keys = std::make_unique<KeyLoginKeys>();
        QVERIFY2(m_keys->isValid(), qPrintable(m_keys->errorString()));
        m_servers = std::make_unique<SshServers>();
        // The keys must exist before this call, as the setups are made from them. The order fixes
        // the three indexes below: a setup moved in this list needs its index moved too.
        QVERIFY2(m_servers->start({m_keys->keyOnlyServer(), SshServerSetup(), m_keys->userOnlyServer(kLoginUser)}),
                 qPrintable(m_servers->errorString()));
        m_keyOnly = 0;
        m_passwordOnly = 1;
        m_userOnly = 2;
    }
    // Both "user only" and "user only, as root" fall through to the third server.
    const int index = server == QLatin1String("key only") ? m_keyOnly
        : server == QLatin1String("password only")        ? m_passwordOnly
                                                          : m_userOnly;
    // Only the exact text "user only" selects kLoginUser; "user only, as root" keeps root and so
    // meets the refusal it expects.
    const QString user = server == QLatin1String("user only") ? kLoginUser : QStringLiteral("root");

    // Holds this row's agent and key file, and so has to live until the probe has finished; as a
    // local variable it is gone before the next row sets up its own.
    const KeyLogin login(m_keys->named(agent), m_keys->named(keyFile));
    QVERIFY2(login.isReady(), qPrintable(login.errorString()));
    ProgramSettings programs;
    programs.healthChecks = false;  // the capture is compared byte for byte
    programs.keyFile = login.keyFile();
    // The address and the port come from the server; password and user are then replaced by the
    // row's, where an empty password asks for a key login.
    store::LoginCredentials credentials = m_servers->server(index).keyCredentials();
    credentials.password = password;
    credentials.user = user;

    // The servers are shared by the rows and their counts go on growing, so only the difference
    // made by this one probe is compared.
    const int keyLoginsBefore = m_servers->keyLogins(index, user);
    const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
    QVERIFY(folder);
    const QString file = folder->captureFile(1);
    const std::unique_ptr<Client> runClient = makeClient(programs);
    // The run holds on to the client and the session. Declared after the client, it is destroyed
    // before it.
    ProbeRun run(*runClient, m_session);
    QSignalSpy finished(&run, &ProbeRun::finished);
    run.start(probe, credentials, file, 30);
    // Fails the row if the run has not ended after 40 seconds, before any outcome is read.
    QVERIFY(finished.wait(40000));
    // Compared first because the first mismatch ends the row, and the text says more about what
    // went wrong than the kind does.
    QCOMPARE(reasonText(run.outcome()), reason);
    QCOMPARE(run.outcome().kind, kind);
    QCOMPARE(run.captured().value_or(QByteArray()), capture);
    // The server itself says how it let the client in.
    const bool keyAccepted = kind == ProbeOutcome::Answered && password.isEmpty();
    QCOMPARE(m_servers->keyLogins(index, user), keyLoginsBefore + (keyAccepted ? 1 : 0));
    // Rows on this server do succeed by key and yet this count must stay 0, so it counts something
    // other than key logins; it would show a login let in another way.
    if (index == m_keyOnly)
        QCOMPARE(m_servers->logins(index), 0);
}

// QSignalSpy's wait needs an event loop but no display, so the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(KeyLoginTest)
#include "tst_keylogin.moc"
