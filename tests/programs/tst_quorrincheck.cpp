// quorrin-check, the program, against real SSH servers: every state with its exit status and
// text, the plugin grammar of what it prints, nothing on standard error, the store and the
// working directory left exactly as they were, the password never in a process's arguments or
// environment, the check of every server, the Prometheus output (read by promtool) and its
// atomic output file, and the options.

#include "check/CheckOptions.h"
#include "store/Cipher.h"
#include "store/ServerCursor.h"
#include "support/CheckProgram.h"
#include "support/PluginGrammar.h"
#include "support/Promtool.h"
#include "support/SshServers.h"
#include "support/TerminalRun.h"
#include "support/TestStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorrin;
using testsupport::HangAt;
using testsupport::SshServerSetup;

namespace {

// The build supplies the path as a string literal in QUORRIN_CHECK_PROGRAM. initTestCase verifies
// that it is executable, so a wrong path stops the run there instead of failing test by test.
const QString kProgram = QStringLiteral(QUORRIN_CHECK_PROGRAM);
// Stored as the accepted RAID baseline for most servers below, so a server's RAID state in a row
// follows from what its SshServerSetup serves compared with this text.
const QString kHealthyMdstat = QString::fromLatin1(testsupport::kDefaultMdstat);

// A mirror with a write-intent bitmap whose pages in memory rise and fall with writes.
QString bitmapMdstat(const char* pages)
{
    // Two results differ only in the bitmap line. The store holds "0/8 pages [0KB]" as the
    // baseline and the fixture server answers "5/8 pages [20KB]", so the bitmaponly row isolates
    // that one difference.
    return QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                          "      1046528 blocks super 1.2 [2/2] [UU]\n      bitmap: %1, 65536KB chunk\n\n"
                          "unused devices: <none>\n")
        .arg(QLatin1String(pages));
}

// The outcome of one program run, with the two output streams kept apart. exitCode starts at -1,
// which is no plugin status. lines() keeps empty parts: "x\n" gives two entries, the second empty,
// which is how tests prove a closing line feed, and empty output still gives one entry, so
// lines()[0] exists.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList lines() const { return QString::fromUtf8(out).split(u'\n'); }
};

// A file that cannot be opened yields a marker instead of an error. Callers compare or search the
// bytes, so a missing file shows up as a mismatch, and a process that ended between listing and
// reading in /proc simply contains nothing they look for.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every file below a folder with its content's hash.
QMap<QString, QByteArray> folderState(const QString& folder)
{
    // Keyed by file name, so comparing two of these maps with QCOMPARE reveals a file that was
    // added, removed, renamed or altered. The listing covers the files directly in the folder and
    // does not descend into subfolders. Hidden and System bring in dot files and special entries,
    // so leftovers of those kinds count too.
    QMap<QString, QByteArray> state;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        state.insert(info.fileName(), QCryptographicHash::hash(fileBytes(info.filePath()), QCryptographicHash::Sha256));
    return state;
}

// SSH clients, not yet ended, whose argument list names the port.
int clientsForPort(const QString& port)
{
    // Entries of /proc that are not processes drop out because they have no readable stat file,
    // and a process that ends during the scan is skipped the same way. The result is therefore a
    // momentary count, which the signal test polls until it reaches the value it waits for.
    int found = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name in /proc/PID/stat stands in parentheses and may itself contain a
        // parenthesis or a space, so the search runs from the end. In "1234 (plink) S 1" the last
        // parenthesis is at index 11 and the state letter two further on, at 13. Z marks a process
        // that has ended but was not yet reaped by its parent.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || text.mid(close + 2, 1) == "Z")
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates arguments with NUL bytes. A process without arguments gives an
        // empty first entry, and value(0) copes with an empty list as well.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (!arguments.value(0).endsWith("plink"))
            continue;
        // The port counts only as the value right after -P, so the same digits elsewhere in the
        // command line do not match. The bound i + 1 keeps a trailing -P from reading past the
        // end.
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "-P" && arguments[i + 1] == port.toUtf8())
                ++found;
    }
    return found;
}

// Returns 0 when the path cannot be examined. Comparing the number before and after a run tells a
// file that was replaced from one that was rewritten in place, which the content alone cannot
// show.
quint64 inode(const QString& path)
{
    // The struct keyword is required because the function stat hides the type of the same name.
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

}  // namespace

// initTestCase builds one set of servers, one store and one settings file, which the test
// functions share. Tests must leave the store's folder as they found it, because several compare
// its state before and after a run, and must not add servers to the shared store, because the
// expected counts and order in everyServerInStoreOrder depend on it. A test that needs something
// different builds its own temporary store, settings or home.
class TestQuorrinCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::SshServers> m_ssh;  // first: it points HOME at its own folder
    // Its folder is also the working folder of the runs, so a run without --store reads this
    // store.
    std::unique_ptr<testsupport::TestStore> m_store;
    QTemporaryDir m_config;  // XDG_CONFIG_HOME with the settings file
    QTemporaryDir m_scratch;
    // Empty when SSH servers can be started, otherwise the reason. Tests that need a server pass
    // it to QSKIP; the others run regardless.
    QString m_sshMissing;
    QStringList m_domains;  // in store order

    // The path below m_config has to match what the program looks for under XDG_CONFIG_HOME, since
    // run() passes only the folder and not the file.
    QString settingsFile() const { return m_config.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini")); }

    // Each server in the shared store needs its entry in m_domains in the same order, because the
    // check of all servers matches output lines to domains by position.
    void addServer(const QString& domain, quint16 port, const QString& password, const QString& baseline)
    {
        m_store->addServer(domain, QStringLiteral("127.0.0.1"), QString::number(port), password, baseline);
        m_domains << domain;
    }

    // A started fixture server's port, or a closed one while servers cannot be started.
    quint16 port(int index) const
    {
        // The index is the position in the list given to start() in initTestCase: 0 default, 1
        // degraded, 2 failed backup, 3 no backup, 4 hangs, 5 hangs midway, 6 moved bitmap.
        // Inserting a setup anywhere but at the end shifts these numbers for the callers.
        return m_sshMissing.isEmpty() ? m_ssh->server(index).port : testsupport::SshServers::refusedPort();
    }

    // An empty configHome selects the shared settings file. A test that wants the program to find
    // no settings has to pass a folder of its own, not an empty string.
    Run run(const QStringList& args, const QString& configHome = QString(), int timeoutMs = 60000)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.isEmpty() ? m_config.path() : configHome);
        return runIn(environment, kProgram, args, timeoutMs);
    }

    // Takes the whole environment and any program, for tests that remove variables or wrap the
    // check in another command. The store's folder is handed over as the place to run in, so the
    // default store is found.
    Run runIn(const QProcessEnvironment& environment, const QString& program, const QStringList& args,
              int timeoutMs = 60000)
    {
        testsupport::CheckRun ran = testsupport::runProgram(environment, program, m_store->path(), args, timeoutMs);
        return Run{ran.exitCode, std::move(ran.out), std::move(ran.err)};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(kProgram).isExecutable());
        // A missing requirement does not fail the setup. The store is still filled, with port()
        // giving a closed port, so the rows that contact no fixture server can run on such a
        // machine.
        m_sshMissing = testsupport::SshServers::missingRequirement();
        m_ssh = std::make_unique<testsupport::SshServers>();
        if (m_sshMissing.isEmpty()) {
            SshServerSetup degraded;
            degraded.mdstat = QByteArray(testsupport::kDegradedMdstat);
            SshServerSetup backupFailed;
            backupFailed.backupReport = QByteArray("1\n");
            SshServerSetup noBackup;
            // Resetting both leaves the server without any backup report, which is a different
            // case from a report of failure such as the "1" above. The first is expected to read
            // "backup not reported" and stay OK, the second "backup failed" and CRITICAL.
            noBackup.backupReport.reset();
            noBackup.backupSuccess.reset();
            SshServerSetup hangs;
            // Two places to hang, because they test different things: at the uptime nothing useful
            // has come back yet, while at the backup report part of the answer may already be
            // there.
            hangs.hangAt = HangAt::Uptime;
            SshServerSetup hangsMidway;
            hangsMidway.hangAt = HangAt::BackupReport;
            SshServerSetup bitmapMoved;
            bitmapMoved.mdstat = bitmapMdstat("5/8 pages [20KB]").toUtf8();
            // The order of this list defines the indices that port() takes. The servers have to be
            // running before the store is filled, because their port numbers are written into it.
            QVERIFY2(m_ssh->start(QList<SshServerSetup>{SshServerSetup(), degraded, backupFailed, noBackup, hangs,
                                                        hangsMidway, bitmapMoved}),
                     qPrintable(m_ssh->errorString()));
        }
        m_store = std::make_unique<testsupport::TestStore>();
        QVERIFY(m_store->isValid());
        QVERIFY(m_config.isValid() && m_scratch.isValid());

        const QString password = SshServerSetup().password;
        // The order of these calls is the store order. A server added, removed or moved here also
        // changes the list of states and the summary counts in everyServerInStoreOrder.
        addServer(QStringLiteral("healthy"), port(0), password, kHealthyMdstat);
        addServer(QStringLiteral("nobaseline"), port(0), password, QString());
        addServer(QStringLiteral("degraded"), port(1), password, kHealthyMdstat);
        addServer(QStringLiteral("backupfailed"), port(2), password, kHealthyMdstat);
        addServer(QStringLiteral("nobackup"), port(3), password, kHealthyMdstat);
        addServer(QStringLiteral("refused"), testsupport::SshServers::refusedPort(), password, kHealthyMdstat);
        // Uses the healthy server's port, so the password is the only thing wrong and the offline
        // result can come from nothing else.
        addServer(QStringLiteral("wrongpassword"), port(0), QStringLiteral("Not-The-Root-Pw"), kHealthyMdstat);
        addServer(QStringLiteral("hangs"), port(4), password, kHealthyMdstat);
        addServer(QStringLiteral("hangsmidway"), port(5), password, kHealthyMdstat);
        // The quotes and the backslash must survive as plain text in plugin output, and be escaped
        // inside a label value in the Prometheus format.
        addServer(QStringLiteral("odd \"quoted\" \\ name"), port(0), password, kHealthyMdstat);
        addServer(QStringLiteral("bitmaponly"), port(6), password, bitmapMdstat("0/8 pages [0KB]"));
        // A mirror that was already degraded when its status was accepted as the baseline.
        addServer(QStringLiteral("accepteddegraded"), port(1), password,
                  QString::fromLatin1(testsupport::kDegradedMdstat));
        {
            // A password that cannot be deciphered: stored by another program, longer than the key.
            store::ServerCursor cursor(m_store->storeFile());
            // The record is written through the cursor so that the raw bytes land in the password
            // field as they are. AddNew opens the new record, the writes fill it and Update stores
            // it. No baseline is written, which is why the Prometheus test expects
            // quorrin_raid_baseline_accepted 0 for this domain.
            cursor.open();
            cursor.AddNew();
            cursor.write(store::Field::Domain, QStringLiteral("nopassword"));
            cursor.write(store::Field::SSHPort, QString::number(port(0)));
            cursor.write(store::Field::ServerPassword, QByteArray(78, 'x'));
            cursor.Update();
            // Added by hand because the record bypassed addServer.
            m_domains << QStringLiteral("nopassword");
        }

        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QFile settings(settingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The settings carry the same cipher the store used for its passwords. With a different
        // one the program could not recover them and the probes would fail at the login.
        settings.write(testsupport::settingsIni(m_store->settings.cipher));
        settings.close();

        // A 4096-byte block with only the header of a Jet database filled in: 4 bytes followed by
        // the 15 characters of "Standard Jet DB" make 19. The length is passed explicitly because
        // the leading NUL would otherwise end the string at once. Replacing 19 bytes by 19 keeps
        // the size at 4096.
        QByteArray jet(4096, '\0');
        jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
        QFile jetFile(m_scratch.filePath(QStringLiteral("Jet.mdb")));
        QVERIFY(jetFile.open(QIODevice::WriteOnly));
        jetFile.write(jet);
    }

    void cleanupTestCase()
    {
        m_store.reset();
        m_ssh.reset();
    }

    // Rows marked needsServers are skipped where no SSH server can be started. The tags "missing
    // settings" and "SSH client missing" are more than labels: the test function compares them to
    // decide which configuration folder to build, so renaming one here without the other changes
    // what the row tests.
    void statesAndExitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("needsServers");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");  // a regular expression for the whole text
        // Whether performance data must hold probe_time, that is, whether the program got as far
        // as contacting the server. Its absence is checked as strictly as its presence.
        QTest::addColumn<bool>("probed");
        // Whether a complete answer came back, seen by the uptime item. A refused, wrongly
        // authenticated or timed out probe has probe_time but no uptime.
        QTest::addColumn<bool>("answered");

        const QString scratch = m_scratch.path();
        QTest::newRow("healthy") << QStringList{"-H", "healthy"} << true << 0
                                 << R"(healthy online, up 1d,2h,3m, RAID clean, backup succeeded \(03:00\))" << true
                                 << true;
        // The RAID itself is healthy here. Only the lack of an accepted baseline raises the state
        // to WARNING.
        QTest::newRow("no baseline") << QStringList{"--hostname", "nobaseline"} << true << 1
                                     << R"(nobaseline online, up 1d,2h,3m, no RAID baseline accepted: open the )"
                                        R"(monitor to accept one, backup succeeded \(03:00\))"
                                     << true << true;
        QTest::newRow("degraded RAID") << QStringList{"-H", "degraded"} << true << 2
                                       << R"(degraded online, up 1d,2h,3m, RAID differs from the accepted )"
                                          R"(baseline \(md0 degraded, sdb1 failed\), backup succeeded \(03:00\))"
                                       << true << true;
        // Equality with the baseline is not enough for OK. The stored and the served status are
        // the same degraded text, and the result must still be CRITICAL, naming the failed disk.
        QTest::newRow("degraded RAID accepted as the baseline")
            << QStringList{"-H", "accepteddegraded"} << true << 2
            << R"(accepteddegraded online, up 1d,2h,3m, RAID equals the accepted baseline \(md0 degraded, sdb1 )"
               R"(failed\), backup succeeded \(03:00\))"
            << true << true;
        QTest::newRow("bitmap-only change")
            << QStringList{"-H", "bitmaponly"} << true << 0
            << R"(bitmaponly online, up 1d,2h,3m, RAID clean, backup succeeded \(03:00\))" << true << true;
        QTest::newRow("failed backup") << QStringList{"-H", "backupfailed"} << true << 2
                                       << R"(backupfailed online, up 1d,2h,3m, RAID clean, backup failed \(03:00\))"
                                       << true << true;
        QTest::newRow("backup not reported")
            << QStringList{"-H", "nobackup"} << true << 0
            << R"(nobackup online, up 1d,2h,3m, RAID clean, backup not reported)" << true << true;
        // Needs no fixture server, since the port is closed either way. The attempt still counts
        // as a probe and so reports its duration.
        QTest::newRow("refused port") << QStringList{"-H", "refused"} << false << 2 << R"(refused offline: .+)" << true
                                      << false;
        QTest::newRow("wrong password") << QStringList{"-H", "wrongpassword"} << true << 2
                                        << R"(wrongpassword offline: .+)" << true << false;
        QTest::newRow("hanging past -t 2")
            << QStringList{"-H", "hangs", "-t", "2"} << true << 2
            << R"(hangs timed out: no complete answer within the time limit of 2 s)" << true << false;
        // The server stops at the backup report instead of at the uptime. The expected result is
        // the same as for a full hang, without an uptime item: an incomplete answer is not judged
        // in part when the time limit ends it.
        QTest::newRow("hanging midway past --timeout=2")
            << QStringList{"-H", "hangsmidway", "--timeout=2"} << true << 2
            << R"(hangsmidway timed out: no complete answer within the time limit of 2 s)" << true << false;
        // The store holds "healthy" in lower case, so this row also fixes that domains are matched
        // with case.
        QTest::newRow("unknown domain") << QStringList{"-H", "Healthy"} << false << 3
                                        << R"(Healthy is not in the server store .*/Servers\.mdb)" << false << false;
        QTest::newRow("missing store")
            << QStringList{"-H", "healthy", "--store", scratch + "/Missing.mdb"} << false << 3
            << R"(healthy: Could not find the server store '.*/Missing\.mdb'\. Without --store )"
               R"(the store is Servers\.mdb in the working folder; the desktop menu's monitor )"
               R"(keeps its store in .*/Quorrin.*\. Create an empty one there with: )"
               R"(quorrin-store --store '.*/Missing\.mdb' init)"
            << false << false;
        QTest::newRow("Jet file") << QStringList{"-H", "healthy", "--store=" + scratch + "/Jet.mdb"} << false << 3
                                  << R"(healthy: The server store '.*Jet\.mdb' was written by the Microsoft Jet .*)"
                                  << false << false;
        // The failure is found before any SSH client starts, hence no server is needed and no
        // probe_time is expected, although the stored port may be a live one.
        QTest::newRow("undecipherable password")
            << QStringList{"-H", "nopassword"} << false << 3
            << R"(nopassword: the stored password cannot be read: enter it again in Server Maintenance)" << false
            << false;
        QTest::newRow("SSH client missing")
            << QStringList{"-H", "healthy"} << false << 3
            << R"(healthy: The SSH client ".*/no-plink" cannot be started: there is no such file\. No server was )"
               R"(contacted\. Set PlinkProgram in the settings file .*/RemoteServerMonitor\.ini .*)"
            << false << false;
        QTest::newRow("missing settings")
            << QStringList{"-H", "healthy"} << false << 3
            << R"(healthy: The settings file .*/RemoteServerMonitor\.ini does not exist; .*)" << false << false;
    }

    void statesAndExitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, needsServers);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(bool, probed);
        QFETCH(bool, answered);
        if (needsServers && !m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));

        // These two rows use ordinary arguments. What makes them fail is the configuration folder
        // chosen below, picked by the row's tag.
        const bool withoutSettings = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("missing settings");
        const bool withoutClient = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("SSH client missing");
        QTemporaryDir emptyConfig;
        if (withoutClient) {
            // The same settings, but PlinkProgram names nothing.
            QVERIFY(QDir(emptyConfig.path()).mkpath(QStringLiteral("Quorrin")));
            QFile settings(emptyConfig.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini")));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            // Appending puts the key into the last section of the copied file. The path it names
            // is in the scratch folder, where no such file is created, so starting the client must
            // fail.
            settings.write(fileBytes(settingsFile()) + "PlinkProgram="
                           + QFile::encodeName(m_scratch.filePath(QStringLiteral("no-plink"))) + "\n");
            settings.close();
            // Settings that the group may write are refused, as settingsFileOption shows. Setting
            // the mode explicitly keeps this row independent of the umask, so that the missing
            // client remains the only cause of failure.
            QVERIFY(settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        // Taken right before the run, since the comparison at the end has to cover only what this
        // run did.
        const auto before = folderState(m_store->path());
        const Run result = run(args, withoutSettings || withoutClient ? emptyConfig.path() : QString());

        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        const QStringList lines = result.lines();
        QCOMPARE(lines.size(), 2);  // one line and its line feed
        QCOMPARE(lines[1], QString());
        const testsupport::PluginLine line = testsupport::parsePluginLine(lines[0]);
        QVERIFY2(line.valid, qPrintable(line.why));
        // The list position is the plugin exit status, 0 to 3, so the printed state word and the
        // exit code are proved to agree. An exit code outside the range gives an empty string and
        // fails the comparison.
        const QStringList stateNames{"OK", "WARNING", "CRITICAL", "UNKNOWN"};  // by exit status
        QCOMPARE(line.state, stateNames.value(exitCode));
        // The pattern is anchored so that it must cover the whole text. Unanchored, a row
        // expecting "RAID clean" would also pass with an unexpected remark before or after it.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(text)).match(line.text).hasMatch(),
                 qPrintable(line.text));
        QVERIFY(!line.text.contains(SshServerSetup().password));

        // A null pointer means the item is absent. Both directions are checked before the pointer
        // is used, so a row that must not have been probed fails if a duration turns up.
        const testsupport::PerfItem* probeTime = testsupport::perfItem(line, QStringLiteral("probe_time"));
        QCOMPARE(probeTime != nullptr, probed);
        if (probeTime)
            QCOMPARE(probeTime->unit, QStringLiteral("s"));
        const testsupport::PerfItem* uptime = testsupport::perfItem(line, QStringLiteral("uptime"));
        QCOMPARE(uptime != nullptr, answered);
        // The uptime the fixture server reports, in seconds: 86400 + 7200 + 180 + 4 = 93784, which
        // the text shows as 1d,2h,3m with the remaining 4 seconds dropped.
        if (uptime)
            QCOMPARE(uptime->value, QStringLiteral("93784"));

        // Nothing in the store's folder changed, the store byte for byte included, and nothing
        // was made in a settings folder that was missing.
        QCOMPARE(folderState(m_store->path()), before);
        if (withoutSettings)
            QVERIFY(QDir(emptyConfig.path()).isEmpty());
    }

    void everyServerInStoreOrder_data()
    {
        // The three rows expect identical output. Results must come out in store order however
        // many probes overlap, and 64 is more than the 13 stored servers.
        QTest::addColumn<QStringList>("parallel");
        QTest::newRow("one after the other") << QStringList{};
        QTest::newRow("four at once") << QStringList{"-j", "4"};
        QTest::newRow("more at once than servers") << QStringList{"--parallel=64"};
    }

    void everyServerInStoreOrder()
    {
        QFETCH(QStringList, parallel);
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        // A capture file of a monitor running in the same folder stays as it is.
        QFile monitorCapture(QDir(m_store->path()).filePath(QStringLiteral("~mirl.tmp")));
        // Created before the state is recorded, so that the later comparison also covers this
        // file's content.
        QVERIFY(monitorCapture.open(QIODevice::WriteOnly));
        monitorCapture.write("the monitor's capture\n");
        monitorCapture.close();
        const auto before = folderState(m_store->path());

        const Run result = run(QStringList{QStringLiteral("--all"), QStringLiteral("-t"), QStringLiteral("2")}
                               + parallel);
        // CRITICAL outranks UNKNOWN in the overall status: the nopassword server alone would give
        // 3, yet the run has to end with 2.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QStringList lines = result.lines();
        // The last entry is the empty part after the final line feed. Without it, one summary line
        // and one line for each domain remain, 14 for 13 servers.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), m_domains.size() + 1);

        const testsupport::PluginLine summary = testsupport::parsePluginLine(lines.takeFirst());
        QVERIFY2(summary.valid, qPrintable(summary.why));
        QCOMPARE(summary.state, QStringLiteral("CRITICAL"));
        // Follows from the servers of initTestCase. OK are healthy, nobackup, the odd name and
        // bitmaponly; nobaseline is the WARNING; nopassword is the UNKNOWN; the other seven are
        // CRITICAL. That makes 4 + 1 + 7 + 1 = 13.
        QCOMPARE(summary.text,
                 QStringLiteral("%1 servers: 4 OK, 1 WARNING, 7 CRITICAL, 1 UNKNOWN").arg(m_domains.size()));
        QCOMPARE(testsupport::perfItem(summary, QStringLiteral("critical"))->value, QStringLiteral("7"));

        // In the order of m_domains, one state for each server. The size comparison below catches
        // a server added without its state before the loop indexes both lists.
        const QStringList states{"OK",       "WARNING",  "CRITICAL", "CRITICAL", "OK",       "CRITICAL", "CRITICAL",
                                 "CRITICAL", "CRITICAL", "OK",       "OK",       "CRITICAL", "UNKNOWN"};
        QCOMPARE(states.size(), m_domains.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QString expected = QStringLiteral("%1 - %2").arg(states[i], m_domains[i]);
            // A space follows the domain for a judged server, a colon for a failure such as the
            // unreadable password. Requiring one of them keeps "hangs" from matching the line of
            // "hangsmidway".
            QVERIFY2(lines[i].startsWith(expected + u' ') || lines[i].startsWith(expected + u':'),
                     qPrintable(lines[i]));
            // In plugin output a bar starts performance data, so it belongs on the summary line
            // alone.
            QVERIFY(!lines[i].contains(u'|'));
        }
        QCOMPARE(folderState(m_store->path()), before);
        // The folder is shared with the other tests, and the next row plants the file anew.
        QVERIFY(monitorCapture.remove());
    }

    void prometheusOutputFile()
    {
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        QTemporaryDir collector;
        const QString file = collector.filePath(QStringLiteral("quorrin.prom"));
        // The output path starts out occupied, so the run has to replace an existing file instead
        // of merely creating one.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("# an older scrape\n");
        old.close();
        // A new file written beside the old one and then renamed over it must have another inode,
        // because both existed at the same moment. Writing into the old file would keep this
        // number.
        const quint64 oldInode = inode(file);

        const Run result = run({QStringLiteral("--all"), QStringLiteral("-t"), QStringLiteral("2"),
                                QStringLiteral("--format"), QStringLiteral("prometheus"), QStringLiteral("--output"),
                                file});
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.out.isEmpty(), result.out.constData());
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        // Replaced by a rename, not rewritten in place; no temporary file is left beside it.
        QVERIFY(inode(file) != oldInode);
        // Hidden files are listed too, because a temporary file might have a dot name.
        QCOMPARE(QDir(collector.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"quorrin.prom"});

        const QString text = QString::fromUtf8(fileBytes(file));
        // Each sample is searched with a line feed on both sides, so it has to be a whole line.
        // Otherwise a sample ending in 1 would also be found in one ending in 10, and a metric
        // name could match the tail of a longer one.
        for (const QString& sample :
             {QStringLiteral("quorrin_check_success 1"), QStringLiteral("quorrin_server_up{domain=\"healthy\"} 1"),
              QStringLiteral("quorrin_server_up{domain=\"refused\"} 0"),
              QStringLiteral("quorrin_server_up{domain=\"hangs\"} 0"),
              QStringLiteral("quorrin_raid_matches_baseline{domain=\"degraded\"} 0"),
              QStringLiteral("quorrin_raid_matches_baseline{domain=\"healthy\"} 1"),
              QStringLiteral("quorrin_raid_baseline_accepted{domain=\"nobaseline\"} 0"),
              // Known from the store for every server, answered or not.
              QStringLiteral("quorrin_raid_baseline_accepted{domain=\"refused\"} 1"),
              QStringLiteral("quorrin_raid_baseline_accepted{domain=\"hangs\"} 1"),
              QStringLiteral("quorrin_raid_baseline_accepted{domain=\"nopassword\"} 0"),
              QStringLiteral("quorrin_backup_ok{domain=\"backupfailed\"} 0"),
              QStringLiteral("quorrin_backup_ok{domain=\"healthy\"} 1"),
              QStringLiteral("quorrin_uptime_seconds{domain=\"healthy\"} 93784"),
              QStringLiteral("quorrin_check_state{domain=\"odd \\\"quoted\\\" \\\\ name\"} 0"),
              QStringLiteral("quorrin_check_state{domain=\"nopassword\"} 3"),
              QStringLiteral("quorrin_check_state{domain=\"accepteddegraded\"} 2"),
              QStringLiteral("quorrin_raid_matches_baseline{domain=\"accepteddegraded\"} 1"),
              // The arrays, as the node exporter's md collector names them.
              QStringLiteral("quorrin_md_disks{domain=\"healthy\",device=\"md0\",state=\"active\"} 2"),
              QStringLiteral("quorrin_md_disks{domain=\"healthy\",device=\"md0\",state=\"failed\"} 0"),
              QStringLiteral("quorrin_md_disks{domain=\"degraded\",device=\"md0\",state=\"active\"} 1"),
              QStringLiteral("quorrin_md_disks{domain=\"degraded\",device=\"md0\",state=\"failed\"} 1"),
              QStringLiteral("quorrin_md_disks{domain=\"degraded\",device=\"md0\",state=\"spare\"} 0"),
              QStringLiteral("quorrin_md_disks_required{domain=\"degraded\",device=\"md0\"} 2"),
              QStringLiteral("quorrin_md_state{domain=\"degraded\",device=\"md0\",state=\"active\"} 1"),
              QStringLiteral("quorrin_md_state{domain=\"degraded\",device=\"md0\",state=\"recovering\"} 0"),
              QStringLiteral("quorrin_md_blocks{domain=\"degraded\",device=\"md0\"} 1046528"),
              QStringLiteral("quorrin_md_blocks_synced{domain=\"degraded\",device=\"md0\"} 1046528")})
            QVERIFY2(text.contains(u'\n' + sample + u'\n'), qPrintable(sample));
        // Where the server reported no backup the sample must be missing altogether. A 0 would
        // claim a failed backup.
        QVERIFY(!text.contains(QStringLiteral("quorrin_backup_ok{domain=\"nobackup\"}")));
        QVERIFY(!text.contains(QStringLiteral("quorrin_probe_seconds")));
        // A probe that ran into the time limit still has a duration, printed with exactly three
        // decimals.
        QVERIFY(QRegularExpression(
                    QStringLiteral("\nquorrin_probe_duration_seconds\\{domain=\"hangs\"\\} [0-9]+\\.[0-9]{3}\n"))
                    .match(text)
                    .hasMatch());
        // The boot time is the time of the probe less the uptime the server reported.
        const QRegularExpressionMatch boot =
            QRegularExpression(QStringLiteral("\nquorrin_boot_time_seconds\\{domain=\"healthy\"\\} ([0-9]+)\n"))
                .match(text);
        QVERIFY2(boot.hasMatch(), qPrintable(text));
        // Computed after the run, whereas the program took its own time during the probe, and
        // servers checked afterwards add to the delay. The tolerance of 120 seconds covers that
        // gap.
        const qint64 expectedBoot = QDateTime::currentSecsSinceEpoch() - 93784;
        QVERIFY2(std::abs(boot.captured(1).toLongLong() - expectedBoot) <= 120, qPrintable(boot.captured(1)));
        QVERIFY(!text.contains(QStringLiteral("quorrin_boot_time_seconds{domain=\"refused\"}")));

        // Placed last so that the checks above still run on a machine without promtool. The skip
        // then concerns only the validation of the format.
        if (testsupport::promtoolProgram().isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        const QString complaints = testsupport::promtoolComplaints(text.toUtf8());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
    }

    void prometheusOneServerAndFailures()
    {
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        // Without --output the exposition goes to standard output. The exit status still reflects
        // the server's state, here 2, just as with plugin text.
        const Run one = run({QStringLiteral("-H"), QStringLiteral("degraded"), QStringLiteral("--format=prometheus")});
        QCOMPARE(one.exitCode, 2);
        QVERIFY(one.err.isEmpty());
        QVERIFY(one.out.contains("\nquorrin_check_state{domain=\"degraded\"} 2\n"));
        QVERIFY(one.out.contains("\nquorrin_raid_matches_baseline{domain=\"degraded\"} 0\n"));
        QVERIFY(!one.out.contains("domain=\"healthy\""));

        // A store that cannot be read: no server samples, and the failure is a sample itself.
        const Run missing = run({QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("prometheus"),
                                 QStringLiteral("--store"), m_scratch.filePath(QStringLiteral("Missing.mdb"))});
        QCOMPARE(missing.exitCode, 3);
        QVERIFY(missing.out.contains("\nquorrin_check_success 0\n"));
        QVERIFY(!missing.out.contains("{domain="));
        // Its reason, on standard error and as the exposition's first line, a comment.
        QVERIFY2(missing.err.startsWith("quorrin-check: ") && missing.err.contains("Missing.mdb"),
                 missing.err.constData());
        QVERIFY2(missing.out.startsWith("# quorrin-check failed: ") && missing.lines().value(0).contains("Missing.mdb"),
                 missing.out.constData());
        // The time of the run, also of a failed one.
        const QRegularExpressionMatch ranAt =
            QRegularExpression(QStringLiteral("\nquorrin_check_last_run_timestamp_seconds ([0-9]+)\n"))
                .match(QString::fromUtf8(missing.out));
        QVERIFY2(ranAt.hasMatch(), missing.out.constData());
        // The range allows for the time between the program's clock reading and this one. It would
        // also expose a timestamp in milliseconds or a constant 0.
        QVERIFY(std::abs(ranAt.captured(1).toLongLong() - QDateTime::currentSecsSinceEpoch()) <= 60);

        // An output file that cannot be written is UNKNOWN, with the cause on standard output.
        const Run unwritable = run({QStringLiteral("-H"), QStringLiteral("healthy"), QStringLiteral("--output"),
                                    m_scratch.filePath(QStringLiteral("no/such/folder/quorrin.prom"))});
        // The server is healthy, so status 3 can come only from the output file. The folder in the
        // path does not exist.
        QCOMPARE(unwritable.exitCode, 3);
        QVERIFY2(unwritable.out.startsWith("QUORRIN UNKNOWN - the output file "), unwritable.out.constData());
        QVERIFY(unwritable.err.isEmpty());

        // A cause naming a path with a bar and a line feed stays one plugin line without perfdata.
        const Run oddPath = run({QStringLiteral("-H"), QStringLiteral("healthy"), QStringLiteral("--output"),
                                 m_scratch.filePath(QStringLiteral("no/such|folder\nhere/quorrin.prom"))});
        QCOMPARE(oddPath.exitCode, 3);
        QVERIFY2(oddPath.out.startsWith("QUORRIN UNKNOWN - the output file "), oddPath.out.constData());
        QCOMPARE(oddPath.out.count('\n'), 1);
        QVERIFY2(oddPath.out.endsWith("\n") && !oddPath.out.contains('|'), oddPath.out.constData());
        // The bar has become a slash and the line feed a space: "no/such|folder\nhere" is printed
        // as "no/such/folder here". Left as they were, the first would start performance data and
        // the second a new line.
        QVERIFY2(oddPath.out.contains("no/such/folder here/quorrin.prom"), oddPath.out.constData());
        QVERIFY(testsupport::parsePluginLine(QString::fromUtf8(oddPath.out.trimmed())).valid);
        QVERIFY(oddPath.err.isEmpty());
    }

    void signalEndsTheCheckLeavingNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("args");
        const QStringList one{QStringLiteral("-H"), QStringLiteral("hangs")};
        // Four probes at once, so the signal arrives while several checks are running and has to
        // end them all, not only the one that hangs.
        const QStringList all{QStringLiteral("--all"), QStringLiteral("-j"), QStringLiteral("4")};
        QTest::newRow("SIGTERM, one server") << int(SIGTERM) << one;
        QTest::newRow("SIGINT, one server") << int(SIGINT) << one;
        QTest::newRow("SIGHUP, one server") << int(SIGHUP) << one;
        QTest::newRow("SIGTERM, four side by side") << int(SIGTERM) << all;
        QTest::newRow("SIGINT, four side by side") << int(SIGINT) << all;
        QTest::newRow("SIGHUP, one by one") << int(SIGHUP) << QStringList{QStringLiteral("--all")};
    }

    // A signal mid-probe (the server takes the login and never answers) ends the check: UNKNOWN
    // with one line that says it was stopped; every client and child check ended, and no capture,
    // capture folder or password channel left in the temporary folder or the working directory.
    void signalEndsTheCheckLeavingNothing()
    {
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        QFETCH(int, signal);
        QFETCH(QStringList, args);
        // A temporary folder for this run alone, passed as TMPDIR, so that anything found in it
        // afterwards was left by the program.
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QMap<QString, QByteArray> before = folderState(m_store->path());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("TMPDIR"), tmp.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_store->path());
        // The limit of 60 seconds is far longer than the signal takes to arrive, so the probe
        // cannot time out on its own first and end with a different message.
        process.start(kProgram, args + QStringList{QStringLiteral("-t"), QStringLiteral("60")});
        QVERIFY(process.waitForStarted(10000));
        // QVERIFY returns from the function when it fails. The guard then ends a check that is
        // still running, and since it is declared after the process and the temporary folder it
        // acts before either is destroyed.
        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished(5000);
        });
        // The server that hangs is being probed: its capture waits in a folder of its own.
        const QString hangsPort = QString::number(port(4));
        // Waiting for the client itself, not for a fixed delay, ensures that the signal lands in
        // the middle of the probe. With --all one by one the seven servers before "hangs" are
        // checked first, hence the generous limit.
        QTRY_VERIFY_WITH_TIMEOUT(clientsForPort(hangsPort) > 0, 60000);
        // Shows that there is something to clean up. Without this, the empty folder expected at
        // the end would prove nothing.
        QVERIFY(!QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

        // Sent with kill() because QProcess offers only SIGTERM and SIGKILL, while the rows also
        // need SIGINT and SIGHUP.
        QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
        QVERIFY(process.waitForFinished(60000));
        // The program has to catch the signal and exit by itself with a status. Dying from the
        // signal would be reported as CrashExit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 3);
        const QByteArray out = process.readAllStandardOutput();
        QCOMPARE(out, QByteArray("QUORRIN UNKNOWN - the check was stopped by a signal before it ended\n"));
        // System is included so that a pipe, a socket or a dangling link would also be listed as a
        // leftover.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
        QCOMPARE(folderState(m_store->path()), before);
        // Retried for up to 10 seconds, since a client may end slightly later than the check that
        // started it.
        QTRY_COMPARE_WITH_TIMEOUT(clientsForPort(hangsPort), 0, 10000);
    }

    void cutAnswersAreJudgedOnlyOnWholeParts_data()
    {
        // Both rows end as UNKNOWN with an unjudged RAID status. They differ in the backup: it is
        // judged when the flood is in the RAID status, and counts as not reported when the flood
        // is in the backup report itself.
        QTest::addColumn<testsupport::FloodAt>("floodAt");
        QTest::addColumn<QString>("text");  // after the domain
        QTest::newRow("endless RAID status")
            << testsupport::FloodAt::Mdstat
            << "online, up 1d,2h,3m, RAID status not judged: answer longer than 1 MiB, backup succeeded (03:00)";
        QTest::newRow("endless backup report")
            << testsupport::FloodAt::BackupSuccess
            << "online, up 1d,2h,3m, RAID status not judged: answer longer than 1 MiB, backup not reported";
    }

    // An answer cut at the capture cap: its RAID status is not whole, so it is neither clean nor
    // different from the baseline (UNKNOWN, not CRITICAL), and a backup report the cap cut is not
    // judged; the uptime, which arrived whole, is.
    void cutAnswersAreJudgedOnlyOnWholeParts()
    {
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        QFETCH(testsupport::FloodAt, floodAt);
        QFETCH(QString, text);
        // The flooding server is started for this row and stopped by its index afterwards, so the
        // shared servers and their indices for port() stay as they are.
        SshServerSetup flooding;
        flooding.floodAt = floodAt;
        const int index = m_ssh->start(flooding);
        QVERIFY2(index >= 0, qPrintable(m_ssh->errorString()));
        // A store of its own, because a further server in the shared one would alter the counts
        // and order other tests expect.
        testsupport::TestStore floods;
        QVERIFY(floods.isValid());
        // The run uses the shared settings file, which holds the shared store's cipher. It has to
        // be set before addServer, which stores the password.
        floods.settings.cipher = m_store->settings.cipher;
        floods.addServer(QStringLiteral("floods"), QStringLiteral("127.0.0.1"), m_ssh->server(index).portText(),
                         SshServerSetup().password, kHealthyMdstat);
        const Run result = run({QStringLiteral("-H"), QStringLiteral("floods"), QStringLiteral("--store"),
                                floods.storeFile(), QStringLiteral("-t"), QStringLiteral("30")});
        // Stopped before the comparisons, because a failing one returns at once and would leave
        // the server flooding.
        m_ssh->stop(index);
        QCOMPARE(result.exitCode, 3);
        // Everything from the bar on is performance data, which varies with the duration of the
        // probe, so only the text before it can be compared exactly.
        const QString line = QString::fromUtf8(result.out).section(u'|', 0, 0).trimmed();
        QCOMPARE(line, QStringLiteral("QUORRIN UNKNOWN - floods ") + text);
        QVERIFY2(!result.out.contains("differs"), result.out.constData());
    }

    void outputNeverThroughALink_data()
    {
        // The test function compares these words to decide what to create. A word it does not know
        // falls through to the last branch and makes a folder.
        QTest::addColumn<QString>("planted");  // what stands at the output path
        QTest::addColumn<QByteArray>("told");
        QTest::newRow("link to another file") << "link" << QByteArray("is a symbolic link, not a regular file");
        QTest::newRow("link to nothing") << "dangling link" << QByteArray("is a symbolic link, not a regular file");
        QTest::newRow("named pipe") << "pipe" << QByteArray("is a named pipe, not a regular file");
        QTest::newRow("folder") << "folder" << QByteArray("is a folder, not a regular file");
    }

    // Whatever another user planted at the output path is refused, as UNKNOWN with the cause,
    // and nothing is written through it: the file a link points to keeps its content, and no
    // temporary file is left in the folder.
    void outputNeverThroughALink()
    {
        QFETCH(QString, planted);
        QFETCH(QByteArray, told);
        QTemporaryDir collector;
        QTemporaryDir elsewhere;
        const QString file = collector.filePath(QStringLiteral("quorrin.prom"));
        // An ordinary file in a temporary folder of the test. Only its name and content resemble
        // the system's.
        const QString victim = elsewhere.filePath(QStringLiteral("passwd"));
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly));
        victimFile.write("root:x:0:0:root:/root:/bin/sh\n");
        victimFile.close();
        if (planted == QLatin1String("link"))
            QVERIFY(QFile::link(victim, file));
        else if (planted == QLatin1String("dangling link"))
            QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("new")), file));
        else if (planted == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0666), 0);
        else
            QVERIFY(QDir().mkpath(file));
        // Recorded after planting. System makes the dangling link and the pipe appear in the list,
        // so the comparison at the end also proves that the planted entry itself was not removed
        // or replaced.
        const QStringList before =
            QDir(collector.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);

        // A domain that is not stored needs no SSH server, so this test runs everywhere. That
        // alone would already give status 3, which is why the text about the output file is
        // checked as well.
        const Run result = run({QStringLiteral("-H"), QStringLiteral("not.stored"), QStringLiteral("--format"),
                                QStringLiteral("prometheus"), QStringLiteral("--output"), file});
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.out.startsWith("QUORRIN UNKNOWN - the output file "), result.out.constData());
        QVERIFY2(result.out.contains(told), result.out.constData());
        QCOMPARE(result.out.count('\n'), 1);
        QCOMPARE(fileBytes(victim), QByteArray("root:x:0:0:root:/root:/bin/sh\n"));
        // Opening the dangling link for writing would have created its target, so the target's
        // absence shows that the link was not followed.
        QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("new"))));
        QCOMPARE(
            QDir(collector.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            before);
    }

    void passwordNeverInArgumentsOrEnvironment()
    {
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        const QByteArray password = SshServerSetup().password.toUtf8();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_store->path());
        // The hanging server keeps plink running until the limit.
        process.start(kProgram,
                      {QStringLiteral("-H"), QStringLiteral("hangs"), QStringLiteral("-t"), QStringLiteral("3")});
        QVERIFY(process.waitForStarted());
        // Counts the sightings of a client that received its password through -pwfile. Without a
        // sighting the search below would pass without having looked at the process that matters,
        // so the test demands at least one.
        int plinkSeen = 0;
        int scans = 0;
        // Scans all processes repeatedly for as long as the check runs, because the password might
        // be exposed only briefly. waitForFinished(50) at the end of each pass both paces the loop
        // and updates the process state, which would not change here otherwise, as no event loop
        // is running.
        while (process.state() != QProcess::NotRunning) {
            ++scans;
            for (const QFileInfo& entry :
                 QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                // Only numeric names in /proc are processes.
                bool numeric = false;
                entry.fileName().toLongLong(&numeric);
                if (!numeric)
                    continue;
                // A process that has ended, or belongs to an account whose environment may not be
                // read, yields the marker of fileBytes and passes the search.
                const QByteArray arguments = fileBytes(entry.filePath() + QStringLiteral("/cmdline"));
                const QByteArray environ = fileBytes(entry.filePath() + QStringLiteral("/environ"));
                QVERIFY2(!arguments.contains(password), arguments.constData());
                QVERIFY2(!environ.contains(password), qPrintable(entry.fileName()));
                if (arguments.startsWith("plink\0") || arguments.contains("/plink\0")) {
                    if (arguments.contains("-pwfile"))
                        ++plinkSeen;
                }
            }
            process.waitForFinished(50);
        }
        QVERIFY2(plinkSeen > 0, "the probe's plink was never seen running");
        QVERIFY(scans > 1);
        // The hanging server ran into the limit of 3 seconds, so the scans covered a complete
        // probe up to its time-out.
        QCOMPARE(process.exitCode(), 2);
    }

    // --settings names the file read in place of the user's, on the same terms, and the checks
    // that run side by side read it too. The user's own configuration folder is empty here.
    void settingsFileOption_data()
    {
        QTest::addColumn<QStringList>("args");  // "SETTINGS" stands for the chosen file
        QTest::addColumn<QFileDevice::Permissions>("mode");
        QTest::addColumn<bool>("needsServers");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");  // a regular expression over the first line
        // Read and write for the owner only, the mode the program accepts. The last row adds write
        // permission for the group and expects a refusal.
        const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QTest::newRow("one server") << QStringList{"-H", "healthy", "--settings", "SETTINGS"} << own << true << 0
                                    << "QUORRIN OK - healthy online, .*";
        QTest::newRow("side by side") << QStringList{"--all", "-j", "4", "-t", "3", "--settings=SETTINGS"} << own
                                      << true << 2 << "QUORRIN CRITICAL - .*";
        // The placeholder is replaced inside the word, so this names settings.ini.missing next to
        // the real file, which is not created.
        QTest::newRow("missing")
            << QStringList{"-H", "healthy", "--settings", "SETTINGS.missing"} << own << false << 3
            << "QUORRIN UNKNOWN - healthy: The settings file .*settings.ini.missing does not exist.*";
        QTest::newRow("group may write") << QStringList{"-H", "healthy", "--settings", "SETTINGS"}
                                         << (own | QFileDevice::WriteGroup) << false << 3
                                         << "QUORRIN UNKNOWN - healthy: .*settings.ini.*";
    }

    void settingsFileOption()
    {
        QFETCH(QStringList, args);
        QFETCH(QFileDevice::Permissions, mode);
        QFETCH(bool, needsServers);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        if (needsServers && !m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        QTemporaryDir chosen;
        QTemporaryDir emptyConfig;
        const QString file = chosen.filePath(QStringLiteral("settings.ini"));
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(fileBytes(settingsFile()));
        settings.close();
        QVERIFY(settings.setPermissions(mode));
        // The replacement is case-sensitive and works within an argument. "--settings=SETTINGS"
        // becomes the option with the path, while the lower-case option name stays untouched.
        for (QString& arg : args)
            arg.replace(QStringLiteral("SETTINGS"), file);

        // The configuration folder is empty, so a program that ignored --settings, or a child
        // check that was not told of it, would report missing settings instead of a server's
        // state.
        const Run result = run(args, emptyConfig.path());
        QVERIFY2(result.exitCode == exitCode, result.out.constData());
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        const QString firstLine = result.lines().value(0);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(text)).match(firstLine).hasMatch(),
                 qPrintable(firstLine));
        if (args.contains(QStringLiteral("--all"))) {
            // Every child read the chosen file: each server was judged, none lacked the settings.
            QVERIFY2(!result.out.contains("settings file"), result.out.constData());
            QVERIFY2(result.out.contains("OK - healthy"), result.out.constData());
        }
        QVERIFY(QDir(emptyConfig.path()).isEmpty());
    }

    // Started without HOME, or with an empty one, as Debian's nagios4 unit starts its plugins, the
    // check finds the settings file and the SSH client finds the host keys in the account's home
    // from the password database. That home is the test's own folder, mounted over it in a mount
    // namespace of the check's own.
    void homeFromThePasswordDatabase_data()
    {
        QTest::addColumn<bool>("homeSet");  // set but empty, or unset
        QTest::newRow("HOME unset") << false;
        QTest::newRow("HOME empty") << true;
    }

    void homeFromThePasswordDatabase()
    {
        QFETCH(bool, homeSet);
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        // getpwuid returns a pointer to storage that a later call may overwrite, so the folder is
        // copied into a QString right away.
        const struct passwd* account = ::getpwuid(::geteuid());
        QVERIFY(account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/');
        // The second argument of the shell script below, which mounts the first, the test's
        // folder, over it. After "shift 2" the remaining arguments are the program and its
        // options, and exec gives its exit status back unchanged. Private propagation keeps the
        // mount from reaching the rest of the system.
        const QString accountHome = QFile::decodeName(account->pw_dir);

        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config/Quorrin")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".putty")));
        QVERIFY(QFile::copy(settingsFile(), home.filePath(QStringLiteral(".config/Quorrin/RemoteServerMonitor.ini"))));
        QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral(".config/Quorrin/RemoteServerMonitor.ini")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Without the servers' host keys in this home the client would not recognise the server
        // and the probe could not succeed. A result of OK therefore proves that the file was found
        // here.
        QVERIFY(QFile::copy(m_ssh->homePath() + QStringLiteral("/.putty/sshhostkeys"),
                            home.filePath(QStringLiteral(".putty/sshhostkeys"))));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each of these variables would lead to the settings or the host keys without the password
        // database, so all three have to go for the test to mean anything.
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("PUTTYDIR"));  // the fixture's cache, named outright
        environment.remove(QStringLiteral("HOME"));
        // Inserting an empty string leaves HOME set but empty, which a program sees differently
        // from a variable that is absent.
        if (homeSet)
            environment.insert(QStringLiteral("HOME"), QString());
        // In a mount namespace of its own, the test's folder lies over the account's home.
        const Run result = runIn(environment, QStringLiteral("unshare"),
                                 {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                  QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
                                  QStringLiteral("sh"), home.path(), accountHome, kProgram, QStringLiteral("-H"),
                                  QStringLiteral("healthy"), QStringLiteral("-t"), QStringLiteral("20")});
        // A failure of unshare or of the mount would also show up here, before the result of the
        // check is looked at.
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QVERIFY2(result.out.startsWith("QUORRIN OK - healthy online, "), result.out.constData());
        QCOMPARE(result.exitCode, 0);
    }

    // The host-key step on a pseudo-terminal, with a host-key cache of its own that knows no
    // server: the client's own question appears there, and the answer decides whether the key of
    // the stored host and port (not the default port) is cached.
    void acceptHostKeyOnATerminal_data()
    {
        // The exit status follows the answer, not merely the login: only a cached key gives 0.
        // Accepting for one login and abandoning both give 2 and must leave the cache without the
        // key.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QByteArray>("answer");  // empty: no question is expected
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("cached");
        QTest::newRow("accepted") << QStringLiteral("healthy") << QByteArray("y\n") << 0 << true;
        QTest::newRow("for this login only") << QStringLiteral("healthy") << QByteArray("n\n") << 2 << false;
        QTest::newRow("abandoned") << QStringLiteral("healthy") << QByteArray("\n") << 2 << false;
        QTest::newRow("not stored") << QStringLiteral("nowhere") << QByteArray() << 3 << false;
    }

    void acceptHostKeyOnATerminal()
    {
        QFETCH(QString, domain);
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(bool, cached);
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        // With port 22 the test could not tell the stored port from the default one.
        QVERIFY(m_ssh->server(0).port != 22);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".putty")));  // else PuTTY looks in the account's
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.remove(QStringLiteral("PUTTYDIR"));  // the fixture's cache, which knows every server
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_store->path());
        // The reply is typed when "(y/n" appears on the terminal, once at most. For the domain
        // that is not stored the count is 0, and the test then expects that no question came.
        const testsupport::TerminalRun run = testsupport::runOnTerminal(
            process, kProgram, {QStringLiteral("--accept-host-key"), domain},
            {QByteArray("(y/n"), answer, answer.isEmpty() ? 0 : 1}, 60000);
        const QByteArray& shown = run.shown;
        QVERIFY2(run.ended && run.exitCode == exitCode, shown.constData());
        QCOMPARE(run.answers, answer.isEmpty() ? 0 : 1);
        const QString port = QString::number(m_ssh->server(0).port);
        if (!answer.isEmpty()) {
            // The client's own question, naming the stored host and port.
            QVERIFY2(shown.contains("127.0.0.1") && shown.contains(port.toLatin1()), shown.constData());
        } else {
            QVERIFY2(shown.contains("is not in the server store"), shown.constData());
        }
        QVERIFY2(!shown.contains(SshServerSetup().password.toUtf8()), shown.constData());
        // Where the client wrote no cache the marker of fileBytes is returned, which contains no
        // key entry and so counts as not cached.
        const QByteArray cache = fileBytes(home.filePath(QStringLiteral(".putty/sshhostkeys")));
        // PuTTY files a key under type@port:host followed by a space. Searching for the port and
        // host together up to that space proves that the entry belongs to exactly the stored
        // server.
        QCOMPARE(cache.contains(QStringLiteral("@%1:127.0.0.1 ").arg(port).toLatin1()), cached);
    }

    // Without a terminal the step is refused before anything is read or started.
    void acceptHostKeyRefusedWithoutATerminal()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        // The output is captured through runProgram and no terminal is set up, and that is the
        // condition under test. No SSH server is needed, as the refusal comes first.
        const Run result = runIn(environment, kProgram,
                                 {QStringLiteral("--accept-host-key"), QStringLiteral("healthy")});
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.out, QByteArray());
        QVERIFY2(result.err.contains("--accept-host-key asks on a terminal"), result.err.constData());
        // The home started out empty, so even a folder created for host keys would be noticed.
        QVERIFY(QDir(home.path()).isEmpty());
    }

    // What the program does with its command line; the reading of every option and value is
    // tests/check/tst_checkoptions.cpp's.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("firstLine");  // a regular expression
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: quorrin-check -H DOMAIN .*";
        QTest::newRow("short help") << QStringList{"-h"} << 0 << "Usage: quorrin-check -H DOMAIN .*";
        QTest::newRow("version") << QStringList{"-V"} << 0 << R"(quorrin-check [0-9]+\.[0-9]+(\.[0-9]+)?)";
        QTest::newRow("long version") << QStringList{"--version"} << 0 << R"(quorrin-check [0-9]+\.[0-9]+(\.[0-9]+)?)";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 3
                                        << R"(QUORRIN UNKNOWN - unknown option or argument "--bogus")";
        // The domain "a" is not in the store. The message about the options shows that the command
        // line is judged before the store is searched.
        QTest::newRow("refused combination")
            << QStringList{"-H", "a", "--all"} << 3 << "QUORRIN UNKNOWN - -H and --all exclude each other";
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, firstLine);
        const Run result = run(args);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        const QStringList lines = result.lines();
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(firstLine)).match(lines[0]).hasMatch(),
                 qPrintable(lines[0]));
        // A wrong command line still begins with a valid plugin line, so a monitoring system shows
        // the cause, and the usage follows on the next lines.
        if (exitCode == 3) {
            QVERIFY(testsupport::parsePluginLine(lines[0]).valid);
            QVERIFY(result.out.contains("\nUsage: quorrin-check -H DOMAIN"));
        }
        // Compared with the same functions the program's library provides, so the printed help has
        // to be complete and unaltered without a second copy of the text here.
        if (exitCode == 0 && firstLine.startsWith(QLatin1String("Usage")))
            QCOMPARE(QString::fromUtf8(result.out), check::checkUsage() + check::checkHelp());
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestQuorrinCheck)
#include "tst_quorrincheck.moc"
