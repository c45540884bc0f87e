// Acknowledging a known fault: which changes of an aspect end an acknowledgement and which do
// not, what the alerts are then told, and the acknowledgements in the history file across a
// restart, or for the run alone (said once) without a usable file.

#include "alerts/Acknowledgements.h"
#include "alerts/Observations.h"
#include "check/ProbeJudgement.h"
#include "history/AcknowledgementTable.h"
#include "support/HistoryFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace quorrin;
using alerts::Aspect;
using alerts::State;

namespace {

const QDateTime kTime(QDate(2026, 12, 21), QTime(14, 5, 9));

const QByteArray kBaseline = "Personalities : [raid1]\n"
                             "md0 : active raid1 sdb1[1] sda1[0]\n"
                             "      1046528 blocks super 1.2 [2/2] [UU]\n"
                             "md1 : active raid1 sdb2[1] sda2[0]\n"
                             "      7808000 blocks super 1.2 [2/2] [UU]\n"
                             "\n"
                             "unused devices: <none>\n";

// The mirrors with md0 rebuilding onto a new disk at a given progress, and md1 healthy or with a
// failed disk.
QByteArray mdstat(const char* progress, bool md1Failed = false)
{
    return QByteArray("Personalities : [raid1]\n"
                      "md0 : active raid1 sdc1[2] sda1[0]\n"
                      "      1046528 blocks super 1.2 [2/1] [U_]\n"
                      "      [=>...................]  recovery = ")
        + progress + "% (82935/1046528) finish=17.1min speed=86738K/sec\n"
        + (md1Failed ? "md1 : active raid1 sdb2[1](F) sda2[0]\n      7808000 blocks super 1.2 [2/1] [U_]\n"
                     : "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n")
        + "\nunused devices: <none>\n";
}

// What a RAID re-read of this text sees, judged as the monitor judges it.
alerts::ServerObservation raidSeen(const QByteArray& text, const QDateTime& time = kTime)
{
    return alerts::raidProbeObservation(QStringLiteral("db2"), check::judgeRaidStatus(text, kBaseline), time);
}

alerts::ServerObservation seen(Aspect aspect, const alerts::AspectObservation& observation,
                               const QDateTime& time = kTime)
{
    alerts::ServerObservation result{QStringLiteral("db2"), time, std::nullopt, std::nullopt, std::nullopt};
    switch (aspect) {
    case Aspect::Status: result.status = observation; break;
    case Aspect::Raid: result.raid = observation; break;
    case Aspect::Backup: result.backup = observation; break;
    case Aspect::Health: result.health = observation; break;
    case Aspect::Uptime: break;
    }
    return result;
}

// The one fault of an aspect that can be acknowledged now.
std::optional<alerts::KnownFault> faultOf(const alerts::Acknowledgements& acknowledgements, Aspect aspect)
{
    for (const alerts::KnownFault& fault : acknowledgements.faults(QStringLiteral("db2")))
        if (fault.aspect == aspect)
            return fault;
    return std::nullopt;
}

alerts::Acknowledgements::Options inFile(const QString& file)
{
    alerts::Acknowledgements::Options options;
    options.file = file;
    return options;
}

alerts::AlertChange changeOf(Aspect aspect, State state)
{
    alerts::AlertChange change;
    change.domain = QStringLiteral("db2");
    change.aspect = aspect;
    change.newState = state;
    return change;
}

}  // namespace

Q_DECLARE_METATYPE(alerts::ServerObservation)

class TestAcknowledgements : public QObject {
    Q_OBJECT

private slots:
    // An acknowledged fault, then a second observation: the same fault (the acknowledgement
    // holds, and holdsBack holds its changes back from the alerts) or another state (it ends,
    // the grid is told, and holdsBack no longer holds anything back).
    void endsOnAChangeOfItsState_data()
    {
        QTest::addColumn<alerts::ServerObservation>("first");
        QTest::addColumn<alerts::ServerObservation>("then");
        QTest::addColumn<bool>("ends");
        QTest::newRow("RAID: the rebuild goes on") << raidSeen(mdstat(" 8.5")) << raidSeen(mdstat("61.2")) << false;
        QTest::newRow("RAID: another array degraded")
            << raidSeen(mdstat(" 8.5")) << raidSeen(mdstat("61.2", true)) << true;
        QTest::newRow("RAID: rebuilt") << raidSeen(mdstat(" 8.5")) << raidSeen(kBaseline) << true;
        const alerts::AspectObservation refused{State::Offline, QStringLiteral("connection refused")};
        QTest::newRow("status: offline for another reason")
            << seen(Aspect::Status, refused) << seen(Aspect::Status, {State::Offline, QStringLiteral("timed out")})
            << false;
        QTest::newRow("status: back online")
            << seen(Aspect::Status, refused) << seen(Aspect::Status, {State::Online, QString()}) << true;
        const alerts::AspectObservation var91{State::HealthWarning, QStringLiteral("/var 91 %"),
                                              QStringLiteral("disk /var warning")};
        QTest::newRow("health: the same finding, another value")
            << seen(Aspect::Health, var91)
            << seen(Aspect::Health, {State::HealthWarning, QStringLiteral("/var 92 %"), var91.detail}) << false;
        QTest::newRow("health: another finding")
            << seen(Aspect::Health, var91)
            << seen(Aspect::Health,
                    {State::HealthWarning, QStringLiteral("/var 92 %"),
                     QStringLiteral("disk /var warning, units nginx.service warning")})
            << true;
        QTest::newRow("health: critical now")
            << seen(Aspect::Health, var91)
            << seen(Aspect::Health,
                    {State::HealthCritical, QStringLiteral("/var 97 %"), QStringLiteral("disk /var critical")})
            << true;
        QTest::newRow("backup: succeeded again")
            << seen(Aspect::Backup, {State::BackupFailed, QStringLiteral("failed")})
            << seen(Aspect::Backup, {State::BackupSucceeded, QStringLiteral("succeeded")}) << true;
    }
    void endsOnAChangeOfItsState()
    {
        QFETCH(alerts::ServerObservation, first);
        QFETCH(alerts::ServerObservation, then);
        QFETCH(bool, ends);
        QStringList told;
        alerts::Acknowledgements acknowledgements({QString(), 90, {}, [&](const QString& domain) { told << domain; }});
        acknowledgements.observe(first);
        const QList<alerts::KnownFault> faults = acknowledgements.faults(QStringLiteral("db2"));
        QCOMPARE(faults.size(), 1);
        const Aspect aspect = faults[0].aspect;
        QVERIFY(acknowledgements.acknowledge(QStringLiteral("db2"), faults[0], QStringLiteral("  known  ")));
        QCOMPARE(acknowledgements.comment(QStringLiteral("db2"), aspect),
                 std::optional<QString>(QStringLiteral("known")));
        QVERIFY(acknowledgements.faults(QStringLiteral("db2")).isEmpty());
        QCOMPARE(told, QStringList{QStringLiteral("db2")});
        // Once acknowledged, not again.
        QVERIFY(!acknowledgements.acknowledge(QStringLiteral("db2"), faults[0], QString()));

        then.time = kTime.addSecs(300);
        acknowledgements.observe(then);
        QCOMPARE(acknowledgements.comment(QStringLiteral("db2"), aspect).has_value(), !ends);
        QCOMPARE(acknowledgements.holdsBack(changeOf(aspect, faults[0].state)), !ends);
        QCOMPARE(told.size(), ends ? 2 : 1);
        const QList<history::Acknowledgement> all = acknowledgements.all();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].ended, ends ? then.time : QDateTime());
        if (ends)
            QVERIFY2(all[0].endReason.startsWith(QStringLiteral("the state changed to ")),
                     qPrintable(all[0].endReason));
        // Another aspect, and another server, were never held back.
        QVERIFY(!acknowledgements.holdsBack(
            changeOf(aspect == Aspect::Status ? Aspect::Raid : Aspect::Status, State::Offline)));
        alerts::AlertChange other = changeOf(aspect, faults[0].state);
        other.domain = QStringLiteral("web1");
        QVERIFY(!acknowledgements.holdsBack(other));
    }

    // Only a bad state is a fault to acknowledge, and only as the caller saw it: a probe that
    // saw it change while the dialog was open makes the acknowledgement fail.
    void onlyTheFaultAsSeenIsAcknowledged()
    {
        alerts::Acknowledgements acknowledgements({});
        acknowledgements.observe(seen(Aspect::Raid, {State::NoBaseline, QStringLiteral("no baseline")}));
        acknowledgements.observe(seen(Aspect::Backup, {State::BackupSucceeded, QStringLiteral("succeeded")}));
        QVERIFY(acknowledgements.faults(QStringLiteral("db2")).isEmpty());

        acknowledgements.observe(raidSeen(mdstat(" 8.5")));
        acknowledgements.observe(seen(Aspect::Status, {State::Offline, QStringLiteral("refused")}));
        const QList<alerts::KnownFault> faults = acknowledgements.faults(QStringLiteral("db2"));
        QCOMPARE(faults.size(), 2);
        QCOMPARE(faults[0].aspect, Aspect::Status);  // in the grid's order
        QCOMPARE(faults[1].aspect, Aspect::Raid);
        QCOMPARE(faults[1].fingerprint, QStringLiteral("degraded: md0 rebuilding"));
        acknowledgements.observe(raidSeen(mdstat("9.0", true)));
        QVERIFY(!acknowledgements.acknowledge(QStringLiteral("db2"), faults[1], QString()));
        QVERIFY(!acknowledgements.comment(QStringLiteral("db2"), Aspect::Raid));
    }

    // A server no longer stored ends its acknowledgements; seen again, it starts anew.
    void aServerNoLongerStoredEndsItsAcknowledgements()
    {
        alerts::Acknowledgements acknowledgements({});
        acknowledgements.observe(raidSeen(mdstat(" 8.5")));
        QVERIFY(acknowledgements.acknowledge(QStringLiteral("db2"), *faultOf(acknowledgements, Aspect::Raid), {}));
        acknowledgements.forgetAllBut({QStringLiteral("web1")}, kTime.addSecs(60));
        QVERIFY(!acknowledgements.comment(QStringLiteral("db2"), Aspect::Raid));
        QCOMPARE(acknowledgements.all().value(0).endReason, QStringLiteral("the server is no longer stored"));
        QVERIFY(acknowledgements.faults(QStringLiteral("db2")).isEmpty());
    }

    // In the history file an acknowledgement outlives the program: the next run holds back the
    // same fault, its first observation matching, and a change after the restart ends it in the
    // file too. The table is the file's own beside the history's.
    void anAcknowledgementSurvivesARestart()
    {
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath(QStringLiteral("history/history.sqlite"));
        const QDateTime made = QDateTime::currentDateTime().addSecs(-600);
        {
            alerts::Acknowledgements first(inFile(file));
            QVERIFY(first.kept());
            QCOMPARE(first.memoryNoticeOnce(), QString());
            first.observe(raidSeen(mdstat(" 8.5"), made));
            QVERIFY(first.acknowledge(QStringLiteral("db2"), *faultOf(first, Aspect::Raid),
                                      QStringLiteral("new disk ordered, 'ticket' 42"), made));
        }
        QCOMPARE(testsupport::sqliteRows(file,
                                         "SELECT domain, aspect, state, fingerprint, comment, ended IS NULL "
                                         "FROM acknowledgement"),
                 QStringList{QStringLiteral("db2|raid|degraded|degraded: md0 rebuilding|new disk ordered, 'ticket' "
                                            "42|1")});

        alerts::Acknowledgements second(inFile(file));
        QCOMPARE(second.comment(QStringLiteral("db2"), Aspect::Raid),
                 std::optional<QString>(QStringLiteral("new disk ordered, 'ticket' 42")));
        QVERIFY(second.holdsBack(changeOf(Aspect::Raid, State::RaidDegraded)));
        second.observe(raidSeen(mdstat("70.0")));
        QVERIFY(second.holdsBack(changeOf(Aspect::Raid, State::RaidDegraded)));
        QCOMPARE(second.all().size(), 1);
        QCOMPARE(second.all()[0].time, made);

        const QDateTime changed = QDateTime::currentDateTime();
        second.observe(raidSeen(mdstat("71.0", true), changed));
        QVERIFY(!second.holdsBack(changeOf(Aspect::Raid, State::RaidDegraded)));
        QCOMPARE(
            testsupport::sqliteRows(file, "SELECT ended, end_reason FROM acknowledgement"),
            QStringList{QString::number(changed.toMSecsSinceEpoch())
                        + QStringLiteral("|the state changed to degraded: md0 rebuilding, recovery 71.0 %, about 17 "
                                         "min left; md1 degraded, sdb2 failed")});
        // The history's own tables are untouched by it, and still there.
        QCOMPARE(testsupport::sqliteRows(file, "SELECT count(*) FROM change"), QStringList{QStringLiteral("0")});

        // The ended one is listed once more after another restart, with its end.
        alerts::Acknowledgements third(inFile(file));
        QVERIFY(!third.comment(QStringLiteral("db2"), Aspect::Raid));
        const QList<history::Change> entries = history::acknowledgementEntries(third.all());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].oldState + QLatin1Char('>') + entries[0].newState, QStringLiteral("degraded>acknowledged"));
        QCOMPARE(entries[0].reason, QStringLiteral("acknowledged: new disk ordered, 'ticket' 42"));
        QCOMPARE(entries[1].oldState + QLatin1Char('>') + entries[1].newState, QStringLiteral("acknowledged>ended"));
        QCOMPARE(entries[1].time, changed);
    }

    // Without a usable history file the acknowledgements hold for the run, and the notice that
    // says so, with why, comes once.
    void withoutAFileTheyHoldForTheRunAndThatIsSaidOnce_data()
    {
        QTest::addColumn<bool>("unusable");
        QTest::addColumn<QString>("why");
        QTest::newRow("no history file") << false << "No history file is kept.";
        QTest::newRow("a folder that others can write") << true << "is one that others can write";
    }
    void withoutAFileTheyHoldForTheRunAndThatIsSaidOnce()
    {
        QFETCH(bool, unusable);
        QFETCH(QString, why);
        QTemporaryDir folder;
        QString file;
        if (unusable) {
            const QString open = QDir(folder.path()).filePath(QStringLiteral("open"));
            QVERIFY(QDir().mkpath(open));
            QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
            file = QDir(open).filePath(QStringLiteral("history.sqlite"));
        }
        alerts::Acknowledgements acknowledgements(inFile(file));
        QVERIFY(!acknowledgements.kept());
        const QString notice = acknowledgements.memoryNoticeOnce();
        QVERIFY2(notice.contains(why), qPrintable(notice));
        QVERIFY2(notice.endsWith(QStringLiteral(" Acknowledgements hold only until the monitor ends.")),
                 qPrintable(notice));
        QCOMPARE(acknowledgements.memoryNoticeOnce(), QString());
        // They hold all the same.
        acknowledgements.observe(raidSeen(mdstat(" 8.5")));
        QVERIFY(acknowledgements.acknowledge(QStringLiteral("db2"), *faultOf(acknowledgements, Aspect::Raid), {}));
        QVERIFY(acknowledgements.holdsBack(changeOf(Aspect::Raid, State::RaidDegraded)));
        QVERIFY(!QFile::exists(file) || file.isEmpty());
    }
};

QTEST_MAIN(TestAcknowledgements)
#include "tst_acknowledgements.moc"
