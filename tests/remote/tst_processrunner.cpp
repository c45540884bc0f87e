// Which processes KillProcess reaches, how it matches names, the time limit of a hidden client,
// its kept error output, and the visible launches.

#include "remote/AllClients.h"
#include "remote/CaptureFile.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Invocations.h"
#include "remote/Launches.h"
#include "remote/ProbeWait.h"
#include "remote/ProcessRunner.h"
#include "remote/ProcessTable.h"
#include "remote/Session.h"
#include "support/LaunchWait.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <unistd.h>

#include <QtTest/QTest>

using namespace quorrin;
using namespace quorrin::remote;
using namespace quorrin::testsupport;

using ProcessRows = QList<ProcessInfo>;
using TrackedRows = QList<TrackedProcess>;
using Pids = QList<qint64>;
// Lets both lists be used as columns of data rows. Pids needs no such line, since Qt knows lists
// of its built-in number types.
Q_DECLARE_METATYPE(ProcessRows)
Q_DECLARE_METATYPE(TrackedRows)

class ProcessRunnerTest : public QObject {
    Q_OBJECT

    quorrin::remote::Session m_session;  // this test's own

private slots:
    // Runs once, before the tests. They share m_session and m_dir, so each test has to end what it
    // starts, and cleanup() clears the session after every test and data row.
    void initTestCase();
    void cleanup();

    void reachableProcesses_data();
    void reachableProcesses();
    void terminateMatching_data();
    void terminateMatching();

    void killProcessEndsOwnClientAndSparesOthers();
    void nestedWaitsEndLastInFirstOut();
    void timeLimitEndsOnlyItsOwnClient();
    void timeLimitEndsTheClientsDescendants();
    void aClientThatIgnoresTheEndIsKilled();
    void errorOutputIsKeptBounded();
    void verificationLoginIsOutOfReachOfKillProcess();
    void launchOfAMissingProgramIsReported_data();
    void launchOfAMissingProgramIsReported();
    void invocationsReachTheClient_data();
    void invocationsReachTheClient();

private:
    // Holds the programs and scripts that the tests write, and serves as current directory and
    // TMPDIR as well. It is removed with the test object.
    QTemporaryDir m_dir;
};

void ProcessRunnerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // errorOutputIsKeptBounded() lists the current directory to show that no file was added, so
    // this must be a folder that nothing else writes to.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // Password channels are made below TMPDIR; the tests look for leftover "quorrin-pw-*" folders
    // right here.
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    becomeSubreaper();
}

void ProcessRunnerTest::cleanup()
{
    // A failed test leaves no channel behind for the next one.
    endAllClients(m_session);
}

void ProcessRunnerTest::reachableProcesses_data()
{
    QTest::addColumn<ProcessRows>("all");
    QTest::addColumn<TrackedRows>("tracked");
    QTest::addColumn<Pids>("expected");

    // pid, parent, start time
    const ProcessRows table{{1, 0, 1},        {50, 1, 900},   {100, 1, 1000},   {120, 100, 1010},
                            {130, 120, 1020}, {140, 1, 1030}, {200, 130, 1040}, {210, 50, 1050}};
    QTest::newRow("nothing tracked") << table << TrackedRows{} << Pids{};
    // Follows the parents down: 120 is a child of 100, 130 of 120 and 200 of 130. Process 140
    // hangs under 1, and 210 under 50, so both stay out.
    QTest::newRow("tracked, with children and grandchildren")
        << table << TrackedRows{{100, 1000}} << Pids{100, 120, 130, 200};
    // The table has process 100 with start time 1000, the tracked entry says 999. The id alone is
    // not enough: a different start time means a different process, and neither it nor its
    // children may be reached.
    QTest::newRow("process id reused by another process") << table << TrackedRows{{100, 999}} << Pids{};
    QTest::newRow("tracked process has ended") << table << TrackedRows{{300, 1100}} << Pids{};
    // Process 5 comes before its parent 40, as happens once ids have wrapped around. A single pass
    // from top to bottom would overlook it.
    QTest::newRow("descendant listed before its parent")
        << ProcessRows{{5, 40, 20}, {40, 1, 10}, {41, 1, 11}} << TrackedRows{{40, 10}} << Pids{5, 40};
    // Tracked as 140, then 50, but expected as 50, 140, 210: the result follows the process table
    // and not the order of tracking. 210 comes in as the child of 50.
    QTest::newRow("two tracked trees in process order")
        << table << TrackedRows{{140, 1030}, {50, 900}} << Pids{50, 140, 210};
}

void ProcessRunnerTest::reachableProcesses()
{
    QFETCH(ProcessRows, all);
    QFETCH(TrackedRows, tracked);
    QFETCH(Pids, expected);
    // Needs the full name, because inside the class the plain name means this test function.
    QCOMPARE(quorrin::remote::reachableProcesses(all, tracked), expected);
}

void ProcessRunnerTest::terminateMatching_data()
{
    QTest::addColumn<QStringList>("names");  // "?" stands for a name that cannot be read
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<int>("failingTermination");  // index into names whose termination fails, or -1
    QTest::addColumn<Pids>("terminated");

    // The position of a name serves as its process id: bash 0, PLINK 1, the padded plink 2,
    // myplinkclient 3, putty 4, plink 5.
    const QStringList names{QStringLiteral("bash"),          QStringLiteral("PLINK"), QStringLiteral("  plink  "),
                            QStringLiteral("myplinkclient"), QStringLiteral("putty"), QStringLiteral("plink")};
    // The text may stand anywhere in the name, in either case: 1, 2, 3 and 5 hold "plink", while
    // "bash" and "putty" do not.
    QTest::newRow("case, spaces and longer names match") << names << "plink" << -1 << Pids{1, 2, 3, 5};
    QTest::newRow("name text ignores case too") << names << "PLink" << -1 << Pids{1, 2, 3, 5};
    QTest::newRow("no process of that name") << names << "ssh" << -1 << Pids{};
    // Process 1 is ended, process 2 is tried and fails, and the walk stops there, so 3 and 5 are
    // not tried although they match.
    QTest::newRow("failed termination stops the walk") << names << "plink" << 2 << Pids{1, 2};
    // Process 0 is ended before the walk meets the unreadable name at 1 and stops; the "plink" at
    // 2 is left alone.
    QTest::newRow("unreadable name stops the walk")
        << QStringList{QStringLiteral("plink"), QStringLiteral("?"), QStringLiteral("plink")} << "plink" << -1
        << Pids{0};
}

void ProcessRunnerTest::terminateMatching()
{
    QFETCH(QStringList, names);
    QFETCH(QString, nameText);
    QFETCH(int, failingTermination);
    QFETCH(Pids, terminated);

    Pids pids;
    for (qint64 i = 0; i < names.size(); ++i)
        pids.append(i);
    Pids attempts;
    // Takes the reading of names and the ending of processes as functions, so the walk is tested
    // here without touching a real process.
    const int count = quorrin::remote::terminateMatching(
        pids, nameText,
        [&](qint64 pid) -> std::optional<QString> {
            if (names.at(pid) == QLatin1String("?"))
                return std::nullopt;
            return names.at(pid);
        },
        [&](qint64 pid) {
            // Noted before the answer is given, so that a failed attempt is in the list as well.
            attempts.append(pid);
            return pid != failingTermination;
        });

    QCOMPARE(attempts, terminated);
    // The count covers successes alone. When process 2 fails, the attempts are 1 and 2 and the
    // count is 1; in the other rows it equals the number of attempts.
    QCOMPARE(count, failingTermination < 0 ? terminated.size() : terminated.size() - 1);
}

void ProcessRunnerTest::killProcessEndsOwnClientAndSparesOthers()
{
    // Both are copies of sleep whose names hold "plink"; only the second is started by the system.
    const QString foreignProgram = renamedSleep(m_dir.path(), QStringLiteral("other-plink"));
    const QString ownProgram = renamedSleep(m_dir.path(), QStringLiteral("own-plink"));
    QVERIFY(!foreignProgram.isEmpty() && !ownProgram.isEmpty());
    QProcess foreign;
    // Started past RunCommand, so the session does not know it, although it is a child of this
    // test and its name matches.
    foreign.start(foreignProgram, {QStringLiteral("300")});
    QVERIFY(foreign.waitForStarted());

    int ticks = 0;
    bool rescued = false;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&]() {
        // The fifth tick comes after about 100 ms, when the client is running. The upper-case text
        // also has to match "own-plink".
        if (++ticks == 5)
            KillProcess(m_session, QStringLiteral("PLINK"));
        // A way out after about 20 s: if KillProcess failed, RunCommand would otherwise sit here
        // until the sleep of 300 s is over. The flag then turns this into a failure.
        if (ticks == 1000) {
            rescued = true;
            m_session.endHiddenClients();
        }
    });
    ticker.start();
    // Returns only when the client has ended, but keeps the event loop going meanwhile; the ticker
    // above depends on that.
    RunCommand(m_session, ownProgram, {QStringLiteral("300")}, captureFile(Probe::Status));
    ticker.stop();

    QVERIFY2(!rescued, "KillProcess did not end the client it started");
    // The client wrote nothing before its end, so there is no capture to read.
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::nullopt);
    QCOMPARE(foreign.state(), QProcess::Running);
    // Nothing is tracked any more once the client has ended: a later call reaches nothing.
    KillProcess(m_session, QStringLiteral("plink"));
    // Gives the state of the foreign process time to change, should the call have reached it after
    // all.
    QTest::qWait(100);
    QCOMPARE(foreign.state(), QProcess::Running);
    foreign.kill();
    QVERIFY(foreign.waitForFinished());
}

void ProcessRunnerTest::nestedWaitsEndLastInFirstOut()
{
    // A RAID probe started inside the wait of a status probe; one KillProcess ends both clients,
    // and the outer wait returns only after the inner one.
    const QString client = renamedSleep(m_dir.path(), QStringLiteral("plink"));
    QVERIFY(!client.isEmpty());
    QStringList order;
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    connect(&rescue, &QTimer::timeout, this, [&]() {
        rescued = true;
        m_session.endHiddenClients();
    });
    // Fires inside the wait of the outer RunCommand below, about 30 ms after it began. The kill
    // and the rescue are scheduled before the inner RunCommand, since nothing after that call runs
    // until its client has ended.
    QTimer::singleShot(30, this, [&]() {
        QTimer::singleShot(30, this, [this] { KillProcess(m_session, QStringLiteral("plink")); });
        rescue.start(10000);
        RunCommand(m_session, client, {QStringLiteral("300")}, captureFile(Probe::Raid));
        order << QStringLiteral("inner");
    });
    // One KillProcess ends both clients at about 60 ms. The inner call lies on top of this one on
    // the stack, so this wait cannot return first, whichever client goes first.
    RunCommand(m_session, client, {QStringLiteral("300")}, captureFile(Probe::Status));
    order << QStringLiteral("outer");

    QVERIFY2(!rescued, "KillProcess did not end both clients");
    QCOMPARE(order, QStringList({QStringLiteral("inner"), QStringLiteral("outer")}));
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::nullopt);
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::nullopt);
}

void ProcessRunnerTest::timeLimitEndsOnlyItsOwnClient()
{
    // A status probe with a limit; inside its wait a RAID probe without one, and another
    // program's client of the same name. The limit ends the outer client alone.
    const QString client = renamedSleep(m_dir.path(), QStringLiteral("plink"));
    QVERIFY(!client.isEmpty());
    QProcess foreign;
    // Bears the same name and is a child of this test, so runningClients() counts it, but the
    // session does not track it.
    foreign.start(client, {QStringLiteral("300")});
    QVERIFY(foreign.waitForStarted());

    // The clients of that name that this test started and that still run.
    const auto runningClients = [] { return testsupport::runningChildren(QStringLiteral("plink")); };

    CommandEnd inner;
    CommandEnd outer;
    // Stays -1 if the timer below never fires, which the comparison with 2 would show.
    int runningAtSkip = -1;
    QTimer::singleShot(30, this, [&]() {
        // Well past the outer limit, Skip ends the inner client.
        QTimer::singleShot(3000, this, [&] {
            runningAtSkip = runningClients();
            KillProcess(m_session, QStringLiteral("plink"));
        });
        inner = RunCommand(m_session, client, {QStringLiteral("300")}, captureFile(Probe::Raid));
    });
    // The limit of 1 s ends this client while the inner wait is still on. The call itself returns
    // only after the inner one, about 2 s later, and must still report the time limit as the
    // cause.
    outer = RunCommand(m_session, client, {QStringLiteral("300")}, captureFile(Probe::Status), 1);

    // Three would mean that the outer client outlived its limit, one that the limit took a client
    // of the same name with it.
    QCOMPARE(runningAtSkip, 2);  // the inner and the foreign client ran on; the outer had gone
    QCOMPARE(outer.endedBy, CommandEnd::EndedBy::TimeLimit);
    // A client that was ended from outside has no exit status of its own; -1 stands for that.
    QCOMPARE(outer.exitStatus, -1);
    // An end through KillProcess is reported as Skip, even though a time limit struck elsewhere
    // during the same wait.
    QCOMPARE(inner.endedBy, CommandEnd::EndedBy::Skip);
    QCOMPARE(foreign.state(), QProcess::Running);
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::nullopt);
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::nullopt);
    foreign.kill();
    QVERIFY(foreign.waitForFinished());
}

void ProcessRunnerTest::timeLimitEndsTheClientsDescendants()
{
    // A client that runs a child of another name; it writes output before it waits.
    const QString childPid = m_dir.path() + QStringLiteral("/descendant.pid");
    // The shell starts a sleep, notes its process id, prints a line and waits. The child's name
    // does not hold "plink", so it can be found only by its descent from the client.
    const QString client = writeExecutable(
        m_dir.path() + QStringLiteral("/plink-with-child"),
        QStringLiteral("#!/bin/sh\nsleep 300 &\necho $! > '%1'\necho partial\nwait\n").arg(childPid).toUtf8());

    const CommandEnd end = RunCommand(m_session, client, {}, captureFile(Probe::Status), 1);

    QCOMPARE(end.endedBy, CommandEnd::EndedBy::TimeLimit);
    QVERIFY(end.started);
    QVERIFY(end.wroteOutput);
    QFile pidFile(childPid);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 child = pidFile.readAll().trimmed().toLongLong();
    // toLongLong() gives 0 for an empty or unreadable file. Without this check the test would go
    // on with a process id that is none.
    QVERIFY(child > 0);
    // Retried, because the child may take a moment longer to vanish than the client whose end
    // RunCommand waits for.
    QTRY_VERIFY(!processRunning(child));
    // What the client wrote before its end is read as after Skip.
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::optional<QByteArray>("partial\n"));
}

void ProcessRunnerTest::aClientThatIgnoresTheEndIsKilled()
{
    // The empty trap makes the shell ignore SIGTERM, and the commands that it starts inherit this.
    // A polite request therefore has no effect, and RunCommand can return only if it follows up
    // with a signal that cannot be ignored.
    const QString client = writeExecutable(m_dir.path() + QStringLiteral("/stubborn-plink"),
                                           "#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 0.1; done\n");
    QElapsedTimer clock;
    clock.start();
    const CommandEnd end = RunCommand(m_session, client, {}, captureFile(Probe::Status), 1);
    // The client must have had its full second; an earlier return would mean that it was ended
    // before its limit.
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(end.endedBy, CommandEnd::EndedBy::TimeLimit);
    QCOMPARE(end.exitStatus, -1);
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::nullopt);
}

void ProcessRunnerTest::errorOutputIsKeptBounded()
{
    // 200,000 bytes of complaint, then the line that tells why; nothing of it reaches a file.
    const QStringList filesBefore = QDir().entryList(QDir::Files);
    // The shell writes 200,000 times "x" and then 11 bytes with the reason to its error output,
    // and nothing to its standard output. That much would fill a pipe that nobody reads and block
    // the client, so this also shows that the error output is drained during the wait.
    const CommandEnd end = RunCommand(
        m_session, QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("head -c 200000 /dev/zero | tr '\\0' x >&2; echo the-reason >&2; exit 3")},
        captureFile(Probe::Status));
    QVERIFY(end.started);
    QCOMPARE(end.endedBy, CommandEnd::EndedBy::Itself);
    QCOMPARE(end.exitStatus, 3);
    // Error output does not count as output: this flag looks at the capture alone.
    QVERIFY(!end.wroteOutput);
    // The bound is met exactly, and the next check shows which part is kept: the end, where a
    // client states its reason, while the surplus is dropped from the front.
    QCOMPARE(end.errorOutput.size(), kKeptErrorOutput);
    QVERIFY(end.errorOutput.endsWith("xxxthe-reason\n"));
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::nullopt);
    QCOMPARE(QDir().entryList(QDir::Files), filesBefore);

    // A program that cannot start says why.
    const CommandEnd missing = RunCommand(m_session, m_dir.path() + QStringLiteral("/no-such-program"), {},
                                          captureFile(Probe::Status), 1);
    QVERIFY(!missing.started);
    QVERIFY(!missing.startError.isEmpty());
    // There was no client that a Skip or a limit could have ended, so the cause is Itself;
    // "started" is what tells this case from a normal exit.
    QCOMPARE(missing.endedBy, CommandEnd::EndedBy::Itself);
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::nullopt);
}

void ProcessRunnerTest::verificationLoginIsOutOfReachOfKillProcess()
{
    // The terminal (a shell script, not itself matching) runs the "plink" as its child.
    ProgramSettings programs;
    programs.plinkProgram = renamedSleep(m_dir.path(), QStringLiteral("plink"));
    const QString childPid = m_dir.path() + QStringLiteral("/child.pid");
    // The process id is written to a temporary name and then moved into place. The test waits just
    // for the file to exist, and so cannot read it half written.
    programs.consoleTerminal = writeExecutable(
        m_dir.path() + QStringLiteral("/terminal"),
        QStringLiteral("#!/bin/sh\n'%1' 300 &\necho $! > '%2.tmp'; mv '%2.tmp' '%2'\nwait\n")
            .arg(programs.plinkProgram, childPid)
            .toUtf8());

    const LaunchResult launched = quorrin::testsupport::launchAndWait(
        quorrin::testsupport::Launch::Verification, programs, m_session,
        {QStringLiteral("127.0.0.1"), QStringLiteral("22"), QStringLiteral("pw")});
    QVERIFY2(launched.started, qPrintable(launched.error));
    QTRY_VERIFY(QFile::exists(childPid));
    QFile pidFile(childPid);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 child = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(processRunning(child));

    // Nothing owns a visible launch once it has started: a kill by the probes' name, as Skip once
    // was, leaves it to the editor that opened it.
    KillProcess(m_session, QFileInfo(makeClient(programs)->probeProgram()).fileName());
    // Time for a signal to take effect, so that the check after it means more than that the kill
    // had not yet arrived.
    QTest::qWait(300);
    QVERIFY(processRunning(child));

    // The test ends the child itself, since nothing else will. The script's wait then returns and
    // the terminal exits, which lets it be reaped below.
    QVERIFY(::kill(pid_t(child), SIGTERM) == 0);
    QTRY_VERIFY(!processRunning(child));
    QVERIFY(reapDetached(launched.pid));
    // The stand-in never reads its password: the channel goes when the program ends.
    endAllClients(m_session);
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("quorrin-pw-*")}, QDir::Dirs), QStringList());
}

void ProcessRunnerTest::launchOfAMissingProgramIsReported_data()
{
    QTest::addColumn<QString>("plink");
    QTest::addColumn<QString>("putty");
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<bool>("verification");
    QTest::addColumn<QString>("named");

    // A path that no test creates, used for the one program that the row leaves out and as the
    // name expected in the report.
    const QString missing = m_dir.path() + QStringLiteral("/missing");
    const QString present = QStringLiteral("true");
    QTest::newRow("interactive terminal, putty missing") << present << missing << present << false << missing;
    // The terminal in this row could start, so the report cannot come from a failed start of it.
    // The client that it would run has to be looked for beforehand.
    QTest::newRow("verification login, plink missing") << missing << present << present << true << missing;
    QTest::newRow("verification login, console terminal missing") << present << present << missing << true << missing;
}

void ProcessRunnerTest::launchOfAMissingProgramIsReported()
{
    QFETCH(QString, plink);
    QFETCH(QString, putty);
    QFETCH(QString, terminal);
    QFETCH(bool, verification);
    QFETCH(QString, named);
    ProgramSettings programs;
    programs.plinkProgram = plink;
    programs.puttyProgram = putty;
    programs.consoleTerminal = terminal;
    const store::LoginCredentials credentials{QStringLiteral("127.0.0.1"), QStringLiteral("22"), QStringLiteral("pw")};

    // The flag picks the kind of launch: a terminal launch needs putty, a verification login needs
    // both plink and the console terminal.
    const LaunchResult result = verification
        ? quorrin::testsupport::launchAndWait(quorrin::testsupport::Launch::Verification, programs, m_session,
                                              credentials)
        : quorrin::testsupport::launchAndWait(quorrin::testsupport::Launch::Terminal, programs, m_session, credentials);

    QVERIFY(!result.started);
    QCOMPARE(result.program, named);
    QVERIFY(!result.error.isEmpty());
    // The launch failed, yet the password folder must be gone at once, for no client will come to
    // read it; hence no retry.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("quorrin-pw-*")}, QDir::Dirs), QStringList());
}

void ProcessRunnerTest::invocationsReachTheClient_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("command");  // the arguments after the common head
    QTest::addColumn<QStringList>("options");  // client options between the password file and the host

    // One single argument, which the remote shell takes apart. An uptime of "93784.12 180000.00"
    // is cut at the space to 93784.12 and at the dot to 93784, so the first line is whole seconds.
    QTest::newRow("status probe") << "status"
                                  << QStringList{QStringLiteral(
                                         "echo $((`cut -f1 -d' ' /proc/uptime | cut -f1 -d.`));"
                                         "cat /root/backupreport;cat /root/backupreport.success;cat /proc/mdstat")}
                                  << QStringList();
    QTest::newRow("RAID probe") << "raid" << QStringList{QStringLiteral("cat /proc/mdstat")} << QStringList();
    // The verification login reads no input: plink must not wait at its anti-spoofing prompt.
    QTest::newRow("verification login") << "verification"
                                        << QStringList{QStringLiteral("echo Server Verified!;sleep 2")}
                                        << QStringList{QStringLiteral("-no-antispoof")};
    // No command after the host, which is what makes the login interactive.
    QTest::newRow("interactive terminal") << "terminal" << QStringList() << QStringList();
}

void ProcessRunnerTest::invocationsReachTheClient()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, command);
    QFETCH(QStringList, options);
    // A new folder for each row, so that the arguments recorded for one row cannot be taken for
    // those of another.
    QTemporaryDir dir(m_dir.path() + QStringLiteral("/invocation-XXXXXX"));
    QVERIFY(dir.isValid());
    ProgramSettings programs;
    // HealthChecks=0: the status probe is the older command, byte for byte, on the client's line.
    programs.healthChecks = false;
    programs.plinkProgram = argumentRecorder(dir.path(), QStringLiteral("plink"));
    programs.puttyProgram = argumentRecorder(dir.path(), QStringLiteral("putty"));
    programs.consoleTerminal = argumentRecorder(dir.path(), QStringLiteral("terminal"), Recorder::Terminal);
    // A host that begins with "-" and a password full of characters that a shell would act on.
    const store::LoginCredentials credentials{QStringLiteral("-proxycmd"), QStringLiteral("2222"),
                                              QStringLiteral("pass \"word\" & |%^<> $(x) \u00e9")};
    // The client whose record is read. The verification login starts the terminal first, but the
    // arguments of interest are those that reach plink through it.
    const QString client = kind == QLatin1String("terminal") ? QStringLiteral("putty") : QStringLiteral("plink");

    if (kind == QLatin1String("status") || kind == QLatin1String("raid")) {
        const Probe probe = kind == QLatin1String("status") ? Probe::Status : Probe::Raid;
        // Returns after the client has ended, so its record is complete and can be read below
        // without a retry. The recorder prints nothing, hence no capture.
        QCOMPARE(runProbe(*makeClient(programs), m_session, probe, credentials, captureFile(probe), 0).captured,
                 std::nullopt);
    } else {
        const LaunchResult result = kind == QLatin1String("terminal")
            ? quorrin::testsupport::launchAndWait(quorrin::testsupport::Launch::Terminal, programs, m_session,
                                                  credentials)
            : quorrin::testsupport::launchAndWait(quorrin::testsupport::Launch::Verification, programs, m_session,
                                                  credentials);
        QVERIFY2(result.started, qPrintable(result.error));
        // The launch does not wait for its program, so the record turns up some time later.
        QTRY_VERIFY(recordedArguments(dir.path(), client).has_value());
        QVERIFY(reapDetached(result.pid));
    }

    const std::optional<QStringList> arguments = recordedArguments(dir.path(), client);
    QVERIFY(arguments.has_value());
    // The shortest valid list has five entries: "-P", the port, "-pwfile", the file and the host.
    // This check also guards the access to entry 3.
    QVERIFY(arguments->size() >= 5);
    const QString passwordFile = arguments->at(3);
    QVERIFY(passwordFile.endsWith(QStringLiteral("/pw")));
    // The path of the password file differs from run to run and is taken over from the record. The
    // host becomes "root@-proxycmd", one argument that does not begin with "-" and so cannot be
    // read as an option.
    const QStringList expected = QStringList{QStringLiteral("-P"), QStringLiteral("2222"), QStringLiteral("-pwfile"),
                                             passwordFile}
        + options + QStringList{QStringLiteral("root@-proxycmd")} + command;
    // Compares the whole list, which also shows that the password itself is not among the
    // arguments.
    QCOMPARE(*arguments, expected);
    // The password must arrive through the file unchanged, with its quotes, its spaces and the
    // accented letter.
    QCOMPARE(recordedPassword(dir.path(), client), std::optional<QString>(credentials.password));

    // Only the verification login goes through the console terminal, as "-e plink ...".
    const std::optional<QStringList> terminal = recordedArguments(dir.path(), QStringLiteral("terminal"));
    QCOMPARE(terminal.has_value(), kind == QLatin1String("verification"));
    if (terminal)
        QCOMPARE(*terminal, QStringList({QStringLiteral("-e"), programs.plinkProgram}) + expected);
    // Once the client has read it, the channel is gone.
    QTRY_COMPARE(QDir(m_dir.path()).entryList({QStringLiteral("quorrin-pw-*")}, QDir::Dirs), QStringList());
}

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_processrunner.moc"
