// The plugin's run over stored servers, on the scripted probe starter: the reports in store order
// whatever the order of the ends, no more probes at once than asked, the captures in one private
// folder that goes with the run, a stored password that cannot be read (no probe), a capture
// folder or file that cannot be made (UNKNOWN, never offline), and a stop that ends every probe.

#include "check/CheckRun.h"
#include "store/Cipher.h"
#include "support/FakeProbeStarter.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorrin;
using check::CheckRun;
using check::PluginState;
using check::ServerReport;
using remote::ProbeOutcome;
using testsupport::FakeProbeStarter;
using testsupport::FakeScript;

namespace {

const QByteArray kMirror = QByteArray(testsupport::kDefaultMdstat);

// What ServerPassword holds when it deciphers to `plain` under the settings.
QByteArray storedAs(const QByteArray& plain, const store::CipherSettings& cipher)
{
    return store::CryptText(plain, *store::KeySlice(plain.size(), cipher));
}

store::ServerRecord record(const QString& domain, const QByteArray& password, const QByteArray& baseline = kMirror)
{
    store::ServerRecord server;
    server.domain = domain;
    server.serverHost = domain + QStringLiteral(".example");
    server.sshPort = QStringLiteral("22");
    server.serverPassword = password;
    server.raidStatusBytes = baseline;
    server.raidStatus = QString::fromLatin1(baseline);
    return server;
}

// A temporary folder of the test's own as TMPDIR while it lives: the run's capture folder lies in
// it.
class PrivateTmp {
public:
    PrivateTmp() : m_saved(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(m_dir.path())); }
    ~PrivateTmp() { qputenv("TMPDIR", m_saved); }
    PrivateTmp(const PrivateTmp&) = delete;
    PrivateTmp& operator=(const PrivateTmp&) = delete;

    QString path() const { return m_dir.path(); }
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

QStringList domainsOf(const QList<ServerReport>& reports)
{
    QStringList domains;
    for (const ServerReport& report : reports)
        domains.append(report.domain);
    return domains;
}

}  // namespace

class CheckRunTest : public QObject {
    Q_OBJECT

    store::CipherSettings m_cipher = testsupport::randomCipherSettings();

    QByteArray password() const { return storedAs("Some-Password-1", m_cipher); }

    // Runs to its end; false when it did not finish in time.
    static bool runToEnd(CheckRun& run)
    {
        QSignalSpy finished(&run, &CheckRun::finished);
        return finished.wait(10000) && run.isFinished() && finished.count() == 1;
    }

private slots:
    // Eight servers whose probes end in the reverse order of their starts: the reports keep the
    // store's order, each judged as its own probe ended, and never more probes run than asked.
    void reportsInStoreOrder_data()
    {
        QTest::addColumn<int>("concurrency");
        QTest::newRow("one after the other") << 1;
        QTest::newRow("four at once") << 4;
        QTest::newRow("more at once than servers") << 64;
    }

    void reportsInStoreOrder()
    {
        QFETCH(int, concurrency);
        PrivateTmp tmp;
        FakeProbeStarter starter;
        QList<store::ServerRecord> records;
        QStringList domains;
        for (int i = 0; i < 8; ++i) {
            const QString domain = QStringLiteral("s%1").arg(i);
            domains << domain;
            records << record(domain, password());
            const int delayMs = 5 * (8 - i);
            if (i == 3)
                starter.script(
                    domain + QStringLiteral(".example"),
                    FakeScript::ending(ProbeOutcome::Refused, QStringLiteral("Connection refused"), delayMs));
            else
                starter.script(domain + QStringLiteral(".example"),
                               FakeScript::answer(testsupport::statusAnswer(), delayMs));
        }
        QStringList captureFolders;
        starter.onStart = [&](const remote::ProbeRequest& request) {
            captureFolders << QFileInfo(request.captureFile).absolutePath();
            QCOMPARE(request.timeLimitSeconds, 7);
            QCOMPARE(request.probe, remote::Probe::Status);
            QCOMPARE(request.credentials.password, QStringLiteral("Some-Password-1"));
        };

        CheckRun run(starter);
        run.start(records, m_cipher, 7, concurrency);
        QVERIFY(!run.isFinished());
        QVERIFY(runToEnd(run));

        QCOMPARE(domainsOf(run.reports()), domains);
        QCOMPARE(starter.mostAtOnce(), std::min(concurrency, 8));
        for (int i = 0; i < 8; ++i) {
            const ServerReport& report = run.reports()[i];
            QCOMPARE(report.state, i == 3 ? PluginState::Critical : PluginState::Ok);
            QVERIFY2(report.text.startsWith(domains[i]
                                            + (i == 3 ? QStringLiteral(" offline: ")
                                                      : QStringLiteral(" online, up 1d,2h,3m, RAID clean"))),
                     qPrintable(report.text));
            QVERIFY(report.probed);
        }
        // One private folder in the temporary folder, gone with the run's end.
        QCOMPARE(captureFolders.size(), 8);
        QCOMPARE(captureFolders.count(captureFolders.first()), 8);
        QCOMPARE(QFileInfo(captureFolders.first()).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
        QCOMPARE(tmp.entries(), QStringList());
    }

    // A stored password that cannot be read is UNKNOWN with the one wording every program uses,
    // and no probe is started for it; any other password, and none (a key login), reaches a probe.
    void passwordBeforeProbe_data()
    {
        QTest::addColumn<bool>("raw");  // `stored` is the field's bytes, else the deciphered text
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("readable");  // a probe is begun

        QTest::newRow("no password stored: key login") << true << QByteArray() << true;
        QTest::newRow("78 codes stored") << true << QByteArray(78, 'x') << false;
        QTest::newRow("deciphers to a line feed") << false << QByteArray("pass\nword") << false;
        QTest::newRow("deciphers to a carriage return") << false << QByteArray("#pass\r") << false;
        QTest::newRow("deciphers to a NUL character") << false << QByteArray("pass\0word", 9) << false;
        QTest::newRow("plain password") << false << QByteArray("Some-Password-1") << true;
        QTest::newRow("short form of 77 characters") << false << QByteArray("#") + QByteArray(76, 'w') << true;
    }

    void passwordBeforeProbe()
    {
        QFETCH(bool, raw);
        QFETCH(QByteArray, stored);
        QFETCH(bool, readable);
        PrivateTmp tmp;
        FakeProbeStarter starter;
        starter.script(QStringLiteral("alpha.example"), FakeScript::answer(testsupport::statusAnswer()));
        starter.script(QStringLiteral("beta.example"), FakeScript::answer(testsupport::statusAnswer()));

        CheckRun run(starter);
        run.start({record(QStringLiteral("alpha"), raw ? stored : storedAs(stored, m_cipher), QByteArray()),
                   record(QStringLiteral("beta"), password())},
                  m_cipher, 5, 2);
        QVERIFY(runToEnd(run));

        QCOMPARE(domainsOf(run.reports()), (QStringList{"alpha", "beta"}));
        const ServerReport& alpha = run.reports()[0];
        const QString unreadable = QStringLiteral(
            "alpha: the stored password cannot be read: enter it again in Server Maintenance");
        const QStringList probed = readable ? QStringList{"alpha.example", "beta.example"}
                                            : QStringList{"beta.example"};
        QCOMPARE(starter.startedHosts(), probed);
        if (readable) {
            QCOMPARE(alpha.state, PluginState::Warning);  // answered, no baseline
        } else {
            QCOMPARE(alpha.state, PluginState::Unknown);
            QCOMPARE(alpha.text, unreadable);
            QVERIFY(!alpha.probed);
            QCOMPARE(alpha.raidBaselineAccepted, std::optional<bool>(false));
        }
        QCOMPARE(run.reports()[1].state, PluginState::Ok);
    }

    // Without a temporary folder for the captures no probe can run here: every server that would
    // be probed is UNKNOWN, naming the folder, never offline; a server without readable password
    // keeps its own cause.
    void noFolderForTheCaptures()
    {
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/nonexistent/quorrin-test-tmp");
        FakeProbeStarter starter;
        CheckRun run(starter);
        run.start({record(QStringLiteral("a"), password()), record(QStringLiteral("b"), QByteArray(78, 'x')),
                   record(QStringLiteral("c"), password())},
                  m_cipher, 5, 4);
        const bool ended = runToEnd(run);
        qputenv("TMPDIR", saved);
        QVERIFY(ended);

        QCOMPARE(starter.requests().size(), 0);
        QCOMPARE(domainsOf(run.reports()), (QStringList{"a", "b", "c"}));
        for (int i : {0, 2}) {
            const ServerReport& report = run.reports()[i];
            QCOMPARE(report.state, PluginState::Unknown);
            QVERIFY2(report.text.contains(QStringLiteral("/nonexistent/quorrin-test-tmp")), qPrintable(report.text));
            QVERIFY(!report.probed);
            QCOMPARE(report.raidBaselineAccepted, std::optional<bool>(true));
        }
        QVERIFY2(run.reports()[1].text.contains(QStringLiteral("cannot be read")), qPrintable(run.reports()[1].text));
    }

    // A capture that cannot be made stops further probes: this machine cannot make them now. The
    // servers probed before are judged; that one and the rest are UNKNOWN with its cause.
    void captureThatCannotBeMade()
    {
        PrivateTmp tmp;
        FakeProbeStarter starter;
        QList<store::ServerRecord> records;
        for (const char* domain : {"a", "b", "c", "d"}) {
            records << record(QString::fromLatin1(domain), password());
            starter.script(QString::fromLatin1(domain) + QStringLiteral(".example"),
                           FakeScript::answer(testsupport::statusAnswer(), 5));
        }
        // The second capture's name is taken by something that is no capture of ours.
        starter.onStart = [](const remote::ProbeRequest& request) {
            if (request.credentials.host == QLatin1String("a.example")) {
                const QString second = QFileInfo(request.captureFile).dir().filePath(QStringLiteral("~mirl-1.tmp"));
                QVERIFY(QDir().mkdir(second));
            }
        };
        CheckRun run(starter);
        run.start(records, m_cipher, 5, 1);
        QVERIFY(runToEnd(run));

        QCOMPARE(starter.startedHosts(), (QStringList{"a.example", "b.example"}));
        QCOMPARE(domainsOf(run.reports()), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(run.reports()[0].state, PluginState::Ok);
        const QString cause = run.reports()[1].text;
        QVERIFY2(cause.startsWith(QStringLiteral("b: ")) && cause.contains(QStringLiteral("~mirl-1.tmp")),
                 qPrintable(cause));
        for (int i : {1, 2, 3}) {
            QCOMPARE(run.reports()[i].state, PluginState::Unknown);
            QCOMPARE(run.reports()[i].text.mid(3), cause.mid(3));
        }
    }

    // A stop (the program's signal) ends every probe that runs at once, removes the captures and
    // their folder, and no end is told.
    void stopEndsEveryProbe()
    {
        PrivateTmp tmp;
        FakeProbeStarter starter;
        QList<store::ServerRecord> records;
        for (int i = 0; i < 6; ++i) {
            records << record(QStringLiteral("h%1").arg(i), password());
            starter.script(QStringLiteral("h%1.example").arg(i), FakeScript::hanging("1234\n"));
        }
        CheckRun run(starter);
        QSignalSpy finished(&run, &CheckRun::finished);
        run.start(records, m_cipher, 60, 4);
        QTRY_COMPARE(starter.running(), 4);
        QCOMPARE(tmp.entries().size(), 1);  // the run's capture folder

        run.stop();
        QCOMPARE(starter.alive(), 0);
        QCOMPARE(starter.running(), 0);
        QCOMPARE(tmp.entries(), QStringList());
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(starter.requests().size(), 4);
    }

    // Nothing to probe: finished() still follows from the event loop.
    void nothingToProbe()
    {
        PrivateTmp tmp;
        FakeProbeStarter starter;
        CheckRun run(starter);
        QSignalSpy finished(&run, &CheckRun::finished);
        run.start({}, m_cipher, 5, 4);
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(1000));
        QCOMPARE(run.reports().size(), 0);
        QCOMPARE(tmp.entries(), QStringList());
    }
};

QTEST_GUILESS_MAIN(CheckRunTest)
#include "tst_checkrun.moc"
