// The memory of each server's states and the changes that are alerts; what one notification of
// a batch of changes says.

#include "alerts/AlertTracker.h"
#include "alerts/DesktopNotifier.h"
#include "alerts/HistoryFeed.h"
#include "alerts/ObservationSink.h"
#include "alerts/Observations.h"
#include "alerts/RebootRule.h"
#include "history/Duration.h"

#include <QtTest>

using namespace quorrin;
using alerts::Aspect;
using alerts::State;

// Stands at global scope because the macro specialises a Qt template there; inside a namespace it
// would not compile.
Q_DECLARE_METATYPE(alerts::State)

namespace {

// Fixed, so that the expected notification texts can spell it out as 2026-12-21 14:05:09. Tests
// that need later moments derive them with addSecs.
const QDateTime kTime(QDate(2026, 12, 21), QTime(14, 5, 9));

// A compact way to write an observation: "status=offline raid=differs" and so on, a detail after
// a colon ("raid=degraded:md0"); a missing aspect was not seen.
alerts::ServerObservation observation(const QString& domain, const QString& text)
{
    // Built once, at the first call. A key is the whole word before any colon, which is how
    // raid=none and backup=none stay two states. The part before the equals sign has to be the
    // name that aspectName() gives, because changesOfOneServer compares the two. Words in the
    // tests must match a key exactly, since value() returns a default-constructed State for one it
    // does not hold.
    static const QHash<QString, State> states{
        {QStringLiteral("status=online"), State::Online},
        {QStringLiteral("status=offline"), State::Offline},
        {QStringLiteral("raid=matches"), State::RaidMatches},
        {QStringLiteral("raid=differs"), State::RaidDiffers},
        {QStringLiteral("raid=none"), State::NoBaseline},
        {QStringLiteral("raid=degraded"), State::RaidDegraded},
        {QStringLiteral("backup=succeeded"), State::BackupSucceeded},
        {QStringLiteral("backup=failed"), State::BackupFailed},
        {QStringLiteral("backup=none"), State::BackupNotReported},
        {QStringLiteral("uptime=running"), State::Running},
        {QStringLiteral("uptime=rebooted"), State::Rebooted},
        {QStringLiteral("health=ok"), State::HealthOk},
        {QStringLiteral("health=warning"), State::HealthWarning},
        {QStringLiteral("health=critical"), State::HealthCritical},
    };
    // The aspects start out empty, so one that the text does not mention reaches the tracker as
    // not seen rather than as a state. The uptime in seconds has no shorthand;
    // observationsReachEverySink sets it itself.
    alerts::ServerObservation result{domain, kTime, std::nullopt, std::nullopt, std::nullopt};
    // Words are split at blanks, so a detail cannot hold one; that is why two arrays are written
    // as md0,md1. An empty text gives an observation with no aspect.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "raid=degraded:md0" gives the key "raid=degraded"; a word without a colon is its own
        // key.
        const QString key = word.section(QLatin1Char(':'), 0, 0);
        const State state = states.value(key);
        // The key doubles as the reason, which lets a test follow it through the tracker. The
        // detail is the rest after the first colon, here "md0", and is empty without a colon.
        const alerts::AspectObservation seen{state, key, word.section(QLatin1Char(':'), 1)};
        // The state found decides which field is filled, not the text before the equals sign. Two
        // words of one aspect would leave the later one standing.
        switch (alerts::aspectOf(state)) {
        case Aspect::Status: result.status = seen; break;
        case Aspect::Raid: result.raid = seen; break;
        case Aspect::Uptime: result.uptime = seen; break;
        case Aspect::Backup: result.backup = seen; break;
        case Aspect::Health: result.health = seen; break;
        }
    }
    return result;
}

// A change written as "aspect:old->new", old "?" for the first probe.
QString describe(const alerts::AlertChange& change)
{
    // The three texts go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign inside a name could not be taken for a marker.
    return QStringLiteral("%1:%2->%3")
        .arg(alerts::aspectName(change.aspect),
             change.oldState ? alerts::stateName(*change.oldState) : QStringLiteral("?"),
             alerts::stateName(change.newState));
}

// Keeps the order of the changes, so comparing the result also checks the order in which the
// tracker reports them.
QStringList describeAll(const QList<alerts::AlertChange>& changes)
{
    QStringList result;
    for (const auto& change : changes)
        result << describe(change);
    return result;
}

// Takes the new state before the old one, the reverse of how describe() prints them:
// change("web1", Offline, Online) is a server going from online to offline. The aspect is derived
// from the new state, so the two cannot disagree.
alerts::AlertChange change(const QString& domain, State newState, std::optional<State> oldState,
                           const QString& reason = QString())
{
    return alerts::AlertChange{domain, alerts::aspectOf(newState), newState, oldState, reason, kTime};
}

}  // namespace

// Follows an observation along its path: probe results become observations, the tracker turns
// these into changes, and a batch of changes becomes one notification. The reboot rule and the
// fan-out, which add the uptime aspect before the sinks see an observation, are tested last.
// QtTest runs each private slot as a test, and once per row where a slot of the same name ending
// in _data supplies rows. The class has no fields; every test builds the objects it needs, so the
// order of the tests does not matter.
class TestAlertTracker : public QObject {
    Q_OBJECT

private slots:
    // Each row: the observations of one server, one after another, and the changes each gives.
    void changesOfOneServer_data()
    {
        // The column names and types must be the same as in the QFETCH lines of the test, which
        // looks the values up by name at run time.
        QTest::addColumn<QStringList>("observations");
        // The outer list has one entry per observation and the inner one the changes that
        // observation gives, possibly none.
        QTest::addColumn<QList<QStringList>>("changes");

        // A braced list cannot be an operand of <<, but it can be an argument; the parameters give
        // the lists their column types.
        const auto row = [](const char* name, const QStringList& seen, const QList<QStringList>& changes) {
            QTest::newRow(name) << seen << changes;
        };
        // The expected {{}} is one observation with no change, not an empty list of observations.
        // A good state at the first probe is remembered silently.
        row("first probe, all fine: nothing", {"status=online raid=matches backup=succeeded"}, {{}});
        // A missing baseline and a missing backup report count as good states, so they are silent
        // at the first probe as well.
        row("first probe, no baseline and no report: nothing", {"status=online raid=none backup=none"}, {{}});
        // With nothing remembered yet, a bad state is a change from no state, shown as "?".
        row("first probe: each bad aspect", {"status=online raid=differs backup=failed"},
            {{"raid:?->differs", "backup:?->failed"}});
        row("first probe offline: the status only", {"status=offline"}, {{"status:?->offline"}});
        // A change is reported on entering the bad state and on leaving it, not while it lasts.
        // RAID and backup return as they were before the outage, so the last step reports the
        // status alone.
        row("going offline, then back",
            {"status=online raid=matches backup=succeeded", "status=offline", "status=offline",
             "status=online raid=matches backup=succeeded"},
            {{}, {"status:online->offline"}, {}, {"status:offline->online"}});
        // The offline observation carries no RAID aspect and so leaves the remembered "matches" in
        // place. The third step compares with that and reports two changes, the status first.
        row("offline hides RAID and backup; back online they are compared with the last seen",
            {"status=online raid=matches backup=succeeded", "status=offline",
             "status=online raid=differs backup=succeeded"},
            {{}, {"status:online->offline"}, {"status:offline->online", "raid:matches->differs"}});
        row("RAID differs, then matches again",
            {"status=online raid=matches", "status=online raid=differs", "status=online raid=differs",
             "status=online raid=matches"},
            {{}, {"raid:matches->differs"}, {}, {"raid:differs->matches"}});
        // The second observation has no status word, like the one raidProbeObservation builds. The
        // tracker must accept a single aspect by itself.
        row("RAID differs, then its new text accepted by a re-check", {"status=online raid=differs", "raid=matches"},
            {{"raid:?->differs"}, {"raid:differs->matches"}});
        row("first probe, an array degraded", {"status=online raid=degraded:md0"}, {{"raid:?->degraded"}});
        row("an array degraded although the text matches, then whole again",
            {"status=online raid=matches", "status=online raid=degraded:md0", "status=online raid=degraded:md0",
             "status=online raid=matches"},
            {{}, {"raid:matches->degraded"}, {}, {"raid:degraded->matches"}});
        // Between two bad states a different detail is enough for a change: going from md0 to
        // md0,md1 gives degraded->degraded, while the same detail again gives nothing. The tracker
        // therefore has to remember the detail beside the state.
        row("the arrays' health changing is an alert between bad states too",
            {"status=online raid=differs", "status=online raid=degraded:md0", "status=online raid=degraded:md0,md1",
             "status=online raid=degraded:md0,md1", "status=online raid=differs"},
            {{"raid:?->differs"},
             {"raid:differs->degraded"},
             {"raid:degraded->degraded"},
             {},
             {"raid:degraded->differs"}});
        // State and detail are both unchanged, so the re-check is silent.
        row("a degraded status accepted by a re-check is still degraded",
            {"status=online raid=degraded:md0", "raid=degraded:md0"}, {{"raid:?->degraded"}, {}});
        row("backup fails, then succeeds",
            {"status=online backup=succeeded", "status=online backup=failed", "status=online backup=succeeded"},
            {{}, {"backup:succeeded->failed"}, {"backup:failed->succeeded"}});
        // The third step proves that the silent second one was stored: its old states are matches
        // and succeeded, not those of the first probe.
        row("from one fine state to another: remembered, no alert",
            {"status=online raid=none backup=none", "status=online raid=matches backup=succeeded",
             "status=online raid=differs backup=failed"},
            {{}, {}, {"raid:matches->differs", "backup:succeeded->failed"}});
        // Going from rebooted back to running is silent, unlike other returns from an alerting
        // state, as running on is no recovery. The next reboot is again a change from running.
        row("a reboot alerts each time, as a change from running",
            {"status=online uptime=running", "status=online uptime=rebooted", "status=online uptime=running",
             "status=online uptime=rebooted"},
            {{}, {"uptime:running->rebooted"}, {}, {"uptime:running->rebooted"}});
        // The old state is running and not "?", although the tracker has seen nothing of this
        // server: a reboot implies that it ran before.
        row("a reboot at the first probe since start, known from the history, comes from running too",
            {"status=online uptime=rebooted"}, {{"uptime:running->rebooted"}});
        // State and detail count separately here. Step four changes the state with the detail
        // still /var, step five the detail with the state still critical, and step three changes
        // neither and is silent.
        row("health: a warning, the same findings again, worse, another finding, then well",
            {"status=online health=ok", "status=online health=warning:/var", "status=online health=warning:/var",
             "status=online health=critical:/var", "status=online health=critical:/var,units",
             "status=online health=ok"},
            {{},
             {"health:ok->warning"},
             {},
             {"health:warning->critical"},
             {"health:critical->critical"},
             {"health:critical->ok"}});
        // Neither the gap nor the return of the same finding is a change. Were the missing aspect
        // taken for a good state, this row would report a recovery and then a second warning.
        row("health not judged (a section cut short) keeps the last state",
            {"status=online health=warning:reboot", "status=online", "status=online health=warning:reboot"},
            {{"health:?->warning"}, {}, {}});
        // Not reported is a good state, so leaving "failed" for it is reported like a success
        // would be. The printed name is not-reported, while the shorthand above says none.
        row("a failed backup no longer reported counts as recovered",
            {"status=online backup=failed", "status=online backup=none"},
            {{"backup:?->failed"}, {"backup:failed->not-reported"}});
    }

    // Feeds the observations of a row to one tracker in order, since each expected list depends on
    // what the earlier steps left in its memory.
    void changesOfOneServer()
    {
        QFETCH(QStringList, observations);
        QFETCH(QList<QStringList>, changes);
        // Checked before the loop, which indexes both lists with the same i.
        QCOMPARE(observations.size(), changes.size());
        alerts::AlertTracker tracker;
        for (qsizetype i = 0; i < observations.size(); ++i) {
            const QList<alerts::AlertChange> got = tracker.observe(
                observation(QStringLiteral("web1"), observations[i]));
            QCOMPARE(describeAll(got), changes[i]);
            for (const auto& each : got) {
                QCOMPARE(each.domain, QStringLiteral("web1"));
                QCOMPARE(each.time, kTime);
                // Shows that the reason passes through the tracker to the change of its own
                // aspect: for raid=degraded the part before the equals sign is "raid".
                QCOMPARE(each.reason.section(QLatin1Char('='), 0, 0), alerts::aspectName(each.aspect));
            }
        }
    }

    // What a judged health section means for the alerts: its state, its reason, and a detail that
    // names what is at fault but not by how much.
    void healthObservations()
    {
        // Runs the whole chain from raw probe text to aspect with default thresholds; the 90 % in
        // the reasons expected below comes from those.
        const auto aspect = [](const QByteArray& section) {
            return alerts::healthAspect(
                check::judgeHealth(check::readHealthSection("93784\n@health\n" + section), app::HealthThresholds{}));
        };
        const QByteArray header = "Filesystem Type 1024-blocks Used Available Capacity Mounted on\n";
        // Builds a row whose figures agree with each other: for 94 it has 940 of 1000 blocks used,
        // 60 available and 94%.
        const auto var = [&](int percent) {
            return header + "/dev/sdb1 ext4 1000 " + QByteArray::number(percent * 10) + " "
                + QByteArray::number(1000 - percent * 10) + " " + QByteArray::number(percent) + "% /var\n";
        };
        // The empty result is what lets the tracker keep its last state when a section is cut
        // short.
        QCOMPARE(aspect(var(50)), std::nullopt);  // no end line: not judged
        const auto healthy = aspect(var(50) + "@end\n");
        QVERIFY(healthy);
        QCOMPARE(healthy->state, State::HealthOk);

        const auto at94 = aspect(var(94) + "@end\n");
        const auto at93 = aspect(var(93) + "@end\n");
        const auto at96 = aspect(var(96) + "@end\n");
        // The optionals are dereferenced from here on, so an empty one has to end the test first.
        QVERIFY(at94 && at93 && at96);
        QCOMPARE(at94->state, State::HealthWarning);
        QCOMPARE(at94->reason, QStringLiteral("/var 94 % (warning at 90 %)"));
        // 93 % and 94 % must give the same detail, because the tracker reports a changed detail as
        // a new alert; with the figure in it, a slowly filling disk would alert at every step.
        QCOMPARE(at93->detail, at94->detail);
        QCOMPARE(at96->state, State::HealthCritical);
        // Passing from warning to critical changes the detail along with the state.
        QVERIFY(at96->detail != at94->detail);
        const auto withUnit = aspect(var(94) + "@units\nnginx.service loaded failed failed nginx\n@end0\n");
        QVERIFY(withUnit && withUnit->detail != at94->detail);
        // The reason spells out the first finding and counts the others, here the failed unit. The
        // detail must still differ, or the second finding would raise no alert.
        QCOMPARE(withUnit->reason, QStringLiteral("/var 94 % (warning at 90 %) and 1 more"));

        // The history and the alert command name the aspect and its states.
        QCOMPARE(alerts::aspectName(alerts::aspectOf(State::HealthCritical)), QStringLiteral("health"));
        QCOMPARE(alerts::stateName(State::HealthWarning), QStringLiteral("warning"));
        QVERIFY(alerts::isBad(State::HealthWarning) && alerts::isBad(State::HealthCritical));
        QVERIFY(!alerts::isBad(State::HealthOk));
        const alerts::Notification note = alerts::composeNotification(
            {alerts::AlertChange{QStringLiteral("web1"), Aspect::Health, State::HealthWarning, State::HealthOk,
                                 at94->reason, kTime}},
            false);
        // Looks for a part of the body because the time follows the reason on the same line. On
        // failure the whole body is printed.
        QVERIFY2(note.body.contains(QStringLiteral("web1 health warning (was ok): /var 94 % (warning at 90 %)")),
                 qPrintable(note.body));
    }

    void serversAreRememberedApartAndForgotten()
    {
        alerts::AlertTracker tracker;
        QCOMPARE(describeAll(tracker.observe(observation(QStringLiteral("a"), QStringLiteral("status=offline")))),
                 QStringList{"status:?->offline"});
        // That "a" is offline has no bearing on "b", whose first good state is silent.
        QCOMPARE(describeAll(tracker.observe(observation(QStringLiteral("b"), QStringLiteral("status=online")))),
                 QStringList());
        QCOMPARE(describeAll(tracker.observe(observation(QStringLiteral("b"), QStringLiteral("status=offline")))),
                 QStringList{"status:online->offline"});
        QCOMPARE(tracker.lastState(QStringLiteral("a"), Aspect::Status), State::Offline);
        // The server is known but its RAID was never seen, which gives the same empty answer as an
        // unknown server.
        QCOMPARE(tracker.lastState(QStringLiteral("a"), Aspect::Raid), std::nullopt);

        // Removed: seen again, it is new; the others keep their memory.
        tracker.forget(QStringLiteral("a"));
        QCOMPARE(tracker.lastState(QStringLiteral("a"), Aspect::Status), std::nullopt);
        // The very observation that would be silent as a repeat is reported again with "?", so
        // forget() has dropped the state completely.
        QCOMPARE(describeAll(tracker.observe(observation(QStringLiteral("a"), QStringLiteral("status=offline")))),
                 QStringList{"status:?->offline"});
        QCOMPARE(tracker.serverCount(), 2);

        // Renamed: "b" is no longer stored, "c" is.
        tracker.forgetAllBut({QStringLiteral("a"), QStringLiteral("c")});
        // Keeping a name that the tracker does not know creates no entry: of "a" and "c" only "a"
        // remains. A renamed server thus starts without a memory.
        QCOMPARE(tracker.serverCount(), 1);
        QCOMPARE(tracker.lastState(QStringLiteral("b"), Aspect::Status), std::nullopt);
        QCOMPARE(tracker.lastState(QStringLiteral("a"), Aspect::Status), State::Offline);
    }

    void observationsOfTheProbes()
    {
        const QByteArray mdstat = "md0 : active raid1 sdb1[1] sda1[0]\n";
        check::StatusJudgement answered;
        answered.answered = true;
        answered.result.MdstatText = QString::fromLatin1(mdstat);
        // The status is held both as text and as bytes; the RAID judgement below is made from the
        // bytes.
        answered.mdstatBytes = mdstat;
        // The report ends in a newline, which must not reach the one-line reason checked below.
        answered.backup = check::BackupEvaluation{check::BackupVerdict::Failed, QStringLiteral("03:00\n")};

        // The RAID state as the cycle judged it against the baseline.
        const auto judged = [&](const QByteArray& status, const QByteArray& baseline) {
            // Takes the status first and the baseline second. The result is wrapped in an optional
            // because statusProbeObservation also accepts none, for a server that did not answer.
            return std::optional<check::RaidJudgement>(check::judgeRaidStatus(status, baseline));
        };
        auto seen = alerts::statusProbeObservation(QStringLiteral("web1"), answered, judged(mdstat, mdstat),
                                                   QStringLiteral("why"), kTime);
        QCOMPARE(seen.status->state, State::Online);
        QCOMPARE(seen.status->reason, QStringLiteral("why"));
        QCOMPARE(seen.raid->state, State::RaidMatches);
        QCOMPARE(seen.backup->state, State::BackupFailed);
        QVERIFY2(seen.backup->reason.contains(QStringLiteral("03:00 says it failed")), qPrintable(seen.backup->reason));

        // One added newline in the baseline is enough to differ; nothing is trimmed before the
        // comparison.
        seen = alerts::statusProbeObservation(QStringLiteral("web1"), answered, judged(mdstat, mdstat + '\n'), {},
                                              kTime);
        QCOMPARE(seen.raid->state, State::RaidDiffers);
        // An empty baseline means that there is none, not that the status differs from it.
        seen = alerts::statusProbeObservation(QStringLiteral("web1"), answered, judged(mdstat, QByteArray()), {},
                                              kTime);
        QCOMPARE(seen.raid->state, State::NoBaseline);
        // Compared as the bytes they came as, as the grid compares: two different bytes that are
        // not UTF-8 differ.
        check::StatusJudgement undecodable = answered;
        // Decoded as UTF-8, the invalid bytes fe and fd both become the replacement character, so
        // the two texts would be equal. Only a comparison of the bytes tells them apart.
        undecodable.mdstatBytes = mdstat + "label \xfe\n";
        undecodable.result.MdstatText = QString::fromUtf8(undecodable.mdstatBytes);
        seen = alerts::statusProbeObservation(QStringLiteral("web1"), undecodable,
                                              judged(undecodable.mdstatBytes, mdstat + "label \xfd\n"), {}, kTime);
        QCOMPARE(seen.raid->state, State::RaidDiffers);

        // A default judgement counts as not answered. Its observation must leave RAID and backup
        // empty, so that the tracker keeps their last states during an outage.
        const check::StatusJudgement silent;
        seen = alerts::statusProbeObservation(QStringLiteral("web1"), silent, std::nullopt, QStringLiteral("refused"),
                                              kTime);
        QCOMPARE(seen.status->state, State::Offline);
        QCOMPARE(seen.status->reason, QStringLiteral("refused"));
        QVERIFY(!seen.raid);
        QVERIFY(!seen.backup);

        // A probe of the RAID alone must leave the status empty; it would otherwise overwrite what
        // the tracker remembers of it.
        seen = alerts::raidProbeObservation(QStringLiteral("web1"), check::judgeRaidStatus(mdstat, "other"), kTime);
        QVERIFY(!seen.status);
        QVERIFY(!seen.backup);
        QCOMPARE(seen.raid->state, State::RaidDiffers);

        // An array at fault is degraded whatever the baseline says, and the reason names it; its
        // progress is no part of the detail, which changes only with the arrays' health.
        const QByteArray degraded =
            "Personalities : [raid1]\nmd0 : active raid1 sdb1[1](F) sda1[0]\n"
            "      1046528 blocks super 1.2 [2/1] [U_]\n\n"
            "md1 : active raid1 sdc2[2] sda2[0]\n      7808000 blocks super 1.2 [2/1] [U_]\n"
            "      [=>...]  recovery =  8.5% (663680/7808000) finish=17.1min speed=6973K/sec\n\n"
            "unused devices: <none>\n";
        // The three baselines would by themselves give matches, differs and no baseline. The array
        // at fault outweighs each of them.
        for (const QByteArray& baseline : {degraded, QByteArray(mdstat), QByteArray()}) {
            seen = alerts::raidProbeObservation(QStringLiteral("web1"), check::judgeRaidStatus(degraded, baseline),
                                                kTime);
            QCOMPARE(seen.raid->state, State::RaidDegraded);
            // Both arrays show [2/1], but md1 has a recovery line and is therefore rebuilding
            // rather than degraded. The 17.1min of the input is shown as about 17 min.
            QCOMPARE(seen.raid->reason,
                     QStringLiteral("md0 degraded, sdb1 failed; md1 rebuilding, recovery 8.5 %, about 17 min left"));
            // Leaves out the percentage and the time left, which change from probe to probe and
            // would each time look like a new alert to the tracker.
            QCOMPARE(seen.raid->detail, QStringLiteral("md0 degraded, md1 rebuilding"));
            QCOMPARE(alerts::raidState(check::judgeRaidStatus(degraded, baseline)), State::RaidDegraded);
        }
        QCOMPARE(alerts::stateName(State::RaidDegraded), QStringLiteral("degraded"));
        QCOMPARE(alerts::aspectOf(State::RaidDegraded), Aspect::Raid);
        QVERIFY(alerts::isBad(State::RaidDegraded));
    }

    void theNotificationOfABatch_data()
    {
        QTest::addColumn<QList<alerts::AlertChange>>("changes");
        QTest::addColumn<bool>("atStart");
        // A plain string literal in a row becomes a QString here through an overload of QtTest;
        // the other columns need values of exactly their type.
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("body");
        // In these rows 2 goes with a batch that has something offline, differing, degraded or
        // failed, and 1 with one of recoveries or a reboot.
        QTest::addColumn<int>("urgency");

        QTest::newRow("one server offline")
            << QList{change("web1", State::Offline, State::Online, "connection refused")} << false << "web1 offline"
            << QStringList{"web1 offline (was online): connection refused, 2026-12-21 14:05:09"} << 2;
        // The summary joins the changes with commas, the body has a line for each. Without a
        // reason the colon is left out too.
        QTest::newRow("recovering only: normal urgency")
            << QList{change("web1", State::Online, State::Offline),
                     change("db", State::RaidMatches, State::RaidDiffers)}
            << false << "web1 back online, db RAID matches again"
            << QStringList{"web1 back online (was offline), 2026-12-21 14:05:09",
                           "db RAID matches again (was differs), 2026-12-21 14:05:09"}
            << 1;
        // The summary names three of the five changes and counts the other two, while the body
        // lists all five. "First check since start" comes from the missing old state and not from
        // atStart, as "e" shows with "was offline". One recovery among failures does not lower the
        // urgency.
        QTest::newRow("the summary at start, with more changes than it names")
            << QList{change("a", State::Offline, std::nullopt), change("b", State::RaidDiffers, std::nullopt),
                     change("c", State::BackupFailed, std::nullopt), change("d", State::Offline, std::nullopt),
                     change("e", State::Online, State::Offline)}
            << true << "At start: a offline, b RAID differs, c backup failed and 2 more"
            << QStringList{"a offline (first check since start), 2026-12-21 14:05:09",
                           "b RAID differs (first check since start), 2026-12-21 14:05:09",
                           "c backup failed (first check since start), 2026-12-21 14:05:09",
                           "d offline (first check since start), 2026-12-21 14:05:09",
                           "e back online (was offline), 2026-12-21 14:05:09"}
            << 2;
        // The reason stands in the body alone; the summary stays short.
        QTest::newRow("an array degraded")
            << QList{change("db", State::RaidDegraded, State::RaidMatches, "md0 degraded, sdb1 failed")} << false
            << "db RAID degraded"
            << QStringList{"db RAID degraded (was matches): md0 degraded, sdb1 failed, 2026-12-21 14:05:09"} << 2;
        // For a reboot the reason is part of the headline, so it appears in the summary as well
        // and not after a colon in the body.
        QTest::newRow("a reboot says how long the server is up")
            << QList{change("web1", State::Rebooted, State::Running, "up 3 min")} << false << "web1 rebooted, up 3 min"
            << QStringList{"web1 rebooted, up 3 min (was running), 2026-12-21 14:05:09"} << 1;
        // The summary keeps the domain as it is and the body has it escaped, since a desktop may
        // read markup in the body of a notification.
        QTest::newRow("markup in a domain is shown, not read")
            << QList{change("<b>x</b>&co", State::Offline, State::Online)} << false << "<b>x</b>&co offline"
            << QStringList{"&lt;b&gt;x&lt;/b&gt;&amp;co offline (was online), 2026-12-21 14:05:09"} << 2;
    }

    void theNotificationOfABatch()
    {
        QFETCH(QList<alerts::AlertChange>, changes);
        QFETCH(bool, atStart);
        QFETCH(QString, summary);
        QFETCH(QStringList, body);
        QFETCH(int, urgency);
        const alerts::Notification notification = alerts::composeNotification(changes, atStart);
        QCOMPARE(notification.summary, summary);
        // Splitting checks the number and order of the lines as well; a newline at the end would
        // give an extra empty entry and fail.
        QCOMPARE(notification.body.split(QLatin1Char('\n')), body);
        QCOMPARE(int(notification.urgency), urgency);
    }

    void rebootRule_data()
    {
        QTest::addColumn<double>("lastUptime");
        QTest::addColumn<int>("elapsed");  // seconds between the two probes
        QTest::addColumn<double>("uptime");
        QTest::addColumn<bool>("rebooted");
        // Running on would give 93784 + 600 = 94384 s; 180 s is far below that.
        QTest::newRow("rebooted meanwhile, up 3 min") << 93784.0 << 600 << 180.0 << true;
        QTest::newRow("ran on") << 93784.0 << 600 << 94384.0 << false;
        // 94184 is 200 s short of the expected 94384 and still counts as running on.
        QTest::newRow("a probe's play of 200 s") << 93784.0 << 600 << 94184.0 << false;
        // 94083 is 301 s short of 94384, which is enough for a reboot.
        QTest::newRow("just past the margin") << 93784.0 << 600 << 94083.0 << true;
        // The new uptime of 3000 s is higher than the last one of 400 s, so comparing the two
        // alone would miss this reboot. Running on would give 400 + 3600 = 4000 s, and 3000 is
        // 1000 s short of it.
        QTest::newRow("rebooted after a short run") << 400.0 << 3600 << 3000.0 << true;
        // With a negative time between the probes the expected uptime is 93784 - 3600 = 90184 s.
        // The 93800 s seen lie above it, and an uptime that is too high is no reboot.
        QTest::newRow("this machine's clock set back") << 93784.0 << -3600 << 93800.0 << false;
    }

    // An uptime lower than the last one plus the time since, by more than the margin, is a
    // reboot, whether the last one is the rule's own or an earlier run's (from the history file).
    void rebootRule()
    {
        QFETCH(double, lastUptime);
        QFETCH(int, elapsed);
        QFETCH(double, uptime);
        QFETCH(bool, rebooted);
        const QDateTime later = kTime.addSecs(elapsed);
        const State expected = rebooted ? State::Rebooted : State::Running;

        alerts::RebootRule own;
        // Without an earlier uptime there is nothing to compare with, so the first judgement is
        // running. It also stores the pair that the next one is measured against.
        QCOMPARE(own.judge(QStringLiteral("web1"), lastUptime, kTime).state, State::Running);
        const alerts::AspectObservation judged = own.judge(QStringLiteral("web1"), uptime, later);
        QCOMPARE(judged.state, expected);
        if (rebooted)
            QCOMPARE(judged.reason, QStringLiteral("up ") + history::durationText(qint64(uptime)));
        // Another server has a memory of its own.
        QCOMPARE(own.judge(QStringLiteral("db2"), uptime, later).state, State::Running);

        // Counts the calls of the lookup, to show that it is asked once for a server and not at
        // every probe.
        int lookedUp = 0;
        alerts::RebootRule afterRestart([&](const QString& domain) -> std::optional<alerts::UptimeSeen> {
            ++lookedUp;
            if (domain != QLatin1String("web1"))
                return std::nullopt;
            return alerts::UptimeSeen{lastUptime, kTime};
        });
        QCOMPARE(afterRestart.judge(QStringLiteral("web1"), uptime, later).state, expected);
        // From then on the rule's own memory answers.
        QCOMPARE(afterRestart.judge(QStringLiteral("web1"), uptime + 60, later.addSecs(60)).state, State::Running);
        QCOMPARE(lookedUp, 1);
    }

    // The fan-out judges the uptime once and hands the same observation to every sink; the history
    // records the reboot as a change of its own, with or without a file.
    void observationsReachEverySink()
    {
        // A sink that keeps what it is given and counts the two other calls, standing in for the
        // alert side.
        struct Recorder : alerts::ObservationSink {
            QList<alerts::ServerObservation> seen;
            int cycles = 0;
            int completed = 0;
            void observe(const alerts::ServerObservation& observation) override { seen << observation; }
            void cycleEnded(const QDateTime&, const QDateTime&) override { ++cycles; }
            void observationsComplete() override { ++completed; }
        };
        history::History history({QString(), 90, {}});
        QStringList recorded;
        alerts::HistoryFeed feed(history, [&](const QString& domain) { recorded << domain; });
        Recorder alertSide;
        // The fan-out is given pointers to the sinks and its rule refers to the feed, so it is
        // declared after them and destroyed before them.
        alerts::ObservationFanOut observations(
            alerts::RebootRule([&](const QString& domain) { return feed.lastUptime(domain); }), {&feed, &alertSide});
        // Sends an observation that has an uptime in seconds but no uptime aspect and returns a
        // copy of what the second sink received. An aspect found there was therefore added on the
        // way.
        auto probe = [&](double uptime, int minutes) {
            alerts::ServerObservation seen = observation(QStringLiteral("web1"), QStringLiteral("status=online"));
            seen.time = kTime.addSecs(qint64(60) * minutes);
            seen.uptimeSeconds = uptime;
            observations.observe(seen);
            return alertSide.seen.last();
        };
        QCOMPARE(probe(93784.25, 0).uptime->state, State::Running);
        QCOMPARE(probe(93784.25 + 300, 5).uptime->state, State::Running);
        // Ten minutes after the first probe, running on would give 93784.25 + 600 = 94384.25 s, so
        // 185.5 s is a reboot.
        const alerts::ServerObservation rebooted = probe(185.5, 10);
        QCOMPARE(rebooted.uptime->state, State::Rebooted);
        QCOMPARE(rebooted.uptime->reason, QStringLiteral("up 3 min"));
        // 185.5 + 300 = 485.5: measured against the uptime after the reboot, the server has simply
        // run on.
        QCOMPARE(probe(485.5, 15).uptime->state, State::Running);
        // An observation without an uptime (no answer) says nothing of one.
        alerts::ServerObservation offline = observation(QStringLiteral("web1"), QStringLiteral("status=offline"));
        offline.time = kTime.addSecs(1200);
        observations.observe(offline);
        QVERIFY(!alertSide.seen.last().uptime);
        observations.cycleEnded(kTime, kTime.addSecs(20));
        observations.observationsComplete();
        QCOMPARE(alertSide.cycles, 1);
        QCOMPARE(alertSide.completed, 1);
        // One call per observation, four probes and the offline one, including those that changed
        // nothing in the history.
        QCOMPARE(recorded.size(), 5);

        // The status went into the history at its first sight and when it went offline, the
        // reboot as an event of its own.
        const QList<history::Change> changes = history.read(kTime).changes;
        // The first running state and the return from rebooted to running leave no entry. The good
        // status at first sight does, although the tracker would raise no alert for it.
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes[0].aspect, QStringLiteral("status"));
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators of its own arguments.
        QCOMPARE(
            changes[1],
            (history::Change{kTime.addSecs(600), "web1", "uptime", "running", false, "rebooted", false, "up 3 min"}));
        QCOMPARE(changes[2].newState, QStringLiteral("offline"));
        // The end of the cycle went through the fan-out to the feed and from there into the
        // history.
        QCOMPARE(history.read(kTime).cycles.size(), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAlertTracker)
#include "tst_alerttracker.moc"
