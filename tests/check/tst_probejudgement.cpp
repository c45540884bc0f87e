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
    void raidBytesAreCutWhereTheTextIs_data();
    void raidBytesAreCutWhereTheTextIs();
    void raidVerdictOnBytes_data();
    void raidVerdictOnBytes();
    void baselineBytesAreStoredAsTheyCame();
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

void ProbeJudgementTest::raidBytesAreCutWhereTheTextIs_data()
{
    QTest::addColumn<QByteArray>("captured");
    QTest::addColumn<QByteArray>("mdstat");

    QTest::newRow("plain") << QByteArray("93784\n0\n03:00\n") + mirror.toUtf8() << mirror.toUtf8();
    QTest::newRow("bytes that are not UTF-8 before and in it")
        << QByteArray("1\n0\n\xff\xfe time\nPersonalities \xe9\x80 [raid1]\n")
        << QByteArray("Personalities \xe9\x80 [raid1]\n");
    QTest::newRow("a P in the backup text moves the cut")
        << QByteArray("300\n0\nPartial \xff\nPersonalities\n") << QByteArray("Partial \xff\nPersonalities\n");
    QTest::newRow("no P") << QByteArray("12\n0\n\xff\n") << QByteArray();
    QTest::newRow("no line feed") << QByteArray("12P\xff") << QByteArray("P\xff");
}

void ProbeJudgementTest::raidBytesAreCutWhereTheTextIs()
{
    QFETCH(QByteArray, captured);
    QFETCH(QByteArray, mdstat);
    const check::StatusJudgement judgement = check::judgeStatusCapture(captured);
    QCOMPARE(judgement.mdstatBytes, mdstat);
    QCOMPARE(check::mdstatBytes(captured), mdstat);
    // The text shown is the same part of the capture.
    QCOMPARE(judgement.result.MdstatText, QString::fromUtf8(mdstat));
}

void ProbeJudgementTest::raidVerdictOnBytes_data()
{
    QTest::addColumn<QByteArray>("mdstat");
    QTest::addColumn<QByteArray>("baseline");
    QTest::addColumn<RaidVerdict>("verdict");

    QTest::newRow("equal") << mirror.toUtf8() << mirror.toUtf8() << RaidVerdict::Clean;
    QTest::newRow("the same byte that is not UTF-8")
        << QByteArray("md0 \xff\n") << QByteArray("md0 \xff\n") << RaidVerdict::Clean;
    // Both would read as U+FFFD as text.
    QTest::newRow("another byte that is not UTF-8")
        << QByteArray("md0 \xff\n") << QByteArray("md0 \xfe\n") << RaidVerdict::Dirty;
    QTest::newRow("a byte against its replacement character")
        << QByteArray("md0 \xff\n") << QByteArray("md0 \xef\xbf\xbd\n") << RaidVerdict::Dirty;
    QTest::newRow("no baseline") << mirror.toUtf8() << QByteArray() << RaidVerdict::Dirty;
}

void ProbeJudgementTest::raidVerdictOnBytes()
{
    QFETCH(QByteArray, mdstat);
    QFETCH(QByteArray, baseline);
    QFETCH(RaidVerdict, verdict);
    QCOMPARE(check::judgeRaid(mdstat, baseline), verdict);
}

void ProbeJudgementTest::baselineBytesAreStoredAsTheyCame()
{
    testsupport::TestStore store;
    QVERIFY(store.isValid());
    // One baseline written as text before (as every earlier version wrote it), one to come.
    store.addServer(QStringLiteral("earlier"), QString(), QString(), QStringLiteral("pw"), mirror);
    store.addServer(QStringLiteral("new"), QString(), QString(), QStringLiteral("pw"));
    const QByteArray odd("Personalities : [raid1]\nmd0 \xff\xfe\x80\n");

    store::ServerCursor cursor(store.storeFile());
    cursor.open();
    QVERIFY(check::storeBaseline(cursor, QStringLiteral("new"), odd));

    store::ServerCursor reader(store.storeFile());
    reader.open();
    QVERIFY(reader.FindFirst(QStringLiteral("new")));
    QCOMPARE(reader.bytes(store::Field::RAID_Status), odd);
    QCOMPARE(reader.record().raidStatusBytes, odd);
    QCOMPARE(check::judgeRaid(odd, reader.bytes(store::Field::RAID_Status)), RaidVerdict::Clean);
    QCOMPARE(check::judgeRaid(QByteArray(odd).replace('\xfe', '\xfd'), reader.bytes(store::Field::RAID_Status)),
             RaidVerdict::Dirty);
    // A baseline stored as text compares equal to the same status as bytes.
    QVERIFY(reader.FindFirst(QStringLiteral("earlier")));
    QCOMPARE(check::judgeRaid(mirror.toUtf8(), reader.bytes(store::Field::RAID_Status)), RaidVerdict::Clean);
}

QTEST_GUILESS_MAIN(ProbeJudgementTest)
#include "tst_probejudgement.moc"
