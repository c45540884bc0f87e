// A status probe capture from a real server's shell, read and taken apart end to end.

#include "check/ProbeParser.h"
#include "remote/CaptureFile.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ProbeWait.h"
#include "remote/Session.h"
#include "support/SshServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;
using testsupport::SshServerSetup;

// Starts an SSH server with chosen file contents for a test, runs the status probe against it
// through the real client, then hands the captured bytes to ParseProbeOutput and the status and
// time it finds to EvaluateBackup. The expected values thus cover the remote command, the transfer
// and the parser in one pass. Both tests go through probe() and share one session and one
// temporary working directory, which initTestCase must set up before any probe runs. The tests
// skip themselves through a macro where the SSH servers can't be had.
class TestProbeCapture : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lives as long as the test object, so the probes of all rows and of both tests run with the
    // same session.
    remote::Session m_session;

    // Runs one status probe and keeps just the captured bytes of its result. An empty optional
    // means there was no capture, so callers check has_value() before they dereference it.
    std::optional<QByteArray> probe(const testsupport::SshServer& server)
    {
        // The client is a temporary that lasts until the end of this statement, which is long
        // enough because the captured bytes are moved out into the return value first.
        return remote::runProbe(*remote::makeClient(remote::ProgramSettings{}), m_session, remote::Probe::Status,
                                server.credentials(), remote::captureFile(remote::Probe::Status), 0)
            .captured;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The working directory belongs to the whole process, so files written under relative
        // names land in the temporary directory. The validity check comes first because an invalid
        // directory has no usable path, and a failure here keeps the tests from running.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void realCaptureIsTakenApart_data()
    {
        QTest::addColumn<QByteArray>("uptime");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("success");
        QTest::addColumn<QString>("uptimeDisplay");
        QTest::addColumn<QString>("backupStatus");
        QTest::addColumn<QString>("backupTime");
        QTest::addColumn<int>("verdict");
        // 1234567 s is 14 days (1209600), 6 hours (21600) and 56 minutes (3360), with 7 s dropped.
        QTest::newRow("healthy") << QByteArray("1234567.89") << QByteArray("0\n") << QByteArray("2026-12-22 03:00\n")
                                 << "14d,6h,56m"
                                 << "0"
                                 << "2026-12-22 03:00\n"
                                 << int(check::BackupVerdict::Succeeded);
        QTest::newRow("failed backup") << QByteArray("3600.00") << QByteArray("2\n") << QByteArray("\n04:15\n")
                                       << "1h,0m"
                                       << "2"
                                       << "\n04:15\n"
                                       << int(check::BackupVerdict::Failed);
        // "never" has no leading number, so the time is replaced by "Time Unknown" while the
        // status 0 still counts as a success.
        QTest::newRow("no usable time") << QByteArray("45.5") << QByteArray("0\n") << QByteArray("never\n") << "0m"
                                        << "0"
                                        << "Time Unknown" << int(check::BackupVerdict::Succeeded);
        // This uptime has no fraction, so the cut at the dot must leave "7200" whole. The word
        // "ok" is still returned as the status text, and it is the verdict that turns it into
        // NotAvailable.
        QTest::newRow("report without status")
            << QByteArray("7200") << QByteArray("ok\n") << QByteArray("done\n") << "2h,0m"
            << "ok"
            << "Time Unknown" << int(check::BackupVerdict::NotAvailable);
    }

    void realCaptureIsTakenApart()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QFETCH(QByteArray, uptime);
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, success);
        QFETCH(QString, uptimeDisplay);
        QFETCH(QString, backupStatus);
        QFETCH(QString, backupTime);
        QFETCH(int, verdict);

        testsupport::SshServers servers;
        SshServerSetup setup;
        setup.uptime = uptime;
        setup.backupReport = report;
        setup.backupSuccess = success;
        QVERIFY2(servers.start(setup) >= 0, qPrintable(servers.errorString()));

        const std::optional<QByteArray> captured = probe(servers.server(0));
        QVERIFY(captured.has_value());
        const check::ProbeResult result = check::ParseProbeOutput(QString::fromUtf8(*captured));
        // The probe delivers whole seconds: "45.5" on the server arrives as "45". section()
        // returns the full text when there is no dot.
        QCOMPARE(result.UptimeText, QString::fromLatin1(uptime).section(QLatin1Char('.'), 0, 0));
        QCOMPARE(result.UptimeDisplay, uptimeDisplay);
        QCOMPARE(result.BackupStatus, backupStatus);
        QCOMPARE(result.BackupTime, backupTime);
        // The setup leaves the RAID text alone, so the server's default must come back unchanged,
        // which also shows that the backup files did not move the cut.
        QCOMPARE(result.MdstatText, QString::fromLatin1(testsupport::kDefaultMdstat));
        const check::BackupEvaluation backup = check::EvaluateBackup(result.BackupStatus, result.BackupTime);
        QCOMPARE(int(backup.verdict), verdict);
        // The capture file must be gone once the probe has returned its contents.
        QVERIFY(!QFile::exists(remote::captureFile(remote::Probe::Status)));
    }

    void aServerWritingCarriageReturnsIsCutAtTheFirst()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        testsupport::SshServers servers;
        SshServerSetup setup;
        setup.crlfLines = true;
        setup.backupReport = QByteArray("0\n");
        QVERIFY2(servers.start(setup) >= 0, qPrintable(servers.errorString()));
        const std::optional<QByteArray> captured = probe(servers.server(0));
        QVERIFY(captured.has_value());
        // The uptime line and the status line, up to the report's first carriage return.
        QCOMPARE(*captured, QByteArray("93784\n0"));
        // The shortened capture must still parse: 93784 s is 1 day, 2 hours and 3 minutes with 4 s
        // dropped, the status needs no line feed after it, and without a capital P the RAID text
        // is empty.
        const check::ProbeResult result = check::ParseProbeOutput(QString::fromUtf8(*captured));
        QCOMPARE(result.UptimeDisplay, QStringLiteral("1d,2h,3m"));
        QCOMPARE(result.BackupStatus, QStringLiteral("0"));
        QCOMPARE(result.MdstatText, QString());
    }
};

QTEST_MAIN(TestProbeCapture)
#include "tst_probecapture.moc"
