// Probes that run side by side without a wait (ProbeRun) against real OpenSSH servers with
// the real plink: how each ended, the capture in a private folder, Skip and endHiddenClients
// reaching every run, the time limit ending only its own client, a run destroyed while its
// client runs, and a capture that cannot be made.

#include "remote/AllClients.h"
#include "remote/CaptureFile.h"
#include "remote/CaptureFolder.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Invocations.h"
#include "remote/ProbeRun.h"
#include "remote/ProcessRunner.h"
#include "remote/ProcessTable.h"
#include "remote/Session.h"
#include "support/ClientFolders.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace quorrin;
using namespace quorrin::remote;
using namespace quorrin::testsupport;

// Lets ProbeOutcome::Kind travel as a column of the data rows, through addColumn and QFETCH in
// outcomes().
Q_DECLARE_METATYPE(ProbeOutcome::Kind)

namespace {

// The plink clients that this test started and that still run.
int runningClients()
{
    // Counted by name, so a client left over from one test would spoil the exact counts (3, 1, 0)
    // of the next; cleanup() therefore waits for 0 in between.
    return runningChildren(QStringLiteral("plink"));
}

unsigned modeOf(const QString& path)
{
    // lstat does not follow a symbolic link, so the mode is that of the entry itself. The mask
    // drops the file type and keeps the permission bits: 0100600 becomes 0600. A path that cannot
    // be read gives 0, which matches neither mode expected here.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

// Starts three SSH servers once and lets each test drive its own ProbeRun objects against them. A
// test makes a CaptureFolder, then a Client, then the run that refers to it, calls start(), and
// lets the event loop deliver finished() before it reads outcome() and captured(). The servers,
// the work folder and m_session are shared by the tests, so cleanup() checks after every test and
// data row that nothing is left that could disturb the next.
class ProbeRunTest : public QObject {
    Q_OBJECT

    quorrin::remote::Session m_session;  // this test's own

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void runsSideBySideAndSkipEndsThemAll_data();
    void runsSideBySideAndSkipEndsThemAll();
    void timeLimitEndsOnlyItsOwnClient();
    void runDestroyedWhileItsClientRunsEndsIt();
    void captureThatCannotBeMadeStartsNothing();
    void captureFolderIsPrivateAndGoesWithItsCaptures();
    void captureFolderThatCannotBeMadeIsNamed_data();
    void captureFolderThatCannotBeMadeIsNamed();

private:
    // Hidden and System widen the listing to dot files and to entries such as sockets and pipes,
    // so that a leftover of an unusual type counts too.
    QStringList leftInTmp() const
    {
        return QDir(m_work.tmpDir())
            .entryList({QStringLiteral("quorrin-*")},
                       QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ClientFolders m_work;
    std::unique_ptr<SshServers> m_servers;
    // Positions in the list given to SshServers::start(); -1 until initTestCase() has started the
    // servers.
    int m_plain = -1;
    int m_hangAtStart = -1;
    int m_hangAfterUptime = -1;
};

void ProbeRunTest::initTestCase()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    QVERIFY(m_work.isValid());
    m_servers = std::make_unique<SshServers>();
    // The two hanging servers differ in what arrives before the hang: with HangAt::Uptime a status
    // probe gets no output, with HangAt::BackupReport it already has the uptime line. The rows
    // with a time limit depend on this difference.
    SshServerSetup hangAtStart;
    hangAtStart.hangAt = HangAt::Uptime;
    SshServerSetup hangAfterUptime;
    hangAfterUptime.hangAt = HangAt::BackupReport;
    // The order of this list fixes the indexes assigned below: 0 answers, 1 hangs at once, 2 hangs
    // after the uptime.
    QVERIFY2(m_servers->start({SshServerSetup(), hangAtStart, hangAfterUptime}), qPrintable(m_servers->errorString()));
    m_plain = 0;
    m_hangAtStart = 1;
    m_hangAfterUptime = 2;
    // Password channels and capture folders below TMPDIR: this test's own, so that leftovers show.
    QVERIFY(m_work.enter());
    becomeSubreaper();
}

void ProbeRunTest::cleanupTestCase()
{
    // Does nothing when the setup was skipped before the servers were made, as the pointer is then
    // still empty.
    m_servers.reset();
}

void ProbeRunTest::cleanup()
{
    // No client, no password channel and no capture folder is left by any test.
    QTRY_COMPARE(runningClients(), 0);
    // Has to come before endAllClients(), which removes capture folders that still exist and would
    // so hide a leftover.
    QTRY_COMPARE(leftInTmp(), QStringList());
    endAllClients(m_session);
}

void ProbeRunTest::outcomes_data()
{
    // Names the one thing that outcomes() changes for the row; "plain" changes nothing and uses
    // the answering server.
    QTest::addColumn<QString>("situation");
    // Seconds; 0 sets no time limit.
    QTest::addColumn<int>("limit");
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QByteArray>("capture");  // empty: no answer
    QTest::addColumn<QString>("reason");      // in the outcome's words

    // A full answer in the order in which the status command prints it: the uptime in seconds
    // first, the mdstat text last.
    const QByteArray whole = QByteArray("93784\n0\n03:00\n") + kDefaultMdstat;
    QTest::newRow("answered") << "plain" << 0 << ProbeOutcome::Answered << whole << "answered";
    QTest::newRow("answered within its limit") << "plain" << 20 << ProbeOutcome::Answered << whole << "answered";
    QTest::newRow("refused port") << "closed port" << 0 << ProbeOutcome::Refused << QByteArray()
                                  << "connection refused (no SSH server listens on that port)";
    QTest::newRow("wrong password") << "wrong password" << 0 << ProbeOutcome::AccessDenied << QByteArray()
                                    << "access denied (wrong password?)";
    QTest::newRow("missing program") << "missing program" << 0 << ProbeOutcome::NotStarted << QByteArray()
                                     << "the program \"/nonexistent/quorrin/plink\" could not be started (not "
                                        "found, or not executable)";
    // The kind is Other, not NotStarted: the password is turned down before the program comes into
    // question. The end is still told through finished(), like that of a run with a client.
    QTest::newRow("password with a line break")
        << "line break" << 0 << ProbeOutcome::Other << QByteArray()
        << "the password holds a line break and cannot be passed to the SSH client";
    QTest::newRow("time limit, hangs after login")
        << "hangs after login" << 2 << ProbeOutcome::TimedOut << QByteArray() << "ended by the time limit of 2 s";
    // Output that came before the limit is kept: the server sends the uptime line and then hangs,
    // so after 2 s the capture holds these 6 bytes although the outcome is TimedOut.
    QTest::newRow("time limit after partial output") << "hangs after the uptime" << 2 << ProbeOutcome::TimedOut
                                                     << QByteArray("93784\n") << "ended by the time limit of 2 s";
}

void ProbeRunTest::outcomes()
{
    QFETCH(QString, situation);
    QFETCH(int, limit);
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QByteArray, capture);
    QFETCH(QString, reason);

    ProgramSettings programs;
    programs.healthChecks = false;  // the capture is compared byte for byte
    int server = m_plain;
    if (situation == QLatin1String("hangs after login"))
        server = m_hangAtStart;
    if (situation == QLatin1String("hangs after the uptime"))
        server = m_hangAfterUptime;
    store::LoginCredentials credentials = m_servers->server(server).credentials();
    if (situation == QLatin1String("closed port"))
        credentials.port = QString::number(SshServers::refusedPort());
    if (situation == QLatin1String("wrong password"))
        credentials.password = QStringLiteral("not-the-password");
    // Appended to the right password, so that the line break alone is what makes the run fail.
    if (situation == QLatin1String("line break"))
        credentials.password += QStringLiteral("\nsecond");
    if (situation == QLatin1String("missing program"))
        programs.plinkProgram = QStringLiteral("/nonexistent/quorrin/plink");

    const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
    QVERIFY(folder);
    const QString file = folder->captureFile(1);
    // The run keeps working with this client after start(), so the client is declared first and
    // destroyed last. The folder above outlives both.
    const std::unique_ptr<Client> runClient = makeClient(programs);
    ProbeRun run(*runClient, m_session);
    QSignalSpy finished(&run, &ProbeRun::finished);
    run.start(Probe::Status, credentials, file, limit);
    // Never told from inside start(), so that a caller can set itself up first.
    QCOMPARE(finished.count(), 0);
    // True in the rows where no client can start as well: a run counts as running until the event
    // loop has told its end.
    QVERIFY(run.isRunning());
    QVERIFY(!run.captureError());
    QVERIFY(finished.wait(30000));
    // Time for a second finished() to arrive, which the count of exactly one would then catch.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QVERIFY(run.isFinished());

    QCOMPARE(run.outcome().kind, kind);
    QCOMPARE(reasonText(run.outcome()), reason);
    QVERIFY(!run.outcome().captureError);
    QCOMPARE(run.end().wroteOutput, !capture.isEmpty());
    // With a limit of 2 s the run must have lasted at least 1950 ms; the 50 ms allow for a timer
    // that fires slightly early. The check is left out for other ends, which may come sooner.
    if (limit > 0 && kind == ProbeOutcome::TimedOut)
        QVERIFY2(run.elapsedMs() >= limit * 1000 - 50, qPrintable(QString::number(run.elapsedMs())));
    // The capture is the probe's own file in the folder, read back by the run as every capture
    // is, and gone.
    QCOMPARE(run.captured().value_or(QByteArray()), capture);
    QVERIFY(!QFile::exists(file));
    // The run was given its own file, so the probe's common capture file must not have been made
    // beside it.
    QVERIFY(!QFile::exists(captureFile(Probe::Status)));
}

void ProbeRunTest::runsSideBySideAndSkipEndsThemAll_data()
{
    QTest::addColumn<bool>("bySkip");
    QTest::newRow("Skip (each run's skip)") << true;
    QTest::newRow("the program's end (endHiddenClients)") << false;
}

// Three clients hang at the same server while a fourth answers: each has its own capture, the
// answer comes while the others still run, and each run's Skip ends its own client only, as
// Skip; the program's end ends them all.
void ProbeRunTest::runsSideBySideAndSkipEndsThemAll()
{
    QFETCH(bool, bySkip);
    const ProgramSettings programs;
    const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
    QVERIFY(folder);
    const std::unique_ptr<Client> client = makeClient(programs);
    // Held by pointer because a QObject can be neither copied nor moved. The three runs share one
    // client object, which shows that a Client keeps no state that ties it to a single run.
    std::vector<std::unique_ptr<ProbeRun>> hanging;
    for (int i = 0; i < 3; ++i) {
        hanging.push_back(std::make_unique<ProbeRun>(*client, m_session));
        // The limit is 0, so these runs have no end of their own that could be mistaken for the
        // effect of a Skip.
        hanging.back()->start(Probe::Status, m_servers->server(m_hangAtStart).credentials(), folder->captureFile(i), 0);
    }
    const std::unique_ptr<Client> answeringClient = makeClient(programs);
    ProbeRun answering(*answeringClient, m_session);
    QSignalSpy answered(&answering, &ProbeRun::finished);
    // Another kind of probe, at the answering server, with a number apart from 0 to 2: its capture
    // must hold the mdstat text alone, with nothing from the hanging runs.
    answering.start(Probe::Raid, m_servers->server(m_plain).credentials(), folder->captureFile(9), 0);
    QVERIFY(answered.wait(30000));
    QCOMPARE(answering.outcome().kind, ProbeOutcome::Answered);
    QCOMPARE(answering.captured(), std::optional<QByteArray>(kDefaultMdstat));

    // The three are logged in and wait: nothing ends them but the Skip.
    QTest::qWait(1500);
    // Three and not four: the client of the answered run has gone by the time its end was told.
    QCOMPARE(runningClients(), 3);
    for (const auto& run : hanging)
        QVERIFY(run->isRunning());
    if (bySkip) {
        hanging[0]->skip();
        hanging[1]->skip();
        QTRY_VERIFY_WITH_TIMEOUT(hanging[0]->isFinished() && hanging[1]->isFinished(), 10000);
        // Waits on after two skips, so that a third client hit by mistake has time to end and show
        // up in the two checks that follow.
        QTest::qWait(300);
        QVERIFY(hanging[2]->isRunning());
        QCOMPARE(runningClients(), 1);
        hanging[2]->skip();
    } else {
        // No run is named here; the session has to find the three clients by itself.
        m_session.endHiddenClients();
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(hanging.begin(), hanging.end(), [](const auto& run) { return run->isFinished(); }), 10000);
    for (int i = 0; i < 3; ++i) {
        if (bySkip)
            QCOMPARE(hanging[size_t(i)]->outcome().kind, ProbeOutcome::Skipped);
        // The server hangs before the uptime, so nothing was written and there is no capture at
        // all, as opposed to an empty one.
        QCOMPARE(hanging[size_t(i)]->captured(), std::nullopt);
        QVERIFY(!QFile::exists(folder->captureFile(i)));
    }
    // Compared without a retry: once a run says that it has finished, its client must be gone
    // already.
    QCOMPARE(runningClients(), 0);
}

void ProbeRunTest::timeLimitEndsOnlyItsOwnClient()
{
    const ProgramSettings programs;
    const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
    QVERIFY(folder);
    const std::unique_ptr<Client> limitedClient = makeClient(programs);
    ProbeRun limited(*limitedClient, m_session);
    const std::unique_ptr<Client> unlimitedClient = makeClient(programs);
    ProbeRun unlimited(*unlimitedClient, m_session);
    QSignalSpy limitedEnd(&limited, &ProbeRun::finished);
    QSignalSpy unlimitedEnd(&unlimited, &ProbeRun::finished);
    // Started first and at the same server as the limited run. Both clients bear the same program
    // name, so a limit that ended clients by name or by age would hit this one too.
    unlimited.start(Probe::Status, m_servers->server(m_hangAtStart).credentials(), folder->captureFile(1), 0);
    limited.start(Probe::Status, m_servers->server(m_hangAtStart).credentials(), folder->captureFile(2), 1);
    QVERIFY(limitedEnd.wait(20000));
    QCOMPARE(limited.outcome().kind, ProbeOutcome::TimedOut);
    // Half a second past the end of the limited run, enough for a wrongly ended neighbour to
    // report its end.
    QTest::qWait(500);
    QCOMPARE(unlimitedEnd.count(), 0);
    QVERIFY(unlimited.isRunning());
    QCOMPARE(runningClients(), 1);

    limited.skip();  // ended already: nothing changes
    unlimited.skip();
    QVERIFY(unlimitedEnd.wait(10000));
    QCOMPARE(unlimited.outcome().kind, ProbeOutcome::Skipped);
    QCOMPARE(limited.outcome().kind, ProbeOutcome::TimedOut);  // the first end counts
}

void ProbeRunTest::runDestroyedWhileItsClientRunsEndsIt()
{
    const ProgramSettings programs;
    const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
    QVERIFY(folder);
    // Outside the block because the handler refers to it and it is read after the run is gone.
    int told = 0;
    {
        const std::unique_ptr<Client> runClient = makeClient(programs);
        ProbeRun run(*runClient, m_session);
        connect(&run, &ProbeRun::finished, this, [&told] { ++told; });
        run.start(Probe::Status, m_servers->server(m_hangAtStart).credentials(), folder->captureFile(1), 0);
        // Makes sure that there is a client to end; without this wait the run could be destroyed
        // before its process shows up.
        QTRY_COMPARE(runningClients(), 1);
        QTest::qWait(500);
        QVERIFY(run.isRunning());
        QVERIFY(QFile::exists(folder->captureFile(1)));
    }
    // No retry here either: the destructor itself must see the client out before it returns.
    QCOMPARE(runningClients(), 0);
    // Its capture went with it, unread.
    QVERIFY(!QFile::exists(folder->captureFile(1)));
    // Lets the event loop turn once more, so that a signal still queued from the destroyed run
    // would be counted.
    QTest::qWait(100);
    QCOMPARE(told, 0);
    // Nothing of it is tracked any more: a Skip now reaches nothing and fails nothing.
    KillProcess(m_session, QFileInfo(makeClient(programs)->probeProgram()).fileName());
}

void ProbeRunTest::captureThatCannotBeMadeStartsNothing()
{
    const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
    QVERIFY(folder);
    const QString file = folder->captureFile(1);
    const QString target = m_work.path() + QStringLiteral("/precious");
    {
        QFile precious(target);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("kept\n");
    }
    // Plants a symbolic link where the capture is to go. Were it followed, the probe's output
    // would overwrite the file that it points to.
    QVERIFY(QFile::link(target, file));

    const std::unique_ptr<Client> runClient = makeClient(ProgramSettings());

    ProbeRun run(*runClient, m_session);
    QSignalSpy finished(&run, &ProbeRun::finished);
    run.start(Probe::Status, m_servers->server(m_plain).credentials(), file, 0);
    // Known as soon as start() returns, so that a caller can react at once, while finished() still
    // comes later through the event loop as for other ends.
    QVERIFY(run.captureError());
    QCOMPARE(run.captureError()->file, file);
    QCOMPARE(runningClients(), 0);
    QVERIFY(finished.wait(5000));
    QVERIFY(run.outcome().captureError);
    QVERIFY(!run.end().started);
    QCOMPARE(run.captured(), std::nullopt);
    // The link must be neither replaced nor removed, and the file behind it must keep its content.
    QVERIFY(QFileInfo(file).isSymLink());
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("kept\n"));
    QVERIFY(QFile::remove(file));  // planted by this test
}

void ProbeRunTest::captureFolderIsPrivateAndGoesWithItsCaptures()
{
    // Both paths are kept outside the block, to look for them once the folder object has been
    // destroyed.
    QString path;
    QString file;
    {
        const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
        QVERIFY(folder);
        path = folder->path();
        QCOMPARE(QFileInfo(path).absolutePath(), m_work.tmpDir());
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("quorrin-cycle-")));
        QCOMPARE(modeOf(path), 0700u);
        file = folder->captureFile(3);
        QCOMPARE(QFileInfo(file).absolutePath(), path);
        // The returned object is dropped within this line and the file stays: it goes with the
        // folder, not with the result of createCapture().
        QVERIFY(!createCapture(file).error);
        QCOMPARE(modeOf(file), 0600u);
        QVERIFY(QFile::exists(file));
    }
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFileInfo::exists(path));

    // At the program's end every folder still there goes, with its captures.
    const std::unique_ptr<CaptureFolder> kept = CaptureFolder::make();
    QVERIFY(kept);
    QVERIFY(!createCapture(kept->captureFile(1)).error);
    // The folder object still exists at this point, so its destructor later meets a folder that is
    // already gone and must cope with that.
    endAllClients(m_session);
    QVERIFY(!QFileInfo::exists(kept->path()));
}

void ProbeRunTest::captureFolderThatCannotBeMadeIsNamed_data()
{
    QTest::addColumn<QString>("tmp");  // below the test's folder
    QTest::addColumn<QString>("said");
    // Nothing creates this path; for the other row the test writes a plain file there.
    QTest::newRow("TMPDIR names no folder") << "missing"
                                            << "does not exist";
    QTest::newRow("TMPDIR names a file") << "file"
                                         << "Not a directory";
}

void ProbeRunTest::captureFolderThatCannotBeMadeIsNamed()
{
    QFETCH(QString, tmp);
    QFETCH(QString, said);
    const QString path = m_work.path() + QLatin1Char('/') + tmp;
    if (tmp == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    qputenv("TMPDIR", QFile::encodeName(path));
    CaptureError why;
    const bool made = CaptureFolder::make(&why) != nullptr;
    // Put back before the first check, because a failed QVERIFY leaves the function and later
    // tests would then inherit the broken TMPDIR.
    qputenv("TMPDIR", QFile::encodeName(m_work.tmpDir()));
    QFile::remove(path);
    QVERIFY(!made);
    // The error names the folder that was to be made, not just TMPDIR, so that a reader of the
    // message sees the full place.
    QVERIFY2(why.file.startsWith(path + QStringLiteral("/quorrin-cycle-")), qPrintable(why.file));
    QVERIFY2(why.reason.contains(said), qPrintable(why.reason));
    QVERIFY2(why.message().contains(why.reason), qPrintable(why.message()));
}

QTEST_GUILESS_MAIN(ProbeRunTest)
#include "tst_proberun.moc"
