// The probes and the verification login against real OpenSSH servers with the real plink, and
// how each probe ended: answered, refused, denied, an unknown or changed host key, a missing
// program, Skip and the time limit.

#include "remote/CaptureFile.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Invocations.h"
#include "remote/Launches.h"
#include "remote/PasswordChannel.h"
#include "remote/PlinkClient.h"
#include "remote/ProbeCommands.h"
#include "remote/ProbeWait.h"
#include "remote/ProcessRunner.h"
#include "remote/Session.h"
#include "support/ClientFolders.h"
#include "support/LaunchWait.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

using namespace quorrin;
using namespace quorrin::remote;
using namespace quorrin::testsupport;

// Runs the remote probes and the verification login with real plink against five local SSH servers
// set up once for the test program, and checks both the captured bytes and how a run ended. The
// servers differ in uptime text, line endings, missing files and the point where they hang, and
// the tests pick one by index. The tests share one session and one capture path per probe, so they
// depend on runs leaving nothing behind, which is checked after each test. Timers set up before a
// run fire while it waits, and that is how a hanging probe is watched, skipped or killed.
Q_DECLARE_METATYPE(ProbeOutcome::Kind)

namespace {

// Some process's argument list or environment holds the text.
bool anyProcessHolds(const QByteArray& text)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // Process directories are named by their number; other entries such as "sys" or "net" are
        // passed over.
        if (!entry.front().isDigit())
            continue;
        for (const char* part : {"cmdline", "environ"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(entry, QLatin1String(part)));
            // A process may end between the listing and the open, and another user's environ may
            // not be readable. Both count as not holding the text.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
    }
    return false;
}

// A missing file gives the same empty result as an empty one, so a caller can poll for output
// before the file exists.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class RemoteAccessTest : public QObject {
    Q_OBJECT

    quorrin::remote::Session m_session;  // this test's own

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void probesReturnTheServersOutput_data();
    void probesReturnTheServersOutput();
    void specialPasswordLogsInWithoutShowingInProcessLists();
    void hungProbeServesEventsUntilKillProcessEndsIt();
    void probesWithoutAnswer_data();
    void probesWithoutAnswer();
    void probeOutcomes_data();
    void probeOutcomes();
    void verificationLoginRunsRealPlinkInConsoleTerminal();

private:
    QStringList passwordDirectories() const;

    ClientFolders m_work;
    std::unique_ptr<SshServers> m_servers;
    // Both the login password of one server and the text searched for in the process lists, so the
    // two must stay the same string.
    QString m_specialPassword;
    // Positions in the list given to SshServers::start; -1 until initTestCase has started the
    // servers.
    int m_plain = -1;
    int m_crlf = -1;
    int m_bare = -1;
    int m_hangAfterUptime = -1;
    int m_hangAtStart = -1;
};

void RemoteAccessTest::initTestCase()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    // The password channels are made below TMPDIR: this test's own, so that leftovers show.
    QVERIFY(m_work.enter());
    // Orphaned descendants are handed to a subreaper, so a client launched detached can still be
    // waited for by reapDetached in the verification test.
    becomeSubreaper();

    // Holds spaces, both kinds of quotes, shell and cmd metacharacters, a backslash and a letter
    // outside ASCII, so wrong quoting or a wrong encoding on the way to plink makes the login
    // fail.
    m_specialPassword = QStringLiteral("sp ace \"dq\" a&b c|d 50% ^caret <in >out 'sq' $(x) `y` \\ \u00e9");

    SshServerSetup plain;
    SshServerSetup crlf;
    // The fraction shows that the uptime is cut and not rounded: 3599.99 is expected back as 3599,
    // not 3600.
    crlf.uptime = "3599.99";
    crlf.crlfLines = true;
    SshServerSetup bare;
    bare.uptime = "7199.5";
    // An unset optional stands for a file that this server lacks; the status probe must then
    // return the uptime line alone.
    bare.backupReport.reset();
    bare.backupSuccess.reset();
    bare.mdstat.reset();
    SshServerSetup hangAfterUptime;
    hangAfterUptime.password = m_specialPassword;
    // The hang comes after the uptime has been printed, so a run that is ended here has partial
    // output. The next server hangs before any output.
    hangAfterUptime.hangAt = HangAt::BackupReport;
    SshServerSetup hangAtStart;
    hangAtStart.hangAt = HangAt::Uptime;

    m_servers = std::make_unique<SshServers>();
    // The order of this list decides the indexes assigned below; a server put in the middle shifts
    // the ones after it, and also the literal 0, 1 and 2 in the data rows.
    QVERIFY2(m_servers->start({plain, crlf, bare, hangAfterUptime, hangAtStart}), qPrintable(m_servers->errorString()));
    m_plain = 0;
    m_crlf = 1;
    m_bare = 2;
    m_hangAfterUptime = 3;
    m_hangAtStart = 4;
}

void RemoteAccessTest::cleanupTestCase()
{
    // Also runs when initTestCase stopped early; resetting the empty pointer then does nothing.
    m_servers.reset();
}

QStringList RemoteAccessTest::passwordDirectories() const
{
    // System is needed to list pipes and sockets as well, so a leftover of any file type with this
    // prefix shows up, not just directories.
    return QDir(m_work.tmpDir())
        .entryList({QStringLiteral("quorrin-pw-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

// Qt calls this after each data row too, so a leftover is reported at the row that caused it. The
// directory check retries because a channel may vanish slightly after its run has returned.
void RemoteAccessTest::cleanup()
{
    // Nothing of a password channel and no capture file is left behind by any test.
    QTRY_COMPARE(passwordDirectories(), QStringList());
    QVERIFY(!QFile::exists(captureFile(Probe::Status)));
    QVERIFY(!QFile::exists(captureFile(Probe::Raid)));
}

void RemoteAccessTest::probesReturnTheServersOutput_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray mdstat(kDefaultMdstat);
    QTest::newRow("status: uptime, both reports, mdstat")
        << 0 << Probe::Status << true << QByteArray("93784\n0\n03:00\n") + mdstat;
    QTest::newRow("raid: mdstat whole") << 0 << Probe::Raid << true << mdstat;
    // The answer ends right after the report's 0, with no line break: the time and mdstat that
    // follow the first CR are gone.
    QTest::newRow("status: CR LF lines cut at the first CR") << 1 << Probe::Status << true << QByteArray("3599\n0");
    QTest::newRow("raid: CR LF lines, first line") << 1 << Probe::Raid << true << QByteArray("Personalities : [raid1]");
    QTest::newRow("status: missing files add nothing") << 2 << Probe::Status << true << QByteArray("7199\n");
    // No answer is an unset optional, which is not the same as an answer of zero bytes; the empty
    // array here is never compared.
    QTest::newRow("raid: no mdstat, no answer") << 2 << Probe::Raid << false << QByteArray();
}

void RemoteAccessTest::probesReturnTheServersOutput()
{
    QFETCH(int, server);
    QFETCH(Probe, probe);
    QFETCH(bool, answers);
    QFETCH(QByteArray, expected);
    // Rows carry plain numbers: 0 is the plain server, 1 the CR LF one, and any other value the
    // bare one.
    const int index = server == 0 ? m_plain : server == 1 ? m_crlf : m_bare;
    const Probe other = probe == Probe::Status ? Probe::Raid : Probe::Status;

    ProgramSettings programs;
    programs.healthChecks = false;  // the answer is compared byte for byte
    const ProbeRunEnd end = runProbe(*makeClient(programs), m_session, probe, m_servers->server(index).credentials(),
                                     captureFile(probe), 0);

    // The run has read its capture back and removed it.
    QVERIFY(!QFile::exists(captureFile(probe)));
    QVERIFY(!QFile::exists(captureFile(other)));
    const std::optional<QByteArray> answer = end.captured;
    QCOMPARE(answer.has_value(), answers);
    if (answers)
        QCOMPARE(*answer, expected);
}

// Scans the process lists from a timer while runProbe waits. The server hangs after the uptime
// line, which keeps the client alive long enough to see that the login worked and that the channel
// has gone; then the timer ends the client.
void RemoteAccessTest::specialPasswordLogsInWithoutShowingInProcessLists()
{
    const ProgramSettings programs;
    const QByteArray secret = m_specialPassword.toUtf8();
    int scans = 0;
    bool leaked = false;
    bool ended = false;
    bool channelGone = false;
    QTimer watcher;
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, this, [&]() {
        ++scans;
        // Once a leak is found the result stays true and /proc is not scanned again.
        leaked = leaked || anyProcessHolds(secret);
        // The uptime line has arrived: the login with that password worked, and the client now
        // hangs at the report file until it is ended. Its password channel is gone by then.
        const bool loggedIn = QFileInfo(captureFile(Probe::Status)).size() > 0;
        // Sticky: once the client has ended, its run reads the capture back and removes it.
        channelGone = channelGone || (loggedIn && passwordDirectories().isEmpty());
        // The scan count is the way out if the login or the channel's removal never happens: 1500
        // ticks of 20 ms are at least 30 seconds. channelGone is then still false and the check
        // below fails instead of the test hanging. The flag keeps the kill to one call.
        if (!ended && (channelGone || scans > 1500)) {
            ended = true;
            KillProcess(m_session, QFileInfo(makeClient(programs)->probeProgram()).fileName());
        }
    });
    watcher.start();
    const ProbeRunEnd end = runProbe(*makeClient(programs), m_session, Probe::Status,
                                     m_servers->server(m_hangAfterUptime).credentials(), captureFile(Probe::Status), 0);
    watcher.stop();

    // Without a single scan, an unset leak flag would prove nothing.
    QVERIFY(scans > 0);
    QVERIFY2(!leaked, "the password stood in a process's argument list or environment");
    QVERIFY2(channelGone, "the password channel stayed while the client ran on");
    // Output written before the client was ended is an answer.
    QCOMPARE(end.captured, std::optional<QByteArray>("93784\n"));
}

// The server prints nothing, so the run can only end through the timer. That the ticks go on shows
// that events are served during the wait, and a second plink started outside the session shows
// that KillProcess goes by session and not by name alone.
void RemoteAccessTest::hungProbeServesEventsUntilKillProcessEndsIt()
{
    const ProgramSettings programs;
    const SshServer& hung = m_servers->server(m_hangAtStart);

    // Another program's SSH client of the same name, waiting at the same server: not ours to end.
    std::unique_ptr<PasswordChannel> foreignChannel = PasswordChannel::open(hung.setup.password);
    QVERIFY(foreignChannel);
    QProcess foreign;
    foreign.setStandardInputFile(QProcess::nullDevice());
    // Started directly through QProcess, so m_session does not know of it, although its name and
    // server match those of the probe's client.
    foreign.start(QStringLiteral("plink"),
                  PlinkClient(programs).commonHead(hung.credentials(), foreignChannel->path(), PlinkView::Hidden)
                      << probeCommand(Probe::Status, programs.healthChecks));
    QVERIFY(foreign.waitForStarted());

    int ticks = 0;
    bool rescued = false;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, this, [&]() {
        ++ticks;
        // Ten ticks of 50 ms let the client run for about half a second before it is ended.
        if (ticks == 10)
            KillProcess(m_session, QFileInfo(makeClient(programs)->probeProgram()).fileName());
        // 600 ticks are about 30 seconds. The flag makes the test fail afterwards even though the
        // run did return.
        if (ticks == 600) {  // KillProcess did not end the client: free the test
            rescued = true;
            m_session.endHiddenClients();
        }
    });
    ticker.start();
    const ProbeRunEnd end = runProbe(*makeClient(programs), m_session, Probe::Status, hung.credentials(),
                                     captureFile(Probe::Status), 0);
    ticker.stop();

    QVERIFY2(!rescued, "KillProcess did not end the hung client");
    // Fewer ticks would mean that the run ended by itself before KillProcess was called.
    QVERIFY(ticks >= 10);
    // Ended before it printed anything: no answer.
    QCOMPARE(end.captured, std::nullopt);
    QCOMPARE(foreign.state(), QProcess::Running);
    foreign.kill();
    // Waits for the exit so that the process is gone before its password channel is destroyed at
    // the end of the test.
    QVERIFY(foreign.waitForFinished());
}

void RemoteAccessTest::probesWithoutAnswer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("plink");

    const SshServer& plain = m_servers->server(m_plain);
    const QString marker = m_work.runDir() + QStringLiteral("/marker");
    const QString plinkName = QStringLiteral("plink");
    QTest::newRow("wrong password") << "127.0.0.1" << plain.portText() << "not-the-password" << plinkName;
    QTest::newRow("closed port") << "127.0.0.1" << QString::number(SshServers::refusedPort()) << plain.setup.password
                                 << plinkName;
    // If plink took this host for an option, it would run the touch command and create the marker
    // file, whose absence the test checks at the end.
    QTest::newRow("host that looks like an option")
        << QStringLiteral("-proxycmd touch ") + marker << plain.portText() << plain.setup.password << plinkName;
    // The first line is the correct password, so an answer here would mean that the password was
    // cut at the line break and sent.
    QTest::newRow("password with a line break")
        << "127.0.0.1" << plain.portText() << plain.setup.password + QStringLiteral("\nsecond") << plinkName;
    QTest::newRow("missing program") << "127.0.0.1" << plain.portText() << plain.setup.password
                                     << m_work.runDir() + QStringLiteral("/no-such-plink");
}

void RemoteAccessTest::probesWithoutAnswer()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(QString, plink);
    ProgramSettings programs;
    programs.plinkProgram = plink;

    for (Probe probe : {Probe::Status, Probe::Raid}) {
        // A capture left from an earlier run is replaced, never read again.
        QFile stale(captureFile(probe));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale answer\n");
        stale.close();

        QCOMPARE(
            runProbe(*makeClient(programs), m_session, probe, {host, port, password}, captureFile(probe), 0).captured,
            std::nullopt);
        QVERIFY(!QFile::exists(captureFile(probe)));
    }
    QVERIFY(!QFile::exists(m_work.runDir() + QStringLiteral("/marker")));
}

void RemoteAccessTest::probeOutcomes_data()
{
    // Matched by text in probeOutcomes. "plain" has no branch there and leaves the settings as
    // they are, and so would a misspelled situation.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("limit");
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QByteArray>("capture");  // empty: no answer

    const QByteArray whole = QByteArray("93784\n0\n03:00\n") + kDefaultMdstat;
    QTest::newRow("answered") << "plain" << 0 << ProbeOutcome::Answered << whole;
    QTest::newRow("answered within its limit") << "plain" << 20 << ProbeOutcome::Answered << whole;
    QTest::newRow("refused port") << "closed port" << 0 << ProbeOutcome::Refused << QByteArray();
    QTest::newRow("wrong password") << "wrong password" << 0 << ProbeOutcome::AccessDenied << QByteArray();
    QTest::newRow("host key not cached") << "HOME without the key" << 0 << ProbeOutcome::HostKeyUnknown << QByteArray();
    QTest::newRow("host key changed") << "HOME with another key" << 0 << ProbeOutcome::HostKeyChanged << QByteArray();
    QTest::newRow("missing program") << "missing program" << 0 << ProbeOutcome::NotStarted << QByteArray();
    QTest::newRow("skip") << "hangs after login, skipped" << 0 << ProbeOutcome::Skipped << QByteArray();
    QTest::newRow("time limit, hangs after login")
        << "hangs after login" << 2 << ProbeOutcome::TimedOut << QByteArray();
    QTest::newRow("time limit, no banner") << "no banner" << 2 << ProbeOutcome::TimedOut << QByteArray();
    // The kind and the capture are separate results: a run that timed out still hands over the
    // line it had received.
    QTest::newRow("time limit after partial output")
        << "hangs after the uptime" << 2 << ProbeOutcome::TimedOut << QByteArray("93784\n");
}

void RemoteAccessTest::probeOutcomes()
{
    QFETCH(QString, situation);
    QFETCH(int, limit);
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QByteArray, capture);

    ProgramSettings programs;
    programs.healthChecks = false;  // the answer is compared byte for byte
    store::LoginCredentials credentials = m_servers->server(m_plain).credentials();
    QTemporaryDir otherHome;
    QVERIFY(otherHome.isValid());
    // PuTTY's host-key cache: PUTTYDIR, which the fixture points into HOME.
    const QByteArray home = qgetenv("HOME");
    const QByteArray puttyDir = qgetenv("PUTTYDIR");
    // Restores on every way out, including the early return of a failed QVERIFY; later rows and
    // tests need the cache that holds the servers' keys.
    const auto restoreHome = qScopeGuard([&] {
        qputenv("HOME", home);
        qputenv("PUTTYDIR", puttyDir);
    });
    // Points both variables at a fresh folder, so plink finds no cached key unless one was written
    // there first. It has to be called before the run, because the client inherits the environment
    // when it starts.
    const auto useOtherHome = [&] {
        qputenv("HOME", QFile::encodeName(otherHome.path()));
        qputenv("PUTTYDIR", QFile::encodeName(otherHome.path() + QStringLiteral("/.putty")));
    };
    QTcpServer silent;  // takes the connection and never sends a banner
    QTimer skip;

    if (situation == QLatin1String("closed port")) {
        credentials.port = QString::number(SshServers::refusedPort());
    } else if (situation == QLatin1String("wrong password")) {
        credentials.password = QStringLiteral("not-the-password");
    } else if (situation == QLatin1String("HOME without the key")) {
        useOtherHome();
    } else if (situation == QLatin1String("HOME with another key")) {
        // The server's line in the cache, its key changed in one digit.
        QFile cache(QFile::decodeName(puttyDir) + QStringLiteral("/sshhostkeys"));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        QByteArray entries = cache.readAll();
        const QByteArray prefix = "ssh-ed25519@" + credentials.port.toLatin1() + ":127.0.0.1 0x";
        const qsizetype at = entries.indexOf(prefix);
        QVERIFY(at >= 0);
        char& digit = entries[at + prefix.size()];
        // A 1 becomes 2 and any other digit becomes 1, so the key always differs and stays valid
        // hex.
        digit = digit == '1' ? '2' : '1';
        QVERIFY(QDir(otherHome.path()).mkpath(QStringLiteral(".putty")));
        QFile changed(otherHome.path() + QStringLiteral("/.putty/sshhostkeys"));
        QVERIFY(changed.open(QIODevice::WriteOnly));
        changed.write(entries);
        changed.close();
        useOtherHome();
    } else if (situation == QLatin1String("missing program")) {
        // The path lies in the test's own folder, and the reason text is later checked for it.
        programs.plinkProgram = m_work.runDir() + QStringLiteral("/no-such-plink");
    } else if (situation.startsWith(QLatin1String("hangs after login"))) {
        // Serves two situations: one is ended by its limit of 2 seconds, the other has no limit
        // and is ended by the timer below.
        credentials = m_servers->server(m_hangAtStart).credentials();
        if (situation.endsWith(QLatin1String("skipped"))) {
            skip.setSingleShot(true);
            connect(&skip, &QTimer::timeout, this,
                    [&] { KillProcess(m_session, QFileInfo(makeClient(programs)->probeProgram()).fileName()); });
            // Fires inside runProbe after 1.5 seconds. KillProcess on a session's client is what
            // the outcome reports as Skipped.
            skip.start(1500);
        }
    } else if (situation == QLatin1String("hangs after the uptime")) {
        credentials = m_servers->server(m_hangAfterUptime).credentials();
    } else if (situation == QLatin1String("no banner")) {
        // Listens on a port chosen by the system, which is then put in place of the real server's
        // port.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        credentials.port = QString::number(silent.serverPort());
    }

    const ProbeRunEnd end = runProbe(*makeClient(programs), m_session, Probe::Status, credentials,
                                     captureFile(Probe::Status), limit);
    const ProbeOutcome& outcome = end.outcome;

    QCOMPARE(outcome.kind, kind);
    QVERIFY(!reasonText(outcome).isEmpty());
    // The text has the 2 written out, so a row that times out must use a limit of 2.
    if (kind == ProbeOutcome::TimedOut)
        QCOMPARE(reasonText(outcome), QStringLiteral("ended by the time limit of 2 s"));
    if (kind == ProbeOutcome::NotStarted)
        QVERIFY(reasonText(outcome).contains(programs.plinkProgram));
    const std::optional<QByteArray> answer = end.captured;
    // An empty expected capture stands for no answer, whatever the kind.
    QCOMPARE(answer.has_value(), !capture.isEmpty());
    if (answer)
        QCOMPARE(*answer, capture);
    // Shows that the client did connect, so the time limit ended a wait for the banner and not a
    // failed connection.
    if (situation == QLatin1String("no banner"))
        QVERIFY(silent.hasPendingConnections());
}

void RemoteAccessTest::verificationLoginRunsRealPlinkInConsoleTerminal()
{
    // A console terminal without a window: it runs "-e program args..." with its output in a file.
    const QString output = m_work.runDir() + QStringLiteral("/console.out");
    ProgramSettings programs;
    // The shift drops "-e", and exec replaces the shell with the program, so the process number
    // stays the same. Standard input is /dev/null, so a prompt gets end of file instead of
    // waiting.
    programs.consoleTerminal = writeExecutable(
        m_work.runDir() + QStringLiteral("/console-terminal"),
        QStringLiteral("#!/bin/sh\nshift\nexec \"$@\" > '%1' 2>&1 < /dev/null\n").arg(output).toUtf8());

    const LaunchResult result = quorrin::testsupport::launchAndWait(
        quorrin::testsupport::Launch::Verification, programs, m_session, m_servers->server(m_plain).credentials());
    QVERIFY2(result.started, qPrintable(result.error));
    // The launched program is the terminal; plink is just one of its arguments.
    QCOMPARE(result.program, programs.consoleTerminal);

    // The login runs on after the launch has returned, so its output is polled for up to 20
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(fileContent(output).contains("Server Verified!"), 20000);
    QVERIFY(reapDetached(result.pid, 20000));
}

QTEST_GUILESS_MAIN(RemoteAccessTest)
#include "tst_remoteaccess.moc"
