// The probes, the kept connections, the terminal and the verification login with OpenSSH's ssh
// (the SshClient setting "openssh") against real OpenSSH servers: by password through our
// askpass program and by key, a Host entry of ~/.ssh/config, the host keys of known_hosts, the
// reasons that ssh's own error output gives, and one login per server across many probes.

#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ControlConnections.h"
#include "remote/ControlFolder.h"
#include "remote/Launches.h"
#include "remote/OpenSshClient.h"
#include "remote/PasswordChannel.h"
#include "remote/ProbeWait.h"
#include "remote/ProcessRunner.h"
#include "remote/ProcessTable.h"
#include "remote/Session.h"
#include "support/ClientFolders.h"
#include "support/FolderSwapper.h"
#include "support/LaunchWait.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorrin;
using namespace quorrin::remote;
using namespace quorrin::testsupport;

Q_DECLARE_METATYPE(ProbeOutcome::Kind)
Q_DECLARE_METATYPE(Probe)

namespace {

// Some process's argument list or environment holds the text.
bool anyProcessHolds(const QByteArray& text)
{
    // Entries that start with a digit are the process directories. A process may end between the
    // listing and the open; open() then fails and the process is passed over, as is one whose
    // environment this user may not read. Arguments and variables are separated by NUL bytes, so a
    // text with spaces is found when it stands within one of them.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const char* part : {"cmdline", "environ"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(entry, QLatin1String(part)));
            if (entry.front().isDigit() && file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
    }
    return false;
}

const QByteArray kStatusAnswer = QByteArray("93784\n0\n03:00\n") + kDefaultMdstat;

// A user made up for the tests: no account has this id.
constexpr uid_t kOtherUid = 54321;

// Makes the folder with this owner and mode.
bool makeFolder(const QString& path, uid_t owner, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chown(name.constData(), owner, owner) == 0 && ::chmod(name.constData(), mode) == 0;
}

// Sets an environment variable (unset for an empty value) until the guard goes.
auto settingEnvironment(const char* name, const QByteArray& value)
{
    const bool had = qEnvironmentVariableIsSet(name);
    const QByteArray old = qgetenv(name);
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
    return qScopeGuard([=] {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    });
}

}  // namespace

class OpenSshTest : public QObject {
    Q_OBJECT

    // Each test's own session: its logins learnt and its connections kept.
    std::optional<quorrin::remote::Session> m_session{std::in_place};

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void probesAnswerByPasswordAndByKey_data();
    void probesAnswerByPasswordAndByKey();
    void hostAliasOfTheConfigGivesPortAndUser();
    void reasonsFromSshsOwnErrorOutput_data();
    void reasonsFromSshsOwnErrorOutput();
    void probesReuseOneLoginPerServer();
    void hungConnectionIsEndedByTheTimeLimit();
    void terminalAndVerificationLoginRunSshInTheConsole_data();
    void terminalAndVerificationLoginRunSshInTheConsole();
    void terminalLaunchWaitsForNothing();
    void skipSparesTheSshTerminal();
    void askpassAnswersTheTargetsPromptAlone_data();
    void askpassAnswersTheTargetsPromptAlone();
    void jumpHostGetsNoPassword_data();
    void jumpHostGetsNoPassword();
    void controlFolderOnlyWhereNoOtherUserReaches_data();
    void controlFolderOnlyWhereNoOtherUserReaches();
    void anotherUserSwappingTheFolderNeverAnswers();

private:
    ProgramSettings programs() const;
    ProbeRunEnd probe(Probe kind, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                      int timeLimit = 30, bool* passwordSeen = nullptr);

    ClientFolders m_work;
    std::unique_ptr<SshKey> m_key;
    std::unique_ptr<SshKey> m_strangerKey;
    std::unique_ptr<SshServers> m_servers;
    std::unique_ptr<OpenSshHome> m_home;
    QByteArray m_knownHosts;
    QString m_specialPassword;
    int m_password = -1;   // root by password, with a password that a shell would mangle
    int m_keyOnly = -1;    // root by key only, as OpenSSH ships it
    int m_otherUser = -1;  // only the user "monitor" logs in, by key
    int m_hang = -1;       // the status probe hangs after its uptime line
    QList<int> m_reused;   // three servers for counting logins
};

void OpenSshTest::initTestCase()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
        QSKIP("the OpenSSH client ssh (openssh-client) is not on PATH");
    QVERIFY(m_work.enter());
    becomeSubreaper();

    m_key = std::make_unique<SshKey>();
    m_strangerKey = std::make_unique<SshKey>();
    QVERIFY2(m_key->isValid() && m_strangerKey->isValid(), qPrintable(m_key->errorString()));
    m_specialPassword = QStringLiteral("sp ace \"dq\" a&b c|d 50% ^caret <in >out 'sq' $(x) `y` \\ \u00e9");

    SshServerSetup password;
    password.password = m_specialPassword;
    SshServerSetup keyOnly;
    keyOnly.rootLogin = RootLogin::KeyOnly;
    keyOnly.authorizedKey = m_key->publicKey();
    SshServerSetup otherUser = keyOnly;
    otherUser.rootLogin = RootLogin::Refused;
    otherUser.loginUser = QStringLiteral("monitor");
    SshServerSetup hang;
    hang.hangAt = HangAt::BackupReport;
    m_servers = std::make_unique<SshServers>();
    QVERIFY2(m_servers->start({password, keyOnly, otherUser, hang, {}, {}, {}}), qPrintable(m_servers->errorString()));
    m_password = 0;
    m_keyOnly = 1;
    m_otherUser = 2;
    m_hang = 3;
    m_reused = {4, 5, 6};

    m_home = std::make_unique<OpenSshHome>(*m_servers);
    QVERIFY2(m_home->isValid(), qPrintable(m_home->errorString()));
    QVERIFY(m_home->knowAllServers());
    m_knownHosts = m_home->sshFile(QStringLiteral("known_hosts"));
}

void OpenSshTest::cleanupTestCase()
{
    endKeptConnections(*makeClient(programs()), *m_session);
    m_home.reset();
    m_servers.reset();
}

void OpenSshTest::cleanup()
{
    // Every test starts without a kept connection or a learnt login, and with every known host key.
    endKeptConnections(*makeClient(programs()), *m_session);
    m_session.emplace();
    if (m_home) {
        QVERIFY(m_home->writeSshFile(QStringLiteral("known_hosts"), m_knownHosts));
        QVERIFY(m_home->writeSshFile(QStringLiteral("config"), QByteArray()));
    }
}

ProgramSettings OpenSshTest::programs() const
{
    ProgramSettings programs;
    // The answers are compared byte for byte with what the server holds: without the health section.
    programs.healthChecks = false;
    programs.sshClient = SshClient::OpenSsh;
    programs.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
    return programs;
}

ProbeRunEnd OpenSshTest::probe(Probe kind, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                               int timeLimit, bool* passwordSeen)
{
    // While the client runs, every process's arguments and environment are looked at.
    QTimer look;
    if (passwordSeen != nullptr && !credentials.password.isEmpty()) {
        *passwordSeen = false;
        look.setInterval(10);
        connect(&look, &QTimer::timeout, this, [&] {
            if (anyProcessHolds(credentials.password.toUtf8()))
                *passwordSeen = true;
        });
        look.start();
    }
    return runProbe(*makeClient(programs), *m_session, kind, credentials,
                    m_work.runDir() + QStringLiteral("/~mirl.tmp"), timeLimit);
}

void OpenSshTest::probesAnswerByPasswordAndByKey_data()
{
    QTest::addColumn<Probe>("kind");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("agent");  // else the key file
    QTest::newRow("status probe by password") << Probe::Status << false << false;
    QTest::newRow("RAID probe by password") << Probe::Raid << false << false;
    QTest::newRow("status probe by the agent's key") << Probe::Status << true << true;
    QTest::newRow("RAID probe by the key file") << Probe::Raid << true << false;
}

void OpenSshTest::probesAnswerByPasswordAndByKey()
{
    QFETCH(Probe, kind);
    QFETCH(bool, byKey);
    QFETCH(bool, agent);
    const int server = byKey ? m_keyOnly : m_password;
    ProgramSettings programs = this->programs();
    std::unique_ptr<SshAgent> sshAgent;
    if (byKey && agent) {
        sshAgent = std::make_unique<SshAgent>(QList<const SshKey*>{m_key.get()});
        QVERIFY2(sshAgent->isRunning(), qPrintable(sshAgent->errorString()));
    } else if (byKey) {
        programs.keyFile = m_key->privateKeyPath();
    }
    const int loginsBefore = byKey ? m_servers->keyLogins(server) : m_servers->logins(server);

    bool passwordSeen = false;
    const store::LoginCredentials credentials = byKey ? m_servers->server(server).keyCredentials()
                                                      : m_servers->server(server).credentials();
    const ProbeRunEnd end = probe(kind, credentials, programs, 30, &passwordSeen);
    QVERIFY2(end.outcome.kind == ProbeOutcome::Answered, qPrintable(reasonText(end.outcome)));
    QVERIFY(end.captured.has_value());
    QCOMPARE(*end.captured, kind == Probe::Status ? kStatusAnswer : QByteArray(kDefaultMdstat));
    QCOMPARE(byKey ? m_servers->keyLogins(server) : m_servers->logins(server), loginsBefore + 1);
    QVERIFY2(!passwordSeen, "the password stood in a process's argument list or environment");
    // The password channel is gone with the probe.
    QCOMPARE(QDir(m_work.tmpDir()).entryList({QStringLiteral("quorrin-pw-*")}, QDir::AllEntries), QStringList());
}

void OpenSshTest::hostAliasOfTheConfigGivesPortAndUser()
{
    // The store names neither port nor user: ssh's configuration gives both.
    QVERIFY(m_home->writeSshFile(QStringLiteral("config"),
                                 QStringLiteral("Host web-alias\n"
                                                "    HostName 127.0.0.1\n"
                                                "    Port %1\n"
                                                "    User monitor\n"
                                                "    HostKeyAlias [127.0.0.1]:%1\n")
                                     .arg(m_servers->server(m_otherUser).portText())
                                     .toUtf8()));
    store::LoginCredentials credentials;
    credentials.host = QStringLiteral("web-alias");
    // A port on ssh's command line would win over Port in the config, so this 22 must not be
    // passed on, or the login would miss the server. portStored is left at its default here, while
    // the test of the reasons sets it for ports that have to count.
    credentials.port = QStringLiteral("22");
    ProgramSettings programs = this->programs();
    programs.keyFile = m_key->privateKeyPath();
    const int before = m_servers->keyLogins(m_otherUser, QStringLiteral("monitor"));

    const ProbeRunEnd end = probe(Probe::Raid, credentials, programs);
    QVERIFY2(end.outcome.kind == ProbeOutcome::Answered, qPrintable(reasonText(end.outcome)));
    QCOMPARE(end.captured.value_or(QByteArray()), QByteArray(kDefaultMdstat));
    QCOMPARE(m_servers->keyLogins(m_otherUser, QStringLiteral("monitor")), before + 1);
}

void OpenSshTest::reasonsFromSshsOwnErrorOutput_data()
{
    QTest::addColumn<int>("server");  // -1: a port where nothing listens; -2: one that never answers
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("knownHosts");  // "": as started; else what known_hosts holds
    QTest::addColumn<QString>("sshProgram");
    QTest::addColumn<bool>("withAskpass");
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");

    const QString right = QStringLiteral("Fixture-Root-Pw1");
    const QString ssh = QStringLiteral("ssh");
    QTest::newRow("refused") << -1 << right << QByteArray() << ssh << true << ProbeOutcome::Refused
                             << QStringLiteral("connection refused (no SSH server listens on that port)");
    QTest::newRow("timed out at the banner")
        << -2 << right << QByteArray() << ssh << true << ProbeOutcome::Unreachable
        << QStringLiteral("server unreachable (connection to 127.0.0.1 port %1 timed out)");
    QTest::newRow("host key unknown") << m_reused.at(0) << right << QByteArray("# none\n") << ssh << true
                                      << ProbeOutcome::HostKeyUnknown << QStringLiteral("host key not accepted yet");
    QTest::newRow("host key changed") << m_reused.at(0) << right << QByteArray("changed") << ssh << true
                                      << ProbeOutcome::HostKeyChanged
                                      << QStringLiteral("host key changed: make sure this is the right server before "
                                                        "its new key is accepted");
    QTest::newRow("wrong password") << m_reused.at(0) << QStringLiteral("not-the-password") << QByteArray() << ssh
                                    << true << ProbeOutcome::AccessDenied
                                    << QStringLiteral("access denied (wrong password?)");
    QTest::newRow("no key accepted")
        << m_keyOnly << QString() << QByteArray() << ssh << true << ProbeOutcome::AccessDenied
        << QStringLiteral("access denied: no key was accepted (is the SSH agent running, and does it hold the key?)");
    QTest::newRow("password wanted") << m_reused.at(0) << QString() << QByteArray() << ssh << true
                                     << ProbeOutcome::PasswordWanted
                                     << QStringLiteral("the server asks for a password, and none is stored");
    QTest::newRow("ssh missing") << m_reused.at(0) << right << QByteArray() << QStringLiteral("/nonexistent/ssh")
                                 << true << ProbeOutcome::NotStarted
                                 << QStringLiteral("the program \"/nonexistent/ssh\" could not be started (not found, "
                                                   "or not executable)");
    QTest::newRow("askpass missing") << m_reused.at(0) << right << QByteArray() << ssh << false
                                     << ProbeOutcome::NotStarted
                                     << QStringLiteral("the program \"quorrin-askpass\" could not be started (not "
                                                       "found, or not executable)");
}

void OpenSshTest::reasonsFromSshsOwnErrorOutput()
{
    QFETCH(int, server);
    QFETCH(QString, password);
    QFETCH(QByteArray, knownHosts);
    QFETCH(QString, sshProgram);
    QFETCH(bool, withAskpass);
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QString, reason);

    QTcpServer silent;  // accepts, and never says a word
    store::LoginCredentials credentials;
    if (server >= 0) {
        credentials = m_servers->server(server).credentials();
    } else {
        credentials.host = QStringLiteral("127.0.0.1");
        credentials.portStored = true;
        if (server == -1) {
            credentials.port = QString::number(SshServers::refusedPort());
        } else {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            credentials.port = QString::number(silent.serverPort());
        }
    }
    credentials.password = password;
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(credentials.port);
    if (knownHosts == "changed") {
        // The server's line, with another key in it.
        const QString stranger = m_strangerKey->publicKey().section(QLatin1Char(' '), 0, 1);
        knownHosts = QStringLiteral("[127.0.0.1]:%1 %2\n").arg(credentials.port, stranger).toUtf8();
    }
    if (!knownHosts.isEmpty())
        QVERIFY(m_home->writeSshFile(QStringLiteral("known_hosts"), knownHosts));
    ProgramSettings programs = this->programs();
    programs.sshProgram = sshProgram;
    if (!withAskpass)
        programs.askpassProgram.clear();

    const ProbeRunEnd end = probe(Probe::Raid, credentials, programs, 4);
    QCOMPARE(end.outcome.kind, kind);
    QCOMPARE(reasonText(end.outcome), reason);
    QVERIFY(!end.captured.has_value());
}

void OpenSshTest::probesReuseOneLoginPerServer()
{
    const ProgramSettings programs = this->programs();
    QList<int> before;
    for (int server : m_reused)
        before << m_servers->logins(server);
    for (int cycle = 0; cycle < 4; ++cycle) {
        for (int server : m_reused) {
            const ProbeRunEnd end = probe(Probe::Status, m_servers->server(server).credentials(), programs);
            QVERIFY2(end.outcome.kind == ProbeOutcome::Answered, qPrintable(reasonText(end.outcome)));
            QCOMPARE(end.captured.value_or(QByteArray()), kStatusAnswer);
        }
    }
    QList<qint64> masters;
    for (int i = 0; i < m_reused.size(); ++i) {
        QCOMPARE(m_servers->logins(m_reused.at(i)), before.at(i) + 1);
        const QString socket =
            loginNow(*makeClient(programs), m_servers->server(m_reused.at(i)).credentials(), *m_session).controlPath;
        QVERIFY2(socket.startsWith(m_home->runtimePath() + QStringLiteral("/quorrin/")), qPrintable(socket));
        const std::optional<qint64> master = masterProcess(socket);
        QVERIFY(master.has_value());
        masters << *master;
    }
    QCOMPARE(QFileInfo(m_home->runtimePath() + QStringLiteral("/quorrin")).permissions() & 0x0077, 0);

    // The program's end ends every connection it used: no master and no socket is left.
    endKeptConnections(*makeClient(programs), *m_session);
    for (qint64 master : masters)
        QVERIFY(!processRunning(master));
    QCOMPARE(m_home->keptSockets(), QStringList());
    // The session's own folder goes with the session.
    m_session.reset();
    QCOMPARE(QDir(m_home->controlFolder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    m_session.emplace();
}

void OpenSshTest::hungConnectionIsEndedByTheTimeLimit()
{
    const ProgramSettings programs = this->programs();
    const store::LoginCredentials credentials = m_servers->server(m_hang).credentials();
    const QString socket = loginNow(*makeClient(programs), credentials, *m_session).controlPath;
    const int before = m_servers->logins(m_hang);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const ProbeRunEnd end = probe(Probe::Status, credentials, programs, 3);
        QVERIFY2(end.outcome.kind == ProbeOutcome::TimedOut, qPrintable(reasonText(end.outcome)));
        // The connection is ended after the probe, on timers: the next probe logs in anew.
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->endingConnections(), 10000);
        QVERIFY(!masterProcess(socket).has_value());
        QVERIFY(!QFileInfo::exists(socket));
        QCOMPARE(m_servers->logins(m_hang), before + attempt);
    }
}

void OpenSshTest::terminalAndVerificationLoginRunSshInTheConsole_data()
{
    QTest::addColumn<bool>("byKey");  // the key file; else the stored password
    QTest::newRow("by password") << false;
    QTest::newRow("by the key file") << true;
}

void OpenSshTest::terminalAndVerificationLoginRunSshInTheConsole()
{
    QFETCH(bool, byKey);
    // A console terminal without a window: it runs "-e program args..." with its output in a file.
    const QString output = m_work.runDir() + QStringLiteral("/console.out");
    ProgramSettings programs = this->programs();
    programs.consoleTerminal = writeExecutable(
        m_work.runDir() + QStringLiteral("/console-terminal"),
        QStringLiteral("#!/bin/sh\nshift\nexec \"$@\" > '%1' 2>&1 < /dev/null\n").arg(output).toUtf8());
    programs.puttyProgram = QStringLiteral("/nonexistent/putty");  // not used with ssh
    const int server = byKey ? m_keyOnly : m_password;
    if (byKey)
        programs.keyFile = m_key->privateKeyPath();
    const store::LoginCredentials credentials = byKey ? m_servers->server(server).keyCredentials()
                                                      : m_servers->server(server).credentials();
    const auto logins = [&] { return byKey ? m_servers->keyLogins(server) : m_servers->logins(server); };

    for (const bool terminal : {false, true}) {
        QFile::remove(output);
        const int before = logins();
        const LaunchResult result = terminal
            ? quorrin::testsupport::launchAndWait(quorrin::testsupport::Launch::Terminal, programs, *m_session,
                                                  credentials)
            : quorrin::testsupport::launchAndWait(quorrin::testsupport::Launch::Verification, programs, *m_session,
                                                  credentials);
        QVERIFY2(result.started, qPrintable(result.error));
        QCOMPARE(result.program, programs.consoleTerminal);
        bool seen = false;
        QElapsedTimer clock;
        clock.start();
        while (processRunning(result.pid) && clock.elapsed() < 20000) {
            seen = seen || (!byKey && anyProcessHolds(credentials.password.toUtf8()));
            QTest::qWait(10);
        }
        QVERIFY(reapDetached(result.pid));
        QVERIFY2(!seen, "the password stood in a process's argument list or environment");
        QFile shown(output);
        QVERIFY(shown.open(QIODevice::ReadOnly));
        const QByteArray console = shown.readAll();
        QVERIFY2(logins() == before + 1, console.constData());
        if (!terminal)
            QVERIFY2(console.contains("Server Verified!"), console.constData());
    }
}

// The terminal of a server whose login no probe has learnt: ssh -G runs (here for a second, as a
// slow Match exec makes it) while the event loop goes on, and the terminal starts once it has
// answered, with the login it gave.
void OpenSshTest::terminalLaunchWaitsForNothing()
{
    QVERIFY(m_home->writeSshFile(QStringLiteral("config"), "Match exec \"sleep 1\"\n"));
    const QString output = m_work.runDir() + QStringLiteral("/slow-console.out");
    ProgramSettings programs = this->programs();
    programs.consoleTerminal = writeExecutable(
        m_work.runDir() + QStringLiteral("/slow-console-terminal"),
        QStringLiteral("#!/bin/sh\nshift\nexec \"$@\" > '%1' 2>&1 < /dev/null\n").arg(output).toUtf8());
    const store::LoginCredentials credentials = m_servers->server(m_password).credentials();
    QVERIFY(!credentials.userStored);
    const std::unique_ptr<Client> client = makeClient(programs);
    QVERIFY(!client->knownLogin(credentials, *m_session));
    const int before = m_servers->logins(m_password);

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    std::optional<LaunchResult> told;
    QObject context;
    launchTerminal(*client, *m_session, credentials, &context, [&](const LaunchResult& result) { told = result; });
    QVERIFY(!told);
    QTRY_VERIFY_WITH_TIMEOUT(told.has_value(), 20000);
    // A query that held the loop would have let the timer fire once at most.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY2(told->started, qPrintable(told->error));
    QVERIFY(client->knownLogin(credentials, *m_session));
    QTRY_COMPARE_WITH_TIMEOUT(m_servers->logins(m_password), before + 1, 20000);
    QVERIFY(reapDetached(told->pid, 20000));
}

void OpenSshTest::skipSparesTheSshTerminal()
{
    // A console whose session waits for input for a while, as one the administrator works in.
    ProgramSettings programs = this->programs();
    programs.consoleTerminal = writeExecutable(
        m_work.runDir() + QStringLiteral("/waiting-terminal"),
        QByteArrayLiteral("#!/bin/sh\nshift\nsleep 20 | \"$@\" > /dev/null 2>&1\n"));
    const store::LoginCredentials credentials = m_servers->server(m_password).credentials();
    const int before = m_servers->logins(m_password);
    const LaunchResult terminal = quorrin::testsupport::launchAndWait(quorrin::testsupport::Launch::Terminal, programs,
                                                                      *m_session, credentials);
    QVERIFY2(terminal.started, qPrintable(terminal.error));
    QTRY_COMPARE_WITH_TIMEOUT(m_servers->logins(m_password), before + 1, 20000);

    // Skip ends the probes' clients by their name, ssh: the terminal's ssh goes on.
    KillProcess(*m_session, QFileInfo(makeClient(programs)->probeProgram()).fileName());
    QTest::qWait(500);
    QList<qint64> below;
    for (const ProcessInfo& process : listProcesses()) {
        if (process.parentPid == terminal.pid)
            below << process.pid;
    }
    const bool sshRuns = std::any_of(below.begin(), below.end(), [](qint64 pid) {
        return processName(pid) == QStringLiteral("ssh") && processRunning(pid);
    });
    for (qint64 pid : below)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    QVERIFY(reapDetached(terminal.pid));
    QVERIFY2(sshRuns, "Skip ended the administrator's ssh terminal");
}

void OpenSshTest::askpassAnswersTheTargetsPromptAlone_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("answered");
    const QString login = QStringLiteral("root@db.example");
    QTest::newRow("ssh's own prompt") << login + QStringLiteral("'s password: ") << true;
    QTest::newRow("keyboard-interactive") << QStringLiteral("(root@db.example) Password: ") << true;
    QTest::newRow("a jump host's prompt") << QStringLiteral("root@jump.example's password: ") << false;
    QTest::newRow("a jump host's keyboard-interactive") << QStringLiteral("(root@jump.example) Password: ") << false;
    QTest::newRow("another user of the host") << QStringLiteral("admin@db.example's password: ") << false;
    QTest::newRow("a longer host") << QStringLiteral("root@db.example.evil's password: ") << false;
    QTest::newRow("a bare prompt") << QStringLiteral("Password: ") << false;
    QTest::newRow("a passphrase") << QStringLiteral("Enter passphrase for key '/root/.ssh/id': ") << false;
}

// quorrin-askpass as ssh runs it: the prompt as its argument, the channel and the login in its
// environment.
void OpenSshTest::askpassAnswersTheTargetsPromptAlone()
{
    QFETCH(QString, prompt);
    QFETCH(bool, answered);
    const std::unique_ptr<PasswordChannel> channel = PasswordChannel::open(QStringLiteral("Pw-of-db-1"));
    QVERIFY(channel);
    QProcess askpass;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kAskpassChannelVariable), channel->path());
    environment.insert(QString::fromLatin1(kAskpassLoginVariable), QStringLiteral("root@db.example"));
    askpass.setProcessEnvironment(environment);
    askpass.start(QStringLiteral(QUORRIN_ASKPASS_PROGRAM), {prompt});
    QVERIFY(askpass.waitForFinished(5000));
    QCOMPARE(askpass.exitCode() == 0, answered);
    QCOMPARE(askpass.readAllStandardOutput(), answered ? QByteArray("Pw-of-db-1\n") : QByteArray());
}

void OpenSshTest::jumpHostGetsNoPassword_data()
{
    QTest::addColumn<bool>("jumpByKey");  // else the jump host takes the target's password too
    QTest::newRow("a jump host that wants a password") << false;
    QTest::newRow("a jump host by key") << true;
}

// A ProxyJump through a second server: the jump host's own ssh runs quorrin-askpass with the same
// environment. The target's password never reaches the jump host (which would take it); with a
// key for the jump host, the target still logs in by its own password.
void OpenSshTest::jumpHostGetsNoPassword()
{
    QFETCH(bool, jumpByKey);
    const int target = m_reused.at(1);
    const int jump = jumpByKey ? m_keyOnly : m_reused.at(2);
    const QString jumpPort = m_servers->server(jump).portText();
    QByteArray config = QStringLiteral("Host quorrin-jump\n"
                                       "    HostName 127.0.0.1\n"
                                       "    Port %1\n"
                                       "    User root\n"
                                       "    HostKeyAlias [127.0.0.1]:%1\n")
                            .arg(jumpPort)
                            .toUtf8();
    if (jumpByKey)
        config += "    IdentitiesOnly yes\n    IdentityFile " + QFile::encodeName(m_key->privateKeyPath()) + "\n";
    config += "Host 127.0.0.1\n    ProxyJump quorrin-jump\n";
    QVERIFY(m_home->writeSshFile(QStringLiteral("config"), config));
    const int targetBefore = m_servers->logins(target);
    const int jumpBefore = jumpByKey ? m_servers->keyLogins(jump) : m_servers->logins(jump);
    const int jumpRefusedBefore = m_servers->failedPasswords(jump);

    const ProbeRunEnd end = probe(Probe::Raid, m_servers->server(target).credentials(), programs(), 20);
    if (jumpByKey) {
        QVERIFY2(end.outcome.kind == ProbeOutcome::Answered, qPrintable(reasonText(end.outcome)));
        QCOMPARE(end.captured.value_or(QByteArray()), QByteArray(kDefaultMdstat));
        QCOMPARE(m_servers->keyLogins(jump), jumpBefore + 1);
        QCOMPARE(m_servers->logins(target), targetBefore + 1);
    } else {
        QVERIFY(end.outcome.kind != ProbeOutcome::Answered);
        QCOMPARE(m_servers->logins(jump), jumpBefore);
        QCOMPARE(m_servers->logins(target), targetBefore);
        // Its ssh was ended at its first prompt: not even an empty password was tried.
        QCOMPARE(m_servers->failedPasswords(jump), jumpRefusedBefore);
    }
}

void OpenSshTest::controlFolderOnlyWhereNoOtherUserReaches_data()
{
    QTest::addColumn<QString>("runtime");  // XDG_RUNTIME_DIR below the work folder; empty: unset
    QTest::addColumn<QString>("tmp");      // TMPDIR below the work folder
    QTest::addColumn<QString>("folder");   // where the sockets go; empty: refused
    QTest::addColumn<QString>("refusal");  // what the one message says

    const QString longName = QStringLiteral("a-runtime-folder-of-a-rather-long-name-42");
    const QString shared = QStringLiteral("/tmp/quorrin-ssh-%1").arg(::geteuid());
    QTest::newRow("runtime folder of another user")
        << "other-rt"
        << "tmp" << QString() << "other-rt belongs to another user (uid 54321)";
    QTest::newRow("runtime folder below another user's")
        << "other/rt"
        << "tmp" << QString() << "other belongs to another user (uid 54321)";
    QTest::newRow("runtime folder that others may write")
        << "open-rt"
        << "tmp" << QString() << "open-rt can be written by other users and is not sticky";
    QTest::newRow("a long runtime folder") << longName << "tmp" << shared << QString();
    QTest::newRow("a long temporary folder") << QString() << longName << shared << QString();
    QTest::newRow("a sticky temporary folder of root's")
        << QString() << "sticky"
        << "sticky/quorrin-ssh-" + QString::number(::geteuid()) << QString();
    // ssh reads its options' values as words with "%" tokens: the path is quoted and escaped.
    QTest::newRow("a temporary folder with a space, quotes and a token")
        << QString() << "a \"b\" %h"
        << "a \"b\" %h/quorrin-ssh-" + QString::number(::geteuid()) << QString();
}

// The sockets go only where no other user can rename or replace a folder on their path, and
// within a socket's 108 bytes whatever the length of the folder named; a place that cannot be
// used is said once, and each probe logs in anew.
void OpenSshTest::controlFolderOnlyWhereNoOtherUserReaches()
{
    QFETCH(QString, runtime);
    QFETCH(QString, tmp);
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    const QString base = m_work.path() + QStringLiteral("/places");
    QVERIFY(makeFolder(base + QStringLiteral("/tmp"), 0, 0700));
    QVERIFY(makeFolder(base + QStringLiteral("/other-rt"), kOtherUid, 0700));
    QVERIFY(makeFolder(base + QStringLiteral("/other"), kOtherUid, 0755));
    QVERIFY(makeFolder(base + QStringLiteral("/other/rt"), 0, 0700));
    QVERIFY(makeFolder(base + QStringLiteral("/open-rt"), 0, 0777));
    QVERIFY(makeFolder(base + QStringLiteral("/sticky"), 0, 01777));
    QVERIFY(makeFolder(base + QStringLiteral("/a \"b\" %h"), 0, 0700));
    QVERIFY(makeFolder(base + QStringLiteral("/a-runtime-folder-of-a-rather-long-name-42"), 0, 0700));
    const auto runtimeSet = settingEnvironment(
        "XDG_RUNTIME_DIR", runtime.isEmpty() ? QByteArray() : QFile::encodeName(base + QLatin1Char('/') + runtime));
    const auto tmpSet = settingEnvironment("TMPDIR", QFile::encodeName(base + QLatin1Char('/') + tmp));
    if (!folder.startsWith(QLatin1Char('/')) && !folder.isEmpty())
        folder = base + QLatin1Char('/') + folder;

    QStringList reports;
    m_session->setReport([&reports](const QString& line) { reports << line; });
    const ProgramSettings programs = this->programs();
    const int server = m_reused.at(0);
    const int before = m_servers->logins(server);
    for (int probeNumber = 0; probeNumber < 3; ++probeNumber) {
        const ProbeRunEnd end = probe(Probe::Status, m_servers->server(server).credentials(), programs);
        QVERIFY2(end.outcome.kind == ProbeOutcome::Answered, qPrintable(reasonText(end.outcome)));
        QCOMPARE(end.captured.value_or(QByteArray()), kStatusAnswer);
    }
    const QString socket =
        loginNow(*makeClient(programs), m_servers->server(server).credentials(), *m_session).controlPath;
    if (folder.isEmpty()) {
        QCOMPARE(m_servers->logins(server), before + 3);
        QCOMPARE(socket, QString());
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().endsWith(base + QLatin1Char('/') + refusal), qPrintable(reports.first()));
        QVERIFY(!QFileInfo::exists(base + QLatin1Char('/') + runtime + QStringLiteral("/quorrin")));
    } else {
        QCOMPARE(m_servers->logins(server), before + 1);
        QCOMPARE(reports, QStringList());
        QVERIFY2(socket.startsWith(folder + QStringLiteral("/m-")), qPrintable(socket));
        QVERIFY(QFileInfo(socket).exists());
        QVERIFY(QFile::encodeName(socket).size() <= kLongestSocketPath);
    }
}

// Another user owns the runtime folder (one kept across su) and swaps the control folder for a
// link to a folder of his, where a fake master answers for the server, all through 100 probes:
// no probe reads the fake answer. The folder is refused at once (one report, each probe logs in
// anew), so what this shows is the attack failing end to end: a check of the folder that ssh's
// later use of the path could race would let the fake master answer some of the probes.
void OpenSshTest::anotherUserSwappingTheFolderNeverAnswers()
{
    // The other user reaches his folder.
    QVERIFY(::chmod(QFile::encodeName(m_work.path()).constData(), 0755) == 0);
    const QString runtime = m_work.path() + QStringLiteral("/swapped-rt");
    QVERIFY(makeFolder(runtime, kOtherUid, 0700));
    const auto runtimeSet = settingEnvironment("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const int server = m_reused.at(2);
    const store::LoginCredentials credentials = m_servers->server(server).credentials();
    QStringList names;
    for (const QString& destination : {QStringLiteral("127.0.0.1"), QStringLiteral("root@127.0.0.1")})
        names << ControlFolder::socketName(QStringLiteral("ssh"), destination, credentials.port);
    const QByteArray fake = QByteArray("11111\n0\n03:00\n") + kDefaultMdstat;
    FolderSwapper swapper(kOtherUid, runtime + QStringLiteral("/quorrin"), names, fake);
    QVERIFY2(swapper.isRunning(), qPrintable(swapper.errorString()));

    QStringList reports;
    m_session->setReport([&reports](const QString& line) { reports << line; });
    const ProgramSettings programs = this->programs();
    for (int probeNumber = 0; probeNumber < 100; ++probeNumber) {
        const ProbeRunEnd end = probe(Probe::Status, credentials, programs);
        QVERIFY2(end.captured.value_or(QByteArray()) != fake, "a fake master answered for the server");
        QVERIFY2(end.outcome.kind == ProbeOutcome::Answered, qPrintable(reasonText(end.outcome)));
        QCOMPARE(end.captured.value_or(QByteArray()), kStatusAnswer);
    }
    QCOMPARE(swapper.answered(), 0);
    QCOMPARE(reports.size(), 1);
}

QTEST_GUILESS_MAIN(OpenSshTest)
#include "tst_openssh.moc"
