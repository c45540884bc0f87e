// The probes and the verification login against real OpenSSH servers with the real plink.

#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"
#include "remote/RemoteAccess.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

using namespace quorrin;
using namespace quorrin::remote;
using namespace quorrin::testsupport;

namespace {

// Some process's argument list or environment holds the text.
bool anyProcessHolds(const QByteArray& text)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!entry.front().isDigit())
            continue;
        for (const char* part : {"cmdline", "environ"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(entry, QLatin1String(part)));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
    }
    return false;
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class RemoteAccessTest : public QObject {
    Q_OBJECT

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
    void verificationLoginRunsRealPlinkInConsoleTerminal();

private:
    QStringList passwordDirectories() const;
    QString runDir() const { return m_work.path() + QStringLiteral("/run"); }

    QTemporaryDir m_work;
    std::unique_ptr<SshServers> m_servers;
    QString m_specialPassword;
    int m_plain = -1;
    int m_crlf = -1;
    int m_bare = -1;
    int m_hangAfterUptime = -1;
    int m_hangAtStart = -1;
};

void RemoteAccessTest::initTestCase()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    QVERIFY(m_work.isValid());
    // The password channels are made below TMPDIR: this test's own, so that leftovers show.
    QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("tmp")));
    QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("run")));
    qputenv("TMPDIR", QFile::encodeName(m_work.path() + QStringLiteral("/tmp")));
    QVERIFY(QDir::setCurrent(runDir()));
    becomeSubreaper();

    m_specialPassword = QStringLiteral("sp ace \"dq\" a&b c|d 50% ^caret <in >out 'sq' $(x) `y` \\ \u00e9");

    SshServerSetup plain;
    SshServerSetup crlf;
    crlf.uptime = "3599.99";
    crlf.crlfLines = true;
    SshServerSetup bare;
    bare.uptime = "7199.5";
    bare.backupReport.reset();
    bare.backupSuccess.reset();
    bare.mdstat.reset();
    SshServerSetup hangAfterUptime;
    hangAfterUptime.password = m_specialPassword;
    hangAfterUptime.hangAt = HangAt::BackupReport;
    SshServerSetup hangAtStart;
    hangAtStart.hangAt = HangAt::Uptime;

    m_servers = std::make_unique<SshServers>();
    QVERIFY2(m_servers->start({plain, crlf, bare, hangAfterUptime, hangAtStart}), qPrintable(m_servers->errorString()));
    m_plain = 0;
    m_crlf = 1;
    m_bare = 2;
    m_hangAfterUptime = 3;
    m_hangAtStart = 4;
}

void RemoteAccessTest::cleanupTestCase()
{
    m_servers.reset();
}

QStringList RemoteAccessTest::passwordDirectories() const
{
    return QDir(m_work.path() + QStringLiteral("/tmp"))
        .entryList({QStringLiteral("quorrin-pw-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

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
    QTest::newRow("status: CR LF lines cut at the first CR") << 1 << Probe::Status << true << QByteArray("3599\n0");
    QTest::newRow("raid: CR LF lines, first line") << 1 << Probe::Raid << true << QByteArray("Personalities : [raid1]");
    QTest::newRow("status: missing files add nothing") << 2 << Probe::Status << true << QByteArray("7199\n");
    QTest::newRow("raid: no mdstat, no answer") << 2 << Probe::Raid << false << QByteArray();
}

void RemoteAccessTest::probesReturnTheServersOutput()
{
    QFETCH(int, server);
    QFETCH(Probe, probe);
    QFETCH(bool, answers);
    QFETCH(QByteArray, expected);
    const int index = server == 0 ? m_plain : server == 1 ? m_crlf : m_bare;
    const Probe other = probe == Probe::Status ? Probe::Raid : Probe::Status;

    runProbe(probe, m_servers->server(index).credentials(), ProgramSettings(), 0);

    QVERIFY(QFile::exists(captureFile(probe)));
    QVERIFY(!QFile::exists(captureFile(other)));
    const std::optional<QByteArray> answer = ReadCapture(captureFile(probe));
    QCOMPARE(answer.has_value(), answers);
    if (answers)
        QCOMPARE(*answer, expected);
}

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
        leaked = leaked || anyProcessHolds(secret);
        // The uptime line has arrived: the login with that password worked, and the client now
        // hangs at the report file until it is ended. Its password channel is gone by then.
        const bool loggedIn = QFileInfo(captureFile(Probe::Status)).size() > 0;
        channelGone = loggedIn && passwordDirectories().isEmpty();
        if (!ended && (channelGone || scans > 1500)) {
            ended = true;
            KillProcess(plinkProcessName(programs));
        }
    });
    watcher.start();
    runProbe(Probe::Status, m_servers->server(m_hangAfterUptime).credentials(), programs, 0);
    watcher.stop();

    QVERIFY(scans > 0);
    QVERIFY2(!leaked, "the password stood in a process's argument list or environment");
    QVERIFY2(channelGone, "the password channel stayed while the client ran on");
    // Output written before the client was ended is an answer.
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::optional<QByteArray>("93784\n"));
}

void RemoteAccessTest::hungProbeServesEventsUntilKillProcessEndsIt()
{
    const ProgramSettings programs;
    const SshServer& hung = m_servers->server(m_hangAtStart);

    // Another program's SSH client of the same name, waiting at the same server: not ours to end.
    std::unique_ptr<PasswordChannel> foreignChannel = PasswordChannel::open(hung.setup.password);
    QVERIFY(foreignChannel);
    QProcess foreign;
    foreign.setStandardInputFile(QProcess::nullDevice());
    foreign.start(QStringLiteral("plink"),
                  commonHead(hung.credentials(), foreignChannel->path()) << QString::fromLatin1(kStatusCommand));
    QVERIFY(foreign.waitForStarted());

    int ticks = 0;
    bool rescued = false;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, this, [&]() {
        ++ticks;
        if (ticks == 10)
            KillProcess(plinkProcessName(programs));
        if (ticks == 600) {  // KillProcess did not end the client: free the test
            rescued = true;
            endHiddenClients();
        }
    });
    ticker.start();
    runProbe(Probe::Status, hung.credentials(), programs, 0);
    ticker.stop();

    QVERIFY2(!rescued, "KillProcess did not end the hung client");
    QVERIFY(ticks >= 10);
    // Ended before it printed anything: no answer.
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::nullopt);
    QCOMPARE(foreign.state(), QProcess::Running);
    foreign.kill();
    QVERIFY(foreign.waitForFinished());
}

void RemoteAccessTest::probesWithoutAnswer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("plink");

    const SshServer& plain = m_servers->server(m_plain);
    const QString marker = runDir() + QStringLiteral("/marker");
    const QString plinkName = QStringLiteral("plink");
    QTest::newRow("wrong password") << "127.0.0.1" << plain.portText() << "not-the-password" << plinkName;
    QTest::newRow("closed port") << "127.0.0.1" << QString::number(SshServers::freePort()) << plain.setup.password
                                 << plinkName;
    QTest::newRow("host that looks like an option")
        << QStringLiteral("-proxycmd touch ") + marker << plain.portText() << plain.setup.password << plinkName;
    QTest::newRow("password with a line break")
        << "127.0.0.1" << plain.portText() << plain.setup.password + QStringLiteral("\nsecond") << plinkName;
    QTest::newRow("missing program") << "127.0.0.1" << plain.portText() << plain.setup.password
                                     << runDir() + QStringLiteral("/no-such-plink");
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

        runProbe(probe, {host, port, password}, programs, 0);
        QCOMPARE(ReadCapture(captureFile(probe)), std::nullopt);
    }
    QVERIFY(!QFile::exists(runDir() + QStringLiteral("/marker")));
}

void RemoteAccessTest::verificationLoginRunsRealPlinkInConsoleTerminal()
{
    // A console terminal without a window: it runs "-e program args..." with its output in a file.
    const QString output = runDir() + QStringLiteral("/console.out");
    ProgramSettings programs;
    programs.consoleTerminal = writeExecutable(
        runDir() + QStringLiteral("/console-terminal"),
        QStringLiteral("#!/bin/sh\nshift\nexec \"$@\" > '%1' 2>&1 < /dev/null\n").arg(output).toUtf8());

    const LaunchResult result = launchVerificationLogin(m_servers->server(m_plain).credentials(), programs);
    QVERIFY2(result.started, qPrintable(result.error));
    QCOMPARE(result.program, programs.consoleTerminal);

    QTRY_VERIFY_WITH_TIMEOUT(fileContent(output).contains("Server Verified!"), 20000);
    QVERIFY(reapDetached(result.pid, 20000));
}

QTEST_GUILESS_MAIN(RemoteAccessTest)
#include "tst_remoteaccess.moc"
