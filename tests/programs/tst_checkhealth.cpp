// quorrin-check and the servers' health, against real SSH servers with a health of their own
// (tests/support/SshServers.h): the exit status and text from the same thresholds as the
// monitor's, the performance data of each filesystem, the memory and the load, and every health
// series of the Prometheus exposition, which promtool accepts.

#include "support/CheckProgram.h"
#include "support/Promtool.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;
using testsupport::SshServerSetup;

namespace {

const QString kProgram = QStringLiteral(QUORRIN_CHECK_PROGRAM);

}  // namespace

// Five servers share one healthy setup, and four of them differ from it in a single fact, so
// whatever a row reports beyond the well server comes from that fact. The same servers serve both
// the plugin output and the Prometheus test.
class TestCheckHealth : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::SshServers> m_ssh;  // first: it points HOME at its own folder
    std::unique_ptr<testsupport::TestStore> m_store;
    QTemporaryDir m_config;

    // Returns standard output only and drops the error output. The exit status goes through the
    // pointer, which is written without a check and must not be null.
    QByteArray run(const QStringList& args, int* exitCode)
    {
        const testsupport::CheckRun ran = testsupport::runCheckProgram(kProgram, m_config.path(), m_store->path(),
                                                                       args);
        *exitCode = ran.exitCode;
        return ran.out;
    }

private slots:
    void initTestCase()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        m_ssh = std::make_unique<testsupport::SshServers>();
        // The /var line is appended to the filesystems already there, so this server still reports
        // "/" as the well one does. Of 1000000 blocks 940000 are used, which is 94 %.
        SshServerSetup full = testsupport::serverWithHealth();
        *full.df += "/dev/sdb1      xfs     1000000   940000     60000      94% /var\n";
        SshServerSetup failed = testsupport::serverWithHealth();
        failed.failedUnits = QByteArray("nginx.service loaded failed failed A high performance web server\n");
        SshServerSetup reboot = testsupport::serverWithHealth();
        reboot.rebootPackages = QByteArray("linux-image-6.1.0-18-amd64\n");
        SshServerSetup noMemory = testsupport::serverWithHealth();
        // 30000 of 1000000 kB are available, which is 3 % and below the critical limit of 5 %.
        noMemory.meminfo = QByteArray("MemTotal: 1000000 kB\nMemAvailable: 30000 kB\n");
        // The order must match the list of domains below, because servers and names are paired by
        // position only.
        QVERIFY2(m_ssh->start(QList<SshServerSetup>{testsupport::serverWithHealth(), full, failed, reboot, noMemory}),
                 qPrintable(m_ssh->errorString()));
        m_store = std::make_unique<testsupport::TestStore>();
        QVERIFY(m_store->isValid() && m_config.isValid());
        const QString baseline = QString::fromLatin1(testsupport::kDefaultMdstat);
        int index = 0;
        // index++ gives "well" server 0, "full" server 1 and so on up to "nomemory" with server 4.
        // The password is the default setup's, so the servers must not change theirs.
        for (const char* domain : {"well", "full", "failed", "reboot", "nomemory"})
            m_store->addServer(QString::fromLatin1(domain), QStringLiteral("127.0.0.1"),
                               m_ssh->server(index++).portText(), SshServerSetup().password, baseline);
        QVERIFY(QDir(m_config.path()).mkpath(QStringLiteral("Quorrin")));
        QFile settings(m_config.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(testsupport::settingsIni(m_store->settings.cipher));
        // Closing flushes the buffered text, so the program finds the whole file at the first run.
        settings.close();
        QVERIFY(settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // The store goes before the servers, the reverse of the order in which they were made, as HOME
    // points into the servers' folder.
    void cleanupTestCase()
    {
        m_store.reset();
        m_ssh.reset();
    }

    void pluginStateTextAndPerfData_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("textEnd");
        QTest::addColumn<QStringList>("perf");  // items the performance data holds, as written
        // Each item is value;warning;critical;minimum;maximum. A plain 90 alerts above the limit,
        // while "10:" alerts below it, as memory gets worse when it falls. The inodes follow from
        // the counts in prometheusSeries(): 1310720 - 965510 = 345210 used, or 26.3 %, shown
        // rounded up as 27 %. Memory is 9524662272 of 16705990656 bytes, or 57.0 %.
        const QStringList well{"'/'=47%;90;95;0;100", "'/ inodes'=27%;90;95;0;100",
                               "'memory_available'=57.0%;10:;5:;0;100"};
        QTest::newRow("well") << "well" << 0 << "RAID clean, backup succeeded (03:00)" << well;
        // 94 lies between the warning at 90 and the critical limit at 95, hence exit status 1. The
        // items of the well server must still be there beside the new one.
        QTest::newRow("a filesystem at 94 %")
            << "full" << 1 << "(03:00), /var 94 % (warning at 90 %)" << (QStringList(well) << "'/var'=94%;90;95;0;100");
        // A failed unit changes the status and the text but has no item of its own in the list,
        // and neither has the pending reboot below.
        QTest::newRow("a failed unit") << "failed" << 1 << "(03:00), 1 failed unit: nginx.service" << well;
        QTest::newRow("a pending reboot")
            << "reboot" << 1 << "(03:00), reboot required by linux-image-6.1.0-18-amd64" << well;
        // The text gives the share as "3 %" and the performance data as "3.0%", so the two are
        // formatted separately.
        QTest::newRow("memory nearly gone") << "nomemory" << 2 << "(03:00), memory available 3 % (critical below 5 %)"
                                            << QStringList{"'memory_available'=3.0%;10:;5:;0;100"};
    }

    void pluginStateTextAndPerfData()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QFETCH(QString, domain);
        QFETCH(int, exitCode);
        QFETCH(QString, textEnd);
        QFETCH(QStringList, perf);
        // Starts at a value no row expects, so an exit status that was never set fails the
        // comparison.
        int status = -1;
        const QString out = QString::fromUtf8(run({QStringLiteral("-H"), domain}, &status));
        QCOMPARE(status, exitCode);
        const QString line = out.section(u'\n', 0, 0);
        QVERIFY2(line.startsWith(QStringLiteral("QUORRIN ")), qPrintable(out));
        // The text is what stands before the first " | ". endsWith() also proves that nothing
        // follows the expected problem, so a second, unexpected one would fail the row.
        QVERIFY2(line.section(QStringLiteral(" | "), 0, 0).endsWith(textEnd), qPrintable(line));
        for (const QString& item : perf)
            QVERIFY2(line.section(QStringLiteral(" | "), 1).contains(item), qPrintable(line));
        // The load's warning is LoadWarnPerCpu times the processors this machine has online.
        QVERIFY2(QRegularExpression(QStringLiteral("'load15'=0\\.59;[0-9]+\\.[0-9];;0( |$)")).match(line).hasMatch(),
                 qPrintable(line));
    }

    // Asks for all five servers in one run, so each sample has to carry the right domain label as
    // well as the right value.
    void prometheusSeries()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        int status = -1;
        const QByteArray exposition = run(
            {QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("prometheus")}, &status);
        // The status is the worst of the five: 0 for well, 1 for full, failed and reboot, 2 for
        // nomemory.
        QCOMPARE(status, 2);  // nomemory is critical
        const QString text = QString::fromUtf8(exposition);
        // The newlines around each sample make it match a whole line, so a value of 1 cannot be
        // found inside 10. Sizes are converted from 1024-byte blocks: 1000000 * 1024 = 1024000000
        // for /var, and 60000 * 1024 = 61440000 available.
        for (
            const char* sample :
            {R"(quorrin_filesystem_size_bytes{domain="full",mountpoint="/var",fstype="xfs",device="/dev/sdb1"} 1024000000)",
             R"(quorrin_filesystem_avail_bytes{domain="full",mountpoint="/var",fstype="xfs",device="/dev/sdb1"} 61440000)",
             R"(quorrin_filesystem_files{domain="well",mountpoint="/",fstype="ext4",device="/dev/sda1"} 1310720)",
             R"(quorrin_filesystem_files_free{domain="well",mountpoint="/",fstype="ext4",device="/dev/sda1"} 965510)",
             R"(quorrin_memory_total_bytes{domain="well"} 16705990656)",
             R"(quorrin_memory_available_bytes{domain="well"} 9524662272)", R"(quorrin_load1{domain="well"} 0.52)",
             R"(quorrin_load5{domain="well"} 0.58)", R"(quorrin_load15{domain="well"} 0.59)",
             R"(quorrin_systemd_unit_failed{domain="failed",unit="nginx.service"} 1)",
             R"(quorrin_reboot_required{domain="reboot"} 1)", R"(quorrin_reboot_required{domain="well"} 0)"})
            QVERIFY2(text.contains(QLatin1Char('\n') + QString::fromLatin1(sample) + QLatin1Char('\n')), sample);
        // The number of processors is that of the machine running the test, so only the series and
        // its label are checked, up to the space before the value.
        QVERIFY(text.contains(QStringLiteral("\nquorrin_cpus{domain=\"well\"} ")));
        // Servers without a failed unit have no such series at all, so one line is expected for
        // the five. quorrin_reboot_required differs: it is written with 0 as well.
        QCOMPARE(text.count(QStringLiteral("\nquorrin_systemd_unit_failed{")), 1);
        // Comes after the test's own comparisons, so these still count where promtool is not
        // installed.
        if (testsupport::promtoolProgram().isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        const QString complaints = testsupport::promtoolComplaints(exposition);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
    }
};

QTEST_MAIN(TestCheckHealth)
#include "tst_checkhealth.moc"
