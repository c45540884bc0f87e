// quorrin-check, the program, against real SSH servers: every state with its exit status and
// text, the plugin grammar of what it prints, nothing on standard error, the store and the
// working directory left exactly as they were, the password never in a process's arguments or
// environment, the check of every server, the Prometheus output (read by promtool) and its
// atomic output file, and the options.

#include "store/Cipher.h"
#include "store/ServerCursor.h"
#include "support/PluginGrammar.h"
#include "support/Promtool.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using namespace quorrin;
using testsupport::HangAt;
using testsupport::SshServerSetup;

namespace {

const QString kProgram = QStringLiteral(QUORRIN_CHECK_PROGRAM);
const QString kHealthyMdstat = QString::fromLatin1(testsupport::kDefaultMdstat);

// A mirror with a write-intent bitmap whose pages in memory rise and fall with writes.
QString bitmapMdstat(const char* pages)
{
    return QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                          "      1046528 blocks super 1.2 [2/2] [UU]\n      bitmap: %1, 65536KB chunk\n\n"
                          "unused devices: <none>\n")
        .arg(QLatin1String(pages));
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList lines() const { return QString::fromUtf8(out).split(u'\n'); }
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every file below a folder with its content's hash.
QMap<QString, QByteArray> folderState(const QString& folder)
{
    QMap<QString, QByteArray> state;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        state.insert(info.fileName(), QCryptographicHash::hash(fileBytes(info.filePath()), QCryptographicHash::Sha256));
    return state;
}

quint64 inode(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

}  // namespace

class TestQuorrinCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::SshServers> m_ssh;  // first: it points HOME at its own folder
    std::unique_ptr<testsupport::TestStore> m_store;
    QTemporaryDir m_config;  // XDG_CONFIG_HOME with the settings file
    QTemporaryDir m_scratch;
    QString m_sshMissing;
    QStringList m_domains;  // in store order

    QString settingsFile() const { return m_config.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini")); }

    void addServer(const QString& domain, quint16 port, const QString& password, const QString& baseline)
    {
        m_store->addServer(domain, QStringLiteral("127.0.0.1"), QString::number(port), password, baseline);
        m_domains << domain;
    }

    // A started fixture server's port, or a closed one while servers cannot be started.
    quint16 port(int index) const
    {
        return m_sshMissing.isEmpty() ? m_ssh->server(index).port : testsupport::SshServers::freePort();
    }

    Run run(const QStringList& args, const QString& configHome = QString(), int timeoutMs = 60000)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.isEmpty() ? m_config.path() : configHome);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_store->path());
        process.start(kProgram, args);
        Run result;
        if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(kProgram).isExecutable());
        m_sshMissing = testsupport::SshServers::missingRequirement();
        m_ssh = std::make_unique<testsupport::SshServers>();
        if (m_sshMissing.isEmpty()) {
            SshServerSetup degraded;
            degraded.mdstat = QByteArray(testsupport::kDegradedMdstat);
            SshServerSetup backupFailed;
            backupFailed.backupReport = QByteArray("1\n");
            SshServerSetup noBackup;
            noBackup.backupReport.reset();
            noBackup.backupSuccess.reset();
            SshServerSetup hangs;
            hangs.hangAt = HangAt::Uptime;
            SshServerSetup hangsMidway;
            hangsMidway.hangAt = HangAt::BackupReport;
            SshServerSetup bitmapMoved;
            bitmapMoved.mdstat = bitmapMdstat("5/8 pages [20KB]").toUtf8();
            QVERIFY2(m_ssh->start(QList<SshServerSetup>{SshServerSetup(), degraded, backupFailed, noBackup, hangs,
                                                        hangsMidway, bitmapMoved}),
                     qPrintable(m_ssh->errorString()));
        }
        m_store = std::make_unique<testsupport::TestStore>();
        QVERIFY(m_store->isValid());
        QVERIFY(m_config.isValid() && m_scratch.isValid());

        const QString password = SshServerSetup().password;
        addServer(QStringLiteral("healthy"), port(0), password, kHealthyMdstat);
        addServer(QStringLiteral("nobaseline"), port(0), password, QString());
        addServer(QStringLiteral("degraded"), port(1), password, kHealthyMdstat);
        addServer(QStringLiteral("backupfailed"), port(2), password, kHealthyMdstat);
        addServer(QStringLiteral("nobackup"), port(3), password, kHealthyMdstat);
        addServer(QStringLiteral("refused"), testsupport::SshServers::freePort(), password, kHealthyMdstat);
        addServer(QStringLiteral("wrongpassword"), port(0), QStringLiteral("Not-The-Root-Pw"), kHealthyMdstat);
        addServer(QStringLiteral("hangs"), port(4), password, kHealthyMdstat);
        addServer(QStringLiteral("hangsmidway"), port(5), password, kHealthyMdstat);
        addServer(QStringLiteral("odd \"quoted\" \\ name"), port(0), password, kHealthyMdstat);
        addServer(QStringLiteral("bitmaponly"), port(6), password, bitmapMdstat("0/8 pages [0KB]"));
        {
            // A password that cannot be deciphered: stored by another program, longer than the key.
            store::ServerCursor cursor(m_store->storeFile());
            cursor.open();
            cursor.AddNew();
            cursor.write(store::Field::Domain, QStringLiteral("nopassword"));
            cursor.write(store::Field::SSHPort, QString::number(port(0)));
            cursor.write(store::Field::ServerPassword, QByteArray(78, 'x'));
            cursor.Update();
            m_domains << QStringLiteral("nopassword");
        }

        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QFile settings(settingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(testsupport::settingsIni(m_store->settings.cipher));
        settings.close();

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

    void statesAndExitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("needsServers");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");  // a regular expression for the whole text
        QTest::addColumn<bool>("probed");
        QTest::addColumn<bool>("answered");

        const QString scratch = m_scratch.path();
        QTest::newRow("healthy") << QStringList{"-H", "healthy"} << true << 0
                                 << R"(healthy online, up 1d,2h,3m, RAID clean, backup succeeded \(03:00\))" << true
                                 << true;
        QTest::newRow("no baseline") << QStringList{"--hostname", "nobaseline"} << true << 1
                                     << R"(nobaseline online, up 1d,2h,3m, no RAID baseline accepted: open the )"
                                        R"(monitor to accept one, backup succeeded \(03:00\))"
                                     << true << true;
        QTest::newRow("degraded RAID") << QStringList{"-H", "degraded"} << true << 2
                                       << R"(degraded online, up 1d,2h,3m, RAID differs from the accepted )"
                                          R"(baseline, backup succeeded \(03:00\))"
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
        QTest::newRow("refused port") << QStringList{"-H", "refused"} << false << 2 << R"(refused offline: .+)" << true
                                      << false;
        QTest::newRow("wrong password") << QStringList{"-H", "wrongpassword"} << true << 2
                                        << R"(wrongpassword offline: .+)" << true << false;
        QTest::newRow("hanging past -t 2")
            << QStringList{"-H", "hangs", "-t", "2"} << true << 2
            << R"(hangs timed out: no complete answer within the time limit of 2 s)" << true << false;
        QTest::newRow("hanging midway past --timeout=2")
            << QStringList{"-H", "hangsmidway", "--timeout=2"} << true << 2
            << R"(hangsmidway timed out: no complete answer within the time limit of 2 s)" << true << false;
        QTest::newRow("unknown domain") << QStringList{"-H", "Healthy"} << false << 3
                                        << R"(Healthy is not in the server store .*/Servers\.mdb)" << false << false;
        QTest::newRow("missing store") << QStringList{"-H", "healthy", "--store", scratch + "/Missing.mdb"} << false
                                       << 3 << R"(healthy: Could not find the server store '.*Missing\.mdb'\.)" << false
                                       << false;
        QTest::newRow("Jet file") << QStringList{"-H", "healthy", "--store=" + scratch + "/Jet.mdb"} << false << 3
                                  << R"(healthy: The server store '.*Jet\.mdb' was written by the Microsoft Jet .*)"
                                  << false << false;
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

        const bool withoutSettings = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("missing settings");
        const bool withoutClient = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("SSH client missing");
        QTemporaryDir emptyConfig;
        if (withoutClient) {
            // The same settings, but PlinkProgram names nothing.
            QVERIFY(QDir(emptyConfig.path()).mkpath(QStringLiteral("Quorrin")));
            QFile settings(emptyConfig.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini")));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write(fileBytes(settingsFile()) + "PlinkProgram="
                           + QFile::encodeName(m_scratch.filePath(QStringLiteral("no-plink"))) + "\n");
            settings.close();
            QVERIFY(settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        const auto before = folderState(m_store->path());
        const Run result = run(args, withoutSettings || withoutClient ? emptyConfig.path() : QString());

        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        const QStringList lines = result.lines();
        QCOMPARE(lines.size(), 2);  // one line and its line feed
        QCOMPARE(lines[1], QString());
        const testsupport::PluginLine line = testsupport::parsePluginLine(lines[0]);
        QVERIFY2(line.valid, qPrintable(line.why));
        const QStringList stateNames{"OK", "WARNING", "CRITICAL", "UNKNOWN"};  // by exit status
        QCOMPARE(line.state, stateNames.value(exitCode));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(text)).match(line.text).hasMatch(),
                 qPrintable(line.text));
        QVERIFY(!line.text.contains(SshServerSetup().password));

        const testsupport::PerfItem* probeTime = testsupport::perfItem(line, QStringLiteral("probe_time"));
        QCOMPARE(probeTime != nullptr, probed);
        if (probeTime)
            QCOMPARE(probeTime->unit, QStringLiteral("s"));
        const testsupport::PerfItem* uptime = testsupport::perfItem(line, QStringLiteral("uptime"));
        QCOMPARE(uptime != nullptr, answered);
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
        QVERIFY(monitorCapture.open(QIODevice::WriteOnly));
        monitorCapture.write("the monitor's capture\n");
        monitorCapture.close();
        const auto before = folderState(m_store->path());

        const Run result = run(QStringList{QStringLiteral("--all"), QStringLiteral("-t"), QStringLiteral("2")}
                               + parallel);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QStringList lines = result.lines();
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), m_domains.size() + 1);

        const testsupport::PluginLine summary = testsupport::parsePluginLine(lines.takeFirst());
        QVERIFY2(summary.valid, qPrintable(summary.why));
        QCOMPARE(summary.state, QStringLiteral("CRITICAL"));
        QCOMPARE(summary.text,
                 QStringLiteral("%1 servers: 4 OK, 1 WARNING, 6 CRITICAL, 1 UNKNOWN").arg(m_domains.size()));
        QCOMPARE(testsupport::perfItem(summary, QStringLiteral("critical"))->value, QStringLiteral("6"));

        const QStringList states{"OK",       "WARNING",  "CRITICAL", "CRITICAL", "OK", "CRITICAL",
                                 "CRITICAL", "CRITICAL", "CRITICAL", "OK",       "OK", "UNKNOWN"};
        QCOMPARE(states.size(), m_domains.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QString expected = QStringLiteral("%1 - %2").arg(states[i], m_domains[i]);
            QVERIFY2(lines[i].startsWith(expected + u' ') || lines[i].startsWith(expected + u':'),
                     qPrintable(lines[i]));
            QVERIFY(!lines[i].contains(u'|'));
        }
        QCOMPARE(folderState(m_store->path()), before);
        QVERIFY(monitorCapture.remove());
    }

    void prometheusOutputFile()
    {
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
        QTemporaryDir collector;
        const QString file = collector.filePath(QStringLiteral("quorrin.prom"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("# an older scrape\n");
        old.close();
        const quint64 oldInode = inode(file);

        const Run result = run({QStringLiteral("--all"), QStringLiteral("-t"), QStringLiteral("2"),
                                QStringLiteral("--format"), QStringLiteral("prometheus"), QStringLiteral("--output"),
                                file});
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.out.isEmpty(), result.out.constData());
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        // Replaced by a rename, not rewritten in place; no temporary file is left beside it.
        QVERIFY(inode(file) != oldInode);
        QCOMPARE(QDir(collector.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"quorrin.prom"});

        const QString text = QString::fromUtf8(fileBytes(file));
        for (const QString& sample :
             {QStringLiteral("quorrin_check_success 1"), QStringLiteral("quorrin_server_up{domain=\"healthy\"} 1"),
              QStringLiteral("quorrin_server_up{domain=\"refused\"} 0"),
              QStringLiteral("quorrin_server_up{domain=\"hangs\"} 0"),
              QStringLiteral("quorrin_raid_matches_baseline{domain=\"degraded\"} 0"),
              QStringLiteral("quorrin_raid_matches_baseline{domain=\"healthy\"} 1"),
              QStringLiteral("quorrin_raid_baseline_accepted{domain=\"nobaseline\"} 0"),
              QStringLiteral("quorrin_backup_ok{domain=\"backupfailed\"} 0"),
              QStringLiteral("quorrin_backup_ok{domain=\"healthy\"} 1"),
              QStringLiteral("quorrin_uptime_seconds{domain=\"healthy\"} 93784"),
              QStringLiteral("quorrin_check_state{domain=\"odd \\\"quoted\\\" \\\\ name\"} 0"),
              QStringLiteral("quorrin_check_state{domain=\"nopassword\"} 3")})
            QVERIFY2(text.contains(u'\n' + sample + u'\n'), qPrintable(sample));
        QVERIFY(!text.contains(QStringLiteral("quorrin_backup_ok{domain=\"nobackup\"}")));
        QVERIFY(QRegularExpression(QStringLiteral("\nquorrin_probe_seconds\\{domain=\"hangs\"\\} [0-9]+\\.[0-9]{3}\n"))
                    .match(text)
                    .hasMatch());

        if (testsupport::promtoolProgram().isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        const QString complaints = testsupport::promtoolComplaints(text.toUtf8());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
    }

    void prometheusOneServerAndFailures()
    {
        if (!m_sshMissing.isEmpty())
            QSKIP(qPrintable(m_sshMissing));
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

        // An output file that cannot be written is UNKNOWN, with the cause on standard output.
        const Run unwritable = run({QStringLiteral("-H"), QStringLiteral("healthy"), QStringLiteral("--output"),
                                    m_scratch.filePath(QStringLiteral("no/such/folder/quorrin.prom"))});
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
        QVERIFY2(oddPath.out.contains("no/such/folder here/quorrin.prom"), oddPath.out.constData());
        QVERIFY(testsupport::parsePluginLine(QString::fromUtf8(oddPath.out.trimmed())).valid);
        QVERIFY(oddPath.err.isEmpty());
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
        int plinkSeen = 0;
        int scans = 0;
        while (process.state() != QProcess::NotRunning) {
            ++scans;
            for (const QFileInfo& entry :
                 QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                bool numeric = false;
                entry.fileName().toLongLong(&numeric);
                if (!numeric)
                    continue;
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
        QCOMPARE(process.exitCode(), 2);
    }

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
        QTest::newRow("stray argument") << QStringList{"-H", "a", "b"} << 3
                                        << R"(QUORRIN UNKNOWN - unknown option or argument "b")";
        QTest::newRow("nothing to check") << QStringList{} << 3 << "QUORRIN UNKNOWN - give -H DOMAIN or --all";
        QTest::newRow("both") << QStringList{"-H", "a", "--all"} << 3
                              << "QUORRIN UNKNOWN - -H and --all exclude each other";
        QTest::newRow("no domain") << QStringList{"-H"} << 3 << "QUORRIN UNKNOWN - -H needs a domain";
        QTest::newRow("zero seconds") << QStringList{"-H", "a", "-t", "0"} << 3
                                      << "QUORRIN UNKNOWN - -t needs a whole number of seconds from 1 to 86400";
        QTest::newRow("no number") << QStringList{"-H", "a", "--timeout", "ten"} << 3
                                   << "QUORRIN UNKNOWN - --timeout needs a whole number of seconds from 1 to 86400";
        QTest::newRow("format") << QStringList{"--all", "--format", "xml"} << 3
                                << "QUORRIN UNKNOWN - --format needs nagios or prometheus";
        QTest::newRow("no children") << QStringList{"--all", "-j", "0"} << 3
                                     << "QUORRIN UNKNOWN - -j needs a number from 1 to 64";
        QTest::newRow("too many children") << QStringList{"--all", "--parallel", "65"} << 3
                                           << "QUORRIN UNKNOWN - --parallel needs a number from 1 to 64";
        QTest::newRow("report of all") << QStringList{"--all", "--report"} << 3
                                       << "QUORRIN UNKNOWN - --report goes with -H only";
        QTest::newRow("flag with a value")
            << QStringList{"--all=yes"} << 3 << R"(QUORRIN UNKNOWN - unknown option or argument "--all=yes")";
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
        if (exitCode == 3) {
            QVERIFY(testsupport::parsePluginLine(lines[0]).valid);
            QVERIFY(result.out.contains("\nUsage: quorrin-check -H DOMAIN"));
        }
        if (args == QStringList{"--help"}) {
            for (const char* option :
                 {"-H, --hostname DOMAIN", "--all", "-t, --timeout SECONDS", "--store FILE", "--format FORMAT",
                  "--output FILE", "-h, --help", "-V, --version", "-j, --parallel N", "--report", "0 OK", "1 WARNING",
                  "2 CRITICAL", "3 UNKNOWN", "quorrin_server_up"})
                QVERIFY2(result.out.contains(option), option);
        }
    }
};

QTEST_GUILESS_MAIN(TestQuorrinCheck)
#include "tst_quorrincheck.moc"
