// The History window's arithmetic: the spans the cycles checked, a server's bad and well steps
// from its changes, the strips with their slots and the availability, and the words for spans of
// time. Times are minutes from 0 unless said otherwise.

#include "history/Availability.h"
#include "history/Duration.h"

#include <QTest>

using namespace quorrin;
using history::Health;

namespace {

// Checks the calculation in stages, from cycles to checked spans, from changes and current states
// to a server's steps, and from spans and steps together to a strip, its percentage and its
// description. Most tables hold short texts instead of structures: spans, steps and changes parse
// them into input, while spansText, stepsText and cells turn results back into text to compare.
// Parsing and printing both go through this factor, so the tables can speak in whole minutes while
// the code under test works in milliseconds.
constexpr qint64 kMinute = qint64(60) * 1000;

QDateTime at(qint64 minutes)
{
    return QDateTime::fromMSecsSinceEpoch(minutes * kMinute, Qt::UTC);
}

// "WB-": well, bad, not checked, one letter per slot.
QString cells(const history::Strip& strip)
{
    // A slot that is neither Well nor Bad prints as "-", so a further Health value would look like
    // an unchecked slot.
    QString text;
    for (const Health health : strip.cells)
        text += health == Health::Well ? QLatin1Char('W') : health == Health::Bad ? QLatin1Char('B') : QLatin1Char('-');
    return text;
}

// "0-27 30-37"
QString spansText(const QList<history::Span>& spans)
{
    // The division drops parts of a minute: an end at 27 minutes and 30 seconds would also print
    // as 27.
    QStringList parts;
    for (const history::Span& span : spans)
        parts << QStringLiteral("%1-%2").arg(span.start / kMinute).arg(span.end / kMinute);
    return parts.join(QLatin1Char(' '));
}

// "10W 20B": the steps, "-" for a step before everything kept.
QString stepsText(const QList<history::Step>& steps)
{
    // The smallest qint64 marks a step whose time is unknown. It is tested before the division,
    // which would print it as a huge negative minute.
    QStringList parts;
    for (const history::Step& step : steps)
        parts << (step.time == std::numeric_limits<qint64>::min() ? QStringLiteral("-")
                                                                  : QString::number(step.time / kMinute))
                + (step.bad ? QLatin1Char('B') : QLatin1Char('W'));
    return parts.join(QLatin1Char(' '));
}

// "0..40 60..100" as spans.
QList<history::Span> spans(const QString& text)
{
    // Splitting at the two dots leaves a minus sign alone, so "-500..100" gives -500 and 100. An
    // empty text gives an empty list.
    QList<history::Span> result;
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result.append({part.section(QStringLiteral(".."), 0, 0).toLongLong() * kMinute,
                       part.section(QStringLiteral(".."), 1, 1).toLongLong() * kMinute});
    return result;
}

// "0W 30B 55W" as steps.
QList<history::Step> steps(const QString& text)
{
    // The last character is the state and the rest the minute: "-300B" is bad from minute -300.
    // Any letter but B reads as well.
    QList<history::Step> result;
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result.append({part.chopped(1).toLongLong() * kMinute, part.endsWith(QLatin1Char('B'))});
    return result;
}

// "status:-:online@10 status:online:offline!@20": aspect, old state ("-": none), new state ("!":
// bad), minute.
QList<history::Change> changes(const QString& text)
{
    // The minute is cut off at "@" first, then the rest is split at colons:
    // "status:online:offline!@20" gives status, online and offline! at minute 20. All three fields
    // must be present, since they are indexed without a check.
    QList<history::Change> result;
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList fields = part.section(QLatin1Char('@'), 0, 0).split(QLatin1Char(':'));
        // An empty old state stands for the first sighting of the aspect.
        const QString oldState = fields[1] == QLatin1String("-") ? QString() : fields[1];
        history::Change change;
        change.time = at(part.section(QLatin1Char('@'), 1).toLongLong());
        // The same server name as in the current states that the serverSteps test builds, so that
        // both inputs speak of one server.
        change.domain = QStringLiteral("web1");
        change.aspect = fields[0];
        // The mark is taken off a copy, because the next line still needs it to set oldBad.
        change.oldState = QString(oldState).remove(QLatin1Char('!'));
        change.oldBad = oldState.endsWith(QLatin1Char('!'));
        change.newState = QString(fields[2]).remove(QLatin1Char('!'));
        change.newBad = fields[2].endsWith(QLatin1Char('!'));
        result.append(change);
    }
    return result;
}

}  // namespace

class AvailabilityTest : public QObject {
    Q_OBJECT

private slots:
    void checkedSpans_data();
    void checkedSpans();
    void serverSteps_data();
    void serverSteps();
    void strip_data();
    void strip();
    void availabilityText_data();
    void availabilityText();
    void stripDescriptionNamesTheBadAndUncheckedHours();
    void durationText_data();
    void durationText();
};

void AvailabilityTest::checkedSpans_data()
{
    QTest::addColumn<QList<int>>("starts");  // each cycle runs one minute
    QTest::addColumn<QString>("expected");
    // A cycle vouches for the time up to seven minutes after its start: the last one starts at 20,
    // so the span ends at 27.
    QTest::newRow("every five minutes: one span up to the reach after the last")
        << QList<int>{0, 5, 10, 15, 20} << "0-27";
    // The first cycle reaches to 7 and the next starts at 30, so 7 to 30 counts as not checked.
    QTest::newRow("a gap longer than the reach splits it") << QList<int>{0, 30} << "0-7 30-37";
    // The second cycle starts just where the reach of the first ends, and touching is enough to
    // join: 7 + 7 = 14.
    QTest::newRow("exactly the reach joins") << QList<int>{0, 7} << "0-14";
    // The cycle at 30 comes first in the list but last in the result. Those at 0 and 5 join, and 5
    // + 7 gives the end 12.
    QTest::newRow("in any order") << QList<int>{30, 0, 5} << "0-12 30-37";
    QTest::newRow("none") << QList<int>{} << "";
}

void AvailabilityTest::checkedSpans()
{
    QFETCH(QList<int>, starts);
    QFETCH(QString, expected);
    QList<history::Cycle> cycles;
    for (const int start : starts)
        cycles.append({at(start), at(start + 1)});
    QCOMPARE(spansText(history::checkedSpans(cycles)), expected);
}

void AvailabilityTest::serverSteps_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("states");  // aspect:since:bad(0/1) of the current states
    QTest::addColumn<QString>("expected");
    // Both aspects are first seen at 10, yet the server gets a single step there.
    QTest::newRow("first seen, offline, back")
        << "status:-:online@10 raid:-:matches@10 status:online:offline!@20 status:offline!:online@30"
        << "status:30:0 raid:10:0"
        << "10W 20B 30W";
    // Status is bad from 20 to 40 and backup from 30 to 50. The server is bad while at least one
    // aspect is, from 20 to 50, so the changes at 30 and 40 make no step.
    QTest::newRow("two bad aspects overlapping count as one")
        << "status:-:online@10 backup:-:succeeded@10 status:online:offline!@20 backup:succeeded:failed!@30 "
           "status:offline!:online@40 backup:failed!:succeeded@50"
        << "status:40:0 backup:50:0"
        << "10W 20B 50W";
    // The old state of the first kept change shows that the server was bad before 20, but not
    // since when, hence the step without a time.
    QTest::newRow("older changes removed: bad before the first kept one") << "status:offline!:online@20"
                                                                          << "status:20:0"
                                                                          << "-B 20W";
    // With no changes at all, the step comes from the current state and the time it has been held
    // since.
    QTest::newRow("a state held since before every kept change") << ""
                                                                 << "status:5:1"
                                                                 << "5B";
    // Raid has no old state at 15, so it begins bad there. Status had already shown the server at
    // 10, and that stays the first step.
    QTest::newRow("a second aspect seen later keeps the server's first sighting")
        << "status:-:online@10 raid:-:differs!@15"
        << "status:10:0 raid:15:1"
        << "10W 15B";
    // Uptime has an old state here, but unlike "offline!" two rows up it adds no step before
    // everything kept, nor one at 15.
    QTest::newRow("a reboot is an event, no state") << "status:-:online@10 uptime:running:rebooted@15"
                                                    << "status:10:0"
                                                    << "10W";
}

void AvailabilityTest::serverSteps()
{
    QFETCH(QString, changes);
    QFETCH(QString, states);
    QFETCH(QString, expected);
    QList<history::AspectState> current;
    for (const QString& part : states.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList fields = part.split(QLatin1Char(':'));
        // The state's name is "x" in every row, so the expected steps cannot depend on it, only on
        // the aspect, the flag and the time.
        current.append({QStringLiteral("web1"), fields[0], QStringLiteral("x"), fields[2] == QLatin1String("1"),
                        QString(), at(fields[1].toLongLong())});
    }
    // The fetched variable hides the helper of the same name, so the helper is called with a
    // leading "::".
    QCOMPARE(stepsText(history::serverSteps(::changes(changes), current)), expected);
}

void AvailabilityTest::strip_data()
{
    // The strip of minutes 0 to 100 in ten slots of ten minutes.
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<double>("availability");  // -1: not checked
    // A known state is not enough: without checked time every slot is open and there is no
    // percentage.
    QTest::newRow("never checked") << ""
                                   << "0W"
                                   << "----------" << -1.0;
    QTest::newRow("well all along") << "0..100"
                                    << "0W"
                                    << "WWWWWWWWWW" << 100.0;
    // Bad from 30 to 55 is 25 of 100 minutes, leaving 75 %. The slot from 50 to 60 is well for its
    // second half but still shows as bad.
    QTest::newRow("bad for a quarter") << "0..100"
                                       << "0W 30B 55W"
                                       << "WWWBBBWWWW" << 75.0;
    // The slot shows as bad for its one minute, while the percentage counts just that minute: 99
    // of 100.
    QTest::newRow("a one-minute outage marks its slot") << "0..100"
                                                        << "0W 42B 43W"
                                                        << "WWWWBWWWWW" << 99.0;
    QTest::newRow("not checked in between") << "0..40 60..100"
                                            << "0W"
                                            << "WWWW--WWWW" << 100.0;
    // The bad time from 40 to 60 lies wholly in the gap. The slots there show as not checked
    // rather than bad, and 0 of the 80 checked minutes are bad.
    QTest::newRow("bad while not checked does not count") << "0..40 60..100"
                                                          << "0W 40B 60W"
                                                          << "WWWW--WWWW" << 100.0;
    // Checks ran from 0 on, but before the first step the server's state is unknown, so those
    // slots stay open.
    QTest::newRow("seen only from the middle on") << "0..100"
                                                  << "50W"
                                                  << "-----WWWWW" << 100.0;
    // The last step has no end, so the checks bound it: bad from 30 to 50 is 20 of 50 checked
    // minutes, leaving 60 %.
    QTest::newRow("bad until the checks stopped") << "0..50"
                                                  << "0W 30B"
                                                  << "WWWBB-----" << 60.0;
    // Both inputs are cut at the strip's start. The step at -300 still holds at 0, so 0 to 20 is
    // bad: 20 of 100 minutes.
    QTest::newRow("states and checks from before the strip") << "-500..100"
                                                             << "-300B 20W"
                                                             << "BBWWWWWWWW" << 80.0;
    // The end is exclusive: the bad step exactly at 100 touches no slot, and the 200 checked
    // minutes after it do not count.
    QTest::newRow("checks after the strip are not counted") << "0..300"
                                                            << "0W 100B"
                                                            << "WWWWWWWWWW" << 100.0;
}

void AvailabilityTest::strip()
{
    QFETCH(QString, checked);
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    QFETCH(double, availability);
    const history::Strip strip = history::computeStrip(spans(checked), ::steps(steps), 0, 100 * kMinute, 10);
    QCOMPARE(cells(strip), expected);
    if (availability < 0) {
        // Time that was never checked must give no value at all, which is different from 0 %.
        QVERIFY(!strip.availability());
    } else {
        QVERIFY(strip.availability());
        QCOMPARE(*strip.availability(), availability);
    }
}

void AvailabilityTest::availabilityText_data()
{
    QTest::addColumn<qint64>("checkedMs");
    QTest::addColumn<qint64>("badMs");
    QTest::addColumn<QString>("expected");
    // The casts are needed because a row's values must have exactly the column's type, and a plain
    // literal would be an int.
    QTest::newRow("never bad") << qint64(1000) << qint64(0) << "100 %";
    // 99.999 % would round to 100.0, which would hide the bad moment. The text without a decimal
    // is kept for no bad time at all.
    QTest::newRow("bad a moment: never 100") << qint64(100000) << qint64(1) << "99.9 %";
    QTest::newRow("a quarter bad") << qint64(1000) << qint64(250) << "75.0 %";
    // 0.001 % would come out as 0.0 by rounding or cutting, so it is lifted to the smallest step
    // shown.
    QTest::newRow("well a moment: never 0") << qint64(100000) << qint64(99999) << "0.1 %";
    QTest::newRow("bad all along") << qint64(1000) << qint64(1000) << "0.0 %";
    // Both values are zero, so there is nothing to divide by and words take the percentage's
    // place.
    QTest::newRow("not checked") << qint64(0) << qint64(0) << "not checked";
}

void AvailabilityTest::availabilityText()
{
    QFETCH(qint64, checkedMs);
    QFETCH(qint64, badMs);
    QFETCH(QString, expected);
    // The two sums are enough for the text; the slots stay empty.
    history::Strip strip;
    strip.checkedMs = checkedMs;
    strip.badMs = badMs;
    QCOMPARE(history::availabilityText(strip), expected);
}

void AvailabilityTest::stripDescriptionNamesTheBadAndUncheckedHours()
{
    // Local time, because the description is expected to give these same clock hours; a start in
    // UTC would shift them by the zone's offset.
    const QDateTime from(QDate(2026, 12, 24), QTime(0, 0));
    const qint64 start = from.toMSecsSinceEpoch();
    const qint64 hour = 60 * kMinute;
    // Checked from 06:00, bad from 14:00 to 15:30.
    const history::Strip strip = history::computeStrip(
        {{start + 6 * hour, start + 24 * hour}},
        {{start, false}, {start + 14 * hour, true}, {start + 15 * hour + 30 * kMinute, false}}, start,
        start + 24 * hour, 96);
    // Of 18 checked hours, 1080 minutes, 90 are bad: 990 / 1080 is 91.66 %, shown as 91.6 because
    // the text cuts and does not round. The 96 slots are 15 minutes each, so 06:00, 14:00 and
    // 15:30 all fall on slot borders and the times come out exact.
    QCOMPARE(history::stripDescription(QStringLiteral("last 24 hours"), strip, start, start + 24 * hour),
             QStringLiteral("last 24 hours: 91.6 % available; bad 14:00 to 15:30; not checked 00:00 to 06:00"));
}

void AvailabilityTest::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << qint64(0) << "0 s";
    QTest::newRow("under a minute") << qint64(59) << "59 s";
    QTest::newRow("a minute") << qint64(60) << "1 min";
    QTest::newRow("three minutes") << qint64(180) << "3 min";
    // 7800 is 2 * 3600 + 600, so two hours and ten minutes.
    QTest::newRow("hours and minutes") << qint64(7800) << "2 h 10 min";
    // One second short of a day: the 59 seconds left over are dropped, not rounded up to "1 d".
    QTest::newRow("just under a day") << qint64(86399) << "23 h 59 min";
    // 90000 is 86400 + 3600. From a day on the two units are days and hours.
    QTest::newRow("days and hours") << qint64(90000) << "1 d 1 h";
    // A span below zero is shown as zero, without a minus sign.
    QTest::newRow("negative") << qint64(-5) << "0 s";
}

void AvailabilityTest::durationText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(history::durationText(seconds), expected);
}

QTEST_GUILESS_MAIN(AvailabilityTest)
#include "tst_availability.moc"
