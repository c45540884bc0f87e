// The judgement of a probe that every program shares: answered or not, the backup verdict, the
// RAID verdict against the baseline, and the baseline write by domain.
#include "check/ProbeJudgement.h"
#include "store/ServerCursor.h"
#include "support/TestStore.h"

#include <QtTest>

using namespace quorrin;
using check::RaidVerdict;

Q_DECLARE_METATYPE(check::RaidVerdict)

namespace {
const QString mirror = QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                                      "      10476544 blocks super 1.2 [2/2] [UU]\n\nunused devices: <none>\n");
}

class ProbeJudgementTest : public QObject {
    Q_OBJECT

private slots:
    void statusCapture();
    void raidVerdict_data();
    void raidVerdict();
    void baselineStoredByDomain();
};

void ProbeJudgementTest::statusCapture()
{
    const check::StatusJudgement silent = check::judgeStatusCapture(std::nullopt);
    QVERIFY(!silent.answered);
    QCOMPARE(silent.backup.verdict, remote::BackupVerdict::NotAvailable);

    const QByteArray captured = QByteArrayLiteral("93784\n1\nbackup failed at 02:00\n") + mirror.toUtf8();
    const check::StatusJudgement answered = check::judgeStatusCapture(captured);
    QVERIFY(answered.answered);
    QCOMPARE(answered.result.UptimeDisplay, QStringLiteral("1d,2h,3m"));
    QCOMPARE(answered.backup.verdict, remote::BackupVerdict::Failed);
    QCOMPARE(answered.result.MdstatText, mirror);
}

void ProbeJudgementTest::raidVerdict_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("baseline");
    QTest::addColumn<RaidVerdict>("verdict");

    QTest::newRow("equal to the baseline") << mirror << mirror << RaidVerdict::Clean;
    QTest::newRow("no baseline") << mirror << QString() << RaidVerdict::Dirty;
    QTest::newRow("empty text, no baseline") << QString() << QString() << RaidVerdict::Dirty;
    QTest::newRow("a final line feed more") << mirror + QLatin1Char('\n') << mirror << RaidVerdict::Dirty;
    QTest::newRow("letter case counts") << mirror.toUpper() << mirror << RaidVerdict::Dirty;
    QTest::newRow("degraded") << QString(mirror).replace(QStringLiteral("[UU]"), QStringLiteral("[U_]")) << mirror
                              << RaidVerdict::Dirty;
}

void ProbeJudgementTest::raidVerdict()
{
    QFETCH(QString, text);
    QFETCH(QString, baseline);
    QFETCH(RaidVerdict, verdict);
    QCOMPARE(check::judgeRaid(text, baseline), verdict);
}

void ProbeJudgementTest::baselineStoredByDomain()
{
    testsupport::TestStore store;
    QVERIFY(store.isValid());
    store.addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    store.addServer(QStringLiteral("beta"), QString(), QString(), QStringLiteral("pw"), QStringLiteral("old"));

    store::ServerCursor cursor(store.storeFile());
    cursor.open();
    QVERIFY(check::storeBaseline(cursor, QStringLiteral("beta"), mirror));
    QCOMPARE(store.record(QStringLiteral("beta")).raidStatus, mirror);
    QCOMPARE(store.record(QStringLiteral("alpha")).raidStatus, QString());

    // A domain no record has: nothing is written, to no other record either.
    QVERIFY(!check::storeBaseline(cursor, QStringLiteral("gamma"), QStringLiteral("x")));
    QCOMPARE(store.record(QStringLiteral("alpha")).raidStatus, QString());
    QCOMPARE(store.record(QStringLiteral("beta")).raidStatus, mirror);
    QCOMPARE(store.count(), 2);
}

QTEST_GUILESS_MAIN(ProbeJudgementTest)
#include "tst_probejudgement.moc"
