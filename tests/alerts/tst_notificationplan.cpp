// Which notifications a batch of changes becomes: one per server and aspect, the start's one
// summary, and critical urgency only for a change to a bad state that the history did not know.

#include "alerts/NotificationPlan.h"

#include <QTest>

using namespace quorrin;
using alerts::State;

namespace {

// No time zone is given, so this is local time, and the expected texts can spell it out as
// 2026-12-21 14:05:09 in whatever zone the test runs.
const QDateTime kTime(QDate(2026, 12, 21), QTime(14, 5, 9));
// Given in UTC, unlike kTime, so an expected text has to pass it through toLocalTime() before
// formatting it.
const QDateTime kSince(QDate(2026, 12, 20), QTime(8, 0, 0), Qt::UTC);

// "domain aspect-state-word [old-state-word] [detail=...]": one change; "-" as the old state is
// the first check since start.
alerts::AlertChange change(const QString& text)
{
    // The split is at single spaces, so neither a domain nor a detail can hold one, and a detail,
    // being the fourth word, needs the third one filled. "db degraded - md0" gives domain db, new
    // state RaidDegraded, an old state left unset and detail md0.
    const QStringList words = text.split(QLatin1Char(' '));
    // A new state word in the rows needs an entry here: value() returns a default-constructed
    // State for a word that it does not find, and reports nothing.
    static const QHash<QString, State> states{
        {QStringLiteral("offline"), State::Offline},       {QStringLiteral("online"), State::Online},
        {QStringLiteral("degraded"), State::RaidDegraded}, {QStringLiteral("matches"), State::RaidMatches},
        {QStringLiteral("differs"), State::RaidDiffers},   {QStringLiteral("failed"), State::BackupFailed},
        {QStringLiteral("rebooted"), State::Rebooted}};
    alerts::AlertChange result;
    result.domain = words[0];
    result.newState = states.value(words[1]);
    result.aspect = alerts::aspectOf(result.newState);
    if (words.size() > 2 && words[2] != QLatin1String("-"))
        result.oldState = states.value(words[2]);
    if (words.size() > 3)
        result.detail = words[3];
    result.time = kTime;
    return result;
}

// "domain aspect state [detail]": what the history held at start.
alerts::KnownStates known(const QStringList& rows)
{
    alerts::KnownStates result;
    for (const QString& row : rows) {
        const QStringList words = row.split(QLatin1Char(' '));
        // These two words are the ones that count as bad. A row whose history holds another bad
        // state has to add its word here, or the history would call that state good.
        const bool bad = words[2] == QLatin1String("degraded") || words[2] == QLatin1String("offline");
        result.insert(alerts::aspectKey(words[0], words[1]), alerts::KnownState{words[2], bad, words.value(3), kSince});
    }
    return result;
}

}  // namespace

class TestNotificationPlan : public QObject {
    Q_OBJECT

private slots:
    void aBatchBecomesNotifications_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QStringList>("held");
        // Each notification as "domain/aspect urgency summary".
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("closesSummary");

        QTest::newRow("servers and aspects apart")
            << QStringList{"a offline online", "b offline online", "a differs matches"} << false << QStringList()
            << QStringList{"a/status 2 a offline", "b/status 2 b offline", "a/raid 2 a RAID differs"} << false;
        QTest::newRow("recovering is normal, a reboot too")
            << QStringList{"a online offline", "a rebooted -"} << false << QStringList()
            << QStringList{"a/status 1 a back online", "a/uptime 1 a rebooted, "} << false;
        // The second change starts from the state that the first one reached. One notification is
        // expected, with the urgency of the last state (1) and both steps in its summary.
        QTest::newRow("two changes of one aspect: where it stands now")
            << QStringList{"a offline online", "a online offline"} << false << QStringList()
            << QStringList{"a/status 1 a offline, a back online"} << false;
        QTest::newRow("from one bad state to another is critical")
            << QStringList{"db differs degraded"} << false << QStringList() << QStringList{"db/raid 2 db RAID differs"}
            << false;
        QTest::newRow("start: a fault the history knew")
            << QStringList{"db degraded - md0"} << true << QStringList{"db raid degraded md0"}
            << QStringList{"/start 1 At start: db RAID degraded"} << false;
        // One new fault is enough to raise the whole summary to 2: db is degraded with detail md0
        // as the history holds it, but web was online there.
        QTest::newRow("start: known and new faults in one summary")
            << QStringList{"db degraded - md0", "web offline -"} << true
            << QStringList{"db raid degraded md0", "web status online"}
            << QStringList{"/start 2 At start: db RAID degraded, web offline"} << false;
        // The state is the history's own, degraded, but the detail is md1 against md0, so the
        // fault counts as new and the urgency is 2 instead of 1.
        QTest::newRow("start: another array than the history's")
            << QStringList{"db degraded - md1"} << true << QStringList{"db raid degraded md0"}
            << QStringList{"/start 2 At start: db RAID degraded"} << false;
        QTest::newRow("start: a fault the history never saw")
            << QStringList{"db degraded - md0"} << true << QStringList()
            << QStringList{"/start 2 At start: db RAID degraded"} << false;
        // An empty batch at start closes the summary, even though the history holds a fault. The
        // next row has the same empty batch later in the run and closes nothing.
        QTest::newRow("start: nothing to tell")
            << QStringList() << true << QStringList{"db raid degraded md0"} << QStringList() << true;
        QTest::newRow("later: nothing") << QStringList() << false << QStringList() << QStringList() << false;
    }

    void aBatchBecomesNotifications()
    {
        QFETCH(QStringList, changes);
        QFETCH(bool, atStart);
        QFETCH(QStringList, held);
        QFETCH(QStringList, shown);
        QFETCH(bool, closesSummary);
        QList<alerts::AlertChange> batch;
        for (const QString& text : changes)
            batch << change(text);
        const alerts::NotificationPlan plan = alerts::planNotifications(batch, atStart, known(held));
        QStringList got;
        // The texts follow the order of plan.shown, so a row fixes the order of the notifications
        // too. The start's summary has an empty domain, which is why its text begins with
        // "/start".
        for (const alerts::PlannedNotification& planned : plan.shown)
            got << QStringLiteral("%1/%2 %3 %4")
                       .arg(planned.key.domain, planned.key.aspect)
                       .arg(planned.notification.urgency)
                       .arg(planned.notification.summary);
        QCOMPARE(got, shown);
        QCOMPARE(plan.closeStartSummary, closesSummary);
    }

    // The start's summary says since when the history knew a fault, and what it held before a new one.
    void theStartsSummarySaysWhatWasKnown()
    {
        const alerts::NotificationPlan plan = alerts::planNotifications(
            {change(QStringLiteral("db degraded - md0")), change(QStringLiteral("web offline -"))}, true,
            known({QStringLiteral("db raid degraded md0"), QStringLiteral("web status online")}));
        // A failure ends the test here, so shown[0] is not read from an empty list.
        QCOMPARE(plan.shown.size(), 1);
        const QStringList lines = plan.shown[0].notification.body.split(QLatin1Char('\n'));
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("db RAID degraded (known since %1), 2026-12-21 14:05:09")
                                  .arg(kSince.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                              QStringLiteral("web offline (was online), 2026-12-21 14:05:09")}));
    }
};

QTEST_GUILESS_MAIN(TestNotificationPlan)
#include "tst_notificationplan.moc"
