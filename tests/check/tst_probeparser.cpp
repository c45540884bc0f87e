// Taking the status probe's output apart: the cut into uptime, backup and RAID parts, the uptime
// text, the backup verdict and the leading-number reading, also under a comma-decimal locale and
// on texts of millions of characters; and the backup report that the documentation's example
// script writes, read as the probe reads it.

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "check/ProbeParser.h"

using quorrin::check::BackupEvaluation;
using quorrin::check::BackupVerdict;
using quorrin::check::EvaluateBackup;
using quorrin::check::FormatUptime;
using quorrin::check::LeadingNumber;
using quorrin::check::ParseProbeOutput;
using quorrin::check::ProbeResult;

// Checks the probe parser with tables of input and expected output, one pair of data and test
// functions for each parser function, and with single tests for locale and size. The layout tests
// send the output of ParseProbeOutput on to EvaluateBackup, so a wrong cut also shows up as a
// wrong verdict or cell text. The last test runs the example script in a shell and builds a
// capture from the files it leaves. The metatype declaration lets the verdict enum be a column of
// these tables.
Q_DECLARE_METATYPE(quorrin::check::BackupVerdict)

namespace quorrin::check {
// Readable verdicts in failure messages.
char* toString(BackupVerdict verdict)
{
    // Qt Test finds this overload through the namespace of the enum, so it has to stay in
    // quorrin::check. Qt Test frees the returned text with delete[], which is why each name is
    // copied with qstrdup instead of being returned as a literal.
    switch (verdict) {
    case BackupVerdict::NotAvailable: return qstrdup("NotAvailable");
    case BackupVerdict::Failed: return qstrdup("Failed");
    case BackupVerdict::Succeeded: return qstrdup("Succeeded");
    }
    // Reached only by a value outside the listed verdicts. With no default label in the switch, a
    // compiler can warn when a new verdict is not handled.
    return qstrdup("?");
}
}  // namespace quorrin::check

namespace {

// Expected reading of numbers too large for a double.
const double kInfinity = std::numeric_limits<double>::infinity();

// A /proc/mdstat text of at least the given number of characters, as a server with many arrays
// shows it. Holds capital P's only in its first word.
QString mdstatOfSize(qsizetype atLeast)
{
    // The parser cuts at a capital P, so text added here must not contain another one, or the
    // tests that compare the whole RAID text would no longer prove where the cut fell.
    QString text = QStringLiteral("Personalities : [raid1] [raid6] [raid5] [raid4]\n");
    // The size is tested before each array is added, so the result can exceed the request by part
    // of an array and the closing line. A request for 1 character adds no array, since the first
    // line is already longer.
    for (int array = 0; text.size() < atLeast; ++array) {
        const QString n = QString::number(array);
        text += QStringLiteral("md") + n + QStringLiteral(" : active raid1 sdb") + n + QStringLiteral("[1] sda") + n
            + QStringLiteral("[0]\n      976630336 blocks super "
                             "1.2 [2/2] [UU]\n      bitmap: 0/8 "
                             "pages [0KB], 65536KB chunk\n\n");
    }
    text += QStringLiteral("unused devices: <none>\n");
    return text;
}

}  // namespace

class TestProbeParser : public QObject {
    Q_OBJECT

private slots:
    void parseProbeOutput_data();
    void parseProbeOutput();
    void formatUptime_data();
    void formatUptime();
    void leadingNumber_data();
    void leadingNumber();
    void evaluateBackup_data();
    void evaluateBackup();
    void decimalPointIgnoresCommaLocale();
    void textsOfMillionsOfCharacters();
    void exampleBackupReport_data();
    void exampleBackupReport();
};

// The rows pin down the cut. The uptime is the text before the first line feed, and the RAID text
// starts at the first capital P after it. What lies between is the backup part: its first line is
// the status and the rest is the time, which becomes "Time Unknown" when its leading number is
// zero.
void TestProbeParser::parseProbeOutput_data()
{
    QTest::addColumn<QString>("captured");
    QTest::addColumn<QString>("uptimeText");
    QTest::addColumn<QString>("uptimeDisplay");
    QTest::addColumn<QString>("backupStatus");
    QTest::addColumn<QString>("backupTime");
    QTest::addColumn<QString>("mdstat");
    QTest::addColumn<BackupVerdict>("verdict");
    QTest::addColumn<QString>("cellText");

    const QString unknown = QStringLiteral("Time Unknown");
    const QString emptyRaid = QStringLiteral("Personalities : []\n");

    QTest::newRow("full report") << QStringLiteral(
        "93784\n0\n03:00\nPersonalities : [raid1]\nmd0 : active raid1 sda1[0] "
        "sdb1[1]\n") << QStringLiteral("93784")
                                 << QStringLiteral("1d,2h,3m") << QStringLiteral("0") << QStringLiteral("03:00\n")
                                 << QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sda1[0] sdb1[1]\n")
                                 << BackupVerdict::Succeeded << QStringLiteral("03:00\n");
    QTest::newRow("nothing after the status line")
        << QStringLiteral("3600\n1\nPersonalities : []\n") << QStringLiteral("3600") << QStringLiteral("1h,0m")
        << QStringLiteral("1") << unknown << emptyRaid << BackupVerdict::Failed << unknown;
    // The empty line stays part of the time. Reading the number skips the line feed and finds 4,
    // so the text is kept exactly as it came, line feeds included.
    QTest::newRow("line feeds before the time")
        << QStringLiteral("45\n2\n\n04:15\nPersonalities : []\n") << QStringLiteral("45") << QStringLiteral("0m")
        << QStringLiteral("2") << QStringLiteral("\n04:15\n") << emptyRaid << BackupVerdict::Failed
        << QStringLiteral("\n04:15\n");
    // Two texts differ here: the parser reports "Time Unknown" for "done", but the cell shows
    // "N/A" because the status gives no verdict at all.
    QTest::newRow("status not a number") << QStringLiteral("7200\nok\ndone\nPersonalities : []\n")
                                         << QStringLiteral("7200") << QStringLiteral("2h,0m") << QStringLiteral("ok")
                                         << unknown << emptyRaid << BackupVerdict::NotAvailable
                                         << QStringLiteral("N/A");
    // The cut falls at "Partial", so nothing is left after the status line and the time is
    // unknown, while the backup text ends up in front of the RAID text.
    QTest::newRow("capital P in the backup text moves the cut")
        << QStringLiteral("300\n0\nPartial copy\nPersonalities : []\n") << QStringLiteral("300") << QStringLiteral("5m")
        << QStringLiteral("0") << unknown << QStringLiteral("Partial copy\nPersonalities : []\n")
        << BackupVerdict::Succeeded << unknown;
    // Without a line feed the same text serves as uptime, status and time. 12345 s is 3 hours
    // (10800) and 25 minutes (1500), and as a status it is a number other than zero, hence Failed.
    QTest::newRow("no line feed at all") << QStringLiteral("12345") << QStringLiteral("12345")
                                         << QStringLiteral("3h,25m") << QStringLiteral("12345")
                                         << QStringLiteral("12345") << QString() << BackupVerdict::Failed
                                         << QStringLiteral("12345");
    QTest::newRow("empty text") << QString() << QString() << QStringLiteral("0m") << QString() << unknown << QString()
                                << BackupVerdict::NotAvailable << QStringLiteral("N/A");

    // Further layouts.
    QTest::newRow("both report files missing")
        << QStringLiteral("93784\nPersonalities : []\n") << QStringLiteral("93784") << QStringLiteral("1d,2h,3m")
        << QString() << unknown << emptyRaid << BackupVerdict::NotAvailable << QStringLiteral("N/A");
    QTest::newRow("no RAID text") << QStringLiteral("60\n0\n05:00\n") << QStringLiteral("60") << QStringLiteral("1m")
                                  << QStringLiteral("0") << QStringLiteral("05:00\n") << QString()
                                  << BackupVerdict::Succeeded << QStringLiteral("05:00\n");
    // The search for the capital P begins after the first line feed, so "P60" stays whole as the
    // uptime text. It has no leading number and is shown as 0m.
    QTest::newRow("capital P in the uptime line does not cut")
        << QStringLiteral("P60\n1\n05:00\n") << QStringLiteral("P60") << QStringLiteral("0m") << QStringLiteral("1")
        << QStringLiteral("05:00\n") << QString() << BackupVerdict::Failed << QStringLiteral("05:00\n");
    // With no line feed the search covers the whole text: the RAID part starts at "P34" and "12"
    // is left as both status and time, yet the uptime text keeps all of "12P34".
    QTest::newRow("without a line feed the cut looks at the uptime digits too")
        << QStringLiteral("12P34") << QStringLiteral("12P34") << QStringLiteral("0m") << QStringLiteral("12")
        << QStringLiteral("12") << QStringLiteral("P34") << BackupVerdict::Failed << QStringLiteral("12");
    QTest::newRow("small p does not cut")
        << QStringLiteral("60\n0\npending 03:00\nPersonalities : []\n") << QStringLiteral("60") << QStringLiteral("1m")
        << QStringLiteral("0") << unknown << emptyRaid << BackupVerdict::Succeeded << unknown;
    QTest::newRow("empty uptime line") << QStringLiteral("\n0\n2024-05-01 03:00\nPersonalities : []\n") << QString()
                                       << QStringLiteral("0m") << QStringLiteral("0")
                                       << QStringLiteral("2024-05-01 03:00\n") << emptyRaid << BackupVerdict::Succeeded
                                       << QStringLiteral("2024-05-01 03:00\n");
}

void TestProbeParser::parseProbeOutput()
{
    QFETCH(QString, captured);

    const ProbeResult result = ParseProbeOutput(captured);
    QTEST(result.UptimeText, "uptimeText");
    QTEST(result.UptimeDisplay, "uptimeDisplay");
    QTEST(result.BackupStatus, "backupStatus");
    QTEST(result.BackupTime, "backupTime");
    QTEST(result.MdstatText, "mdstat");

    // Takes the parsed texts, not the expected ones, so the two functions are tested in the order
    // in which their results depend on each other.
    const BackupEvaluation evaluation = EvaluateBackup(result.BackupStatus, result.BackupTime);
    QTEST(evaluation.verdict, "verdict");
    QTEST(evaluation.cellText, "cellText");
}

// Seconds are rounded down to whole minutes and split into days, hours and minutes. Leading units
// are left out for short uptimes, but once days are shown the hours and minutes follow even when
// they are zero, as 86400 shows.
void TestProbeParser::formatUptime_data()
{
    QTest::addColumn<QString>("uptime");
    QTest::addColumn<QString>("display");

    QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("0m");
    QTest::newRow("59") << QStringLiteral("59") << QStringLiteral("0m");
    QTest::newRow("empty") << QString() << QStringLiteral("0m");
    QTest::newRow("60") << QStringLiteral("60") << QStringLiteral("1m");
    QTest::newRow("3599") << QStringLiteral("3599") << QStringLiteral("59m");
    QTest::newRow("3600") << QStringLiteral("3600") << QStringLiteral("1h,0m");
    QTest::newRow("86399") << QStringLiteral("86399") << QStringLiteral("23h,59m");
    QTest::newRow("86400") << QStringLiteral("86400") << QStringLiteral("1d,0h,0m");
    QTest::newRow("90061") << QStringLiteral("90061") << QStringLiteral("1d,1h,1m");
    QTest::newRow("1234567") << QStringLiteral("1234567") << QStringLiteral("14d,6h,56m");
    QTest::newRow("1620") << QStringLiteral("1620") << QStringLiteral("27m");
    QTest::newRow("3660") << QStringLiteral("3660") << QStringLiteral("1h,1m");
    // Days are rounded down, so -60 s is day -1 plus 86340 s, which is 23 hours and 59 minutes.
    // The minus sign applies to the days alone.
    QTest::newRow("-60") << QStringLiteral("-60") << QStringLiteral("-1d,23h,59m");
    QTest::newRow("12abc") << QStringLiteral("12abc") << QStringLiteral("0m");

    // Rounding down, also below zero.
    QTest::newRow("fraction dropped") << QStringLiteral("119.99") << QStringLiteral("1m");
    // -0.5 goes down to -1 s, not to 0. That is day -1 plus 86399 s, the same display as for -60.
    QTest::newRow("negative fraction goes down") << QStringLiteral("-0.5") << QStringLiteral("-1d,23h,59m");
    QTest::newRow("minus one day") << QStringLiteral("-86400") << QStringLiteral("-1d,0h,0m");
    // -82800 s is day -1 plus 1 hour. The two counts add up to zero, and the expected text then
    // holds the minutes alone.
    QTest::newRow("days and hours cancel out") << QStringLiteral("-82800") << QStringLiteral("0m");
    // Blanks, tabs and line feeds are skipped between digits too, so this reads as 120 s.
    QTest::newRow("blanks and sign") << QStringLiteral(" +1 2\t0\n") << QStringLiteral("2m");
    QTest::newRow("no exponent") << QStringLiteral("1e5") << QStringLiteral("0m");
    QTest::newRow("no digit grouping") << QStringLiteral("100000000000") << QStringLiteral("1157407d,9h,46m");

    // The ends of the exact range and beyond.
    QTest::newRow("largest exact") << QStringLiteral("9223372036854774784")
                                   << QStringLiteral("106751991167300d,15h,13m");
    // -2^63 is itself a double and fits the range, so it is split exactly, whereas the next double
    // below it gets the limit text.
    QTest::newRow("smallest exact") << QStringLiteral("-9223372036854775808")
                                    << QStringLiteral("-106751991167301d,8h,29m");
    // A double can't hold 2^63 - 1 and rounds it up to 2^63, which is just out of range. From
    // there on a fixed limit is shown instead of a converted number that would overflow.
    QTest::newRow("2^63 - 1 reads as 2^63")
        << QStringLiteral("9223372036854775807") << QStringLiteral(">=106751991167300d");
    QTest::newRow("below -2^63") << QStringLiteral("-9223372036854777856") << QStringLiteral("<=-106751991167301d");
    // These digits read as infinity, which must take the same path as any other value past the
    // limit.
    QTest::newRow("400 digits") << QString(400, u'9') << QStringLiteral(">=106751991167300d");
    QTest::newRow("minus 400 digits") << QStringLiteral("-") + QString(400, u'9')
                                      << QStringLiteral("<=-106751991167301d");
}

void TestProbeParser::formatUptime()
{
    QFETCH(QString, uptime);
    QTEST(FormatUptime(uptime), "display");
}

// The rows describe the accepted form: an optional sign, digits and at most one dot, with blanks,
// tabs and line feeds skipped anywhere. Reading stops at the first other character and keeps what
// came before; without a digit the result is 0.
void TestProbeParser::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("42") << QStringLiteral("42") << 42.0;
    QTest::newRow("spaced 42") << QStringLiteral(" 4 2") << 42.0;
    QTest::newRow("line feed first") << QStringLiteral("\n7") << 7.0;
    QTest::newRow("comma ends") << QStringLiteral("1,5") << 1.0;
    QTest::newRow("-3x") << QStringLiteral("-3x") << -3.0;
    QTest::newRow("2.5") << QStringLiteral("2.5") << 2.5;
    QTest::newRow("03:00") << QStringLiteral("03:00") << 3.0;
    QTest::newRow("abc") << QStringLiteral("abc") << 0.0;
    QTest::newRow("empty") << QString() << 0.0;

    // Skipping works between the sign, the digits and the dot alike, so this reads as "-12.5".
    QTest::newRow("blanks inside the number") << QStringLiteral("\t- 1\n2 .\t5") << -12.5;
    QTest::newRow("plus sign") << QStringLiteral("+8") << 8.0;
    QTest::newRow("sign alone") << QStringLiteral("- x") << 0.0;
    // Only one sign is accepted. The second ends the reading before any digit, which gives 0 and
    // not -5.
    QTest::newRow("two signs") << QStringLiteral("+-5") << 0.0;
    QTest::newRow("dot first") << QStringLiteral(".25") << 0.25;
    QTest::newRow("dot last") << QStringLiteral("5.") << 5.0;
    QTest::newRow("dot alone") << QStringLiteral(".") << 0.0;
    QTest::newRow("second dot ends") << QStringLiteral("1.2.3") << 1.2;
    QTest::newRow("leading zeros") << QStringLiteral("000017") << 17.0;
    QTest::newRow("no exponent") << QStringLiteral("1e3") << 1.0;
    QTest::newRow("no hexadecimal") << QStringLiteral("0x1A") << 0.0;
    // A carriage return ends the number although a line feed does not, so a text that starts with
    // one reads as 0.
    QTest::newRow("carriage return not skipped") << QStringLiteral("\r5") << 0.0;
    // The escape takes exactly four hexadecimal digits, so the text is a no-break space followed
    // by the digit 5.
    QTest::newRow("no-break space not skipped") << QStringLiteral("\u00A05") << 0.0;
    QTest::newRow("only ASCII digits") << QStringLiteral("\u0663") << 0.0;
    QTest::newRow("fullwidth digit ends") << QStringLiteral("4\uFF15") << 4.0;
    // The digits round to the nearest double instead of being cut off or rejected.
    QTest::newRow("more digits than a double holds")
        << QStringLiteral("12345678901234567890123") << 1.2345678901234568e22;
    QTest::newRow("400 digits") << QString(400, u'9') << kInfinity;
    QTest::newRow("minus 400 digits") << QStringLiteral("-") + QString(400, u'9') << -kInfinity;
    // The value is 10 to the power of -401, far below the smallest double above zero, so it
    // becomes 0 without an error.
    QTest::newRow("too small") << QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1") << 0.0;
}

void TestProbeParser::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    const double read = LeadingNumber(text);
    QCOMPARE(read, value);
    if (value == 0.0)
        QVERIFY(read == 0.0);  // QCOMPARE on doubles is fuzzy; zero must be exactly zero
}

// The first character decides whether there is a verdict at all: it must be an ASCII digit, or the
// cell shows "N/A" and the time is ignored. After that a leading number of zero means success and
// any other means failure, and the time goes into the cell unchanged.
void TestProbeParser::evaluateBackup_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("time");
    QTest::addColumn<BackupVerdict>("verdict");
    QTest::addColumn<QString>("cellText");

    const QString time = QStringLiteral("\n2024-05-01 03:00\n");
    QTest::newRow("empty") << QString() << time << BackupVerdict::NotAvailable << QStringLiteral("N/A");
    QTest::newRow("word") << QStringLiteral("ok") << time << BackupVerdict::NotAvailable << QStringLiteral("N/A");
    // LeadingNumber would skip this blank and read 0, but the check of the first character comes
    // before it and gives no verdict.
    QTest::newRow("blank before the digit")
        << QStringLiteral(" 0") << time << BackupVerdict::NotAvailable << QStringLiteral("N/A");
    QTest::newRow("minus sign first") << QStringLiteral("-1") << time << BackupVerdict::NotAvailable
                                      << QStringLiteral("N/A");
    QTest::newRow("other script's digit")
        << QStringLiteral("\u0661") << time << BackupVerdict::NotAvailable << QStringLiteral("N/A");
    QTest::newRow("0") << QStringLiteral("0") << time << BackupVerdict::Succeeded << time;
    // Words after the number don't matter: reading stops at the "e" with 0.0.
    QTest::newRow("0.0 with words") << QStringLiteral("0.0 errors") << time << BackupVerdict::Succeeded << time;
    QTest::newRow("comma ends the number") << QStringLiteral("0,5") << time << BackupVerdict::Succeeded << time;
    QTest::newRow("1") << QStringLiteral("1") << time << BackupVerdict::Failed << time;
    QTest::newRow("fraction") << QStringLiteral("0.5") << time << BackupVerdict::Failed << time;
    // The blank is skipped, so the status reads as 01, which is 1 and not the 0 it starts with.
    QTest::newRow("blank inside the number") << QStringLiteral("0 1") << time << BackupVerdict::Failed << time;
    QTest::newRow("time kept as it is") << QStringLiteral("2") << QStringLiteral("Time Unknown")
                                        << BackupVerdict::Failed << QStringLiteral("Time Unknown");
}

void TestProbeParser::evaluateBackup()
{
    QFETCH(QString, status);
    QFETCH(QString, time);
    const BackupEvaluation evaluation = EvaluateBackup(status, time);
    QTEST(evaluation.verdict, "verdict");
    QTEST(evaluation.cellText, "cellText");
}

void TestProbeParser::decimalPointIgnoresCommaLocale()
{
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault replaces it.
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The returned pointer belongs to the C library and a later setlocale call may overwrite it,
    // so the name is copied into a string before the loop below.
    const std::string previousCLocale = std::setlocale(LC_ALL, nullptr);
    bool cLocaleSet = false;
    // Systems spell the same locale differently. A name that is not installed returns null and
    // leaves the locale as it was, so the next one can be tried.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            cLocaleSet = true;
            break;
        }
    }
    // A failing QCOMPARE returns from the function at once, so the guard must stand before the
    // first one. Otherwise the German locales would stay set for the tests that follow.
    const auto restore = qScopeGuard([&] {
        QLocale::setDefault(previousDefault);
        std::setlocale(LC_ALL, previousCLocale.c_str());
    });
    // A missing C locale doesn't fail the test, since the checks below still cover Qt's default
    // locale.
    if (!cLocaleSet)
        qInfo("The C library has no German locale here; only Qt's default locale is German.");
    else
        QCOMPARE(*std::localeconv()->decimal_point, ',');
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));

    QCOMPARE(LeadingNumber(QStringLiteral("2.5")), 2.5);
    QCOMPARE(LeadingNumber(QStringLiteral("2,5")), 2.0);
    QCOMPARE(FormatUptime(QStringLiteral("90061.75")), QStringLiteral("1d,1h,1m"));
    // German groups digits with dots, so a locale-aware conversion of the day count could print
    // 1.157.407d here.
    QCOMPARE(FormatUptime(QStringLiteral("100000000000")), QStringLiteral("1157407d,9h,46m"));
    // The comma ends the number, leaving 0 and a success. Read with a decimal comma it would be
    // 0.5 and a failure, the verdict that the next line expects for the dot.
    QCOMPARE(EvaluateBackup(QStringLiteral("0,5"), QStringLiteral("x")).verdict, BackupVerdict::Succeeded);
    QCOMPARE(EvaluateBackup(QStringLiteral("0.5"), QStringLiteral("x")).verdict, BackupVerdict::Failed);

    // The same rules hold inside the full parse: the dot drops the fraction of the uptime, and
    // "0,000" reads as 0, so the time counts as unknown.
    const ProbeResult result = ParseProbeOutput(QStringLiteral("1234567.9\n0\n0,000\nPersonalities : []\n"));
    QCOMPARE(result.UptimeDisplay, QStringLiteral("14d,6h,56m"));
    QCOMPARE(result.BackupTime, QStringLiteral("Time Unknown"));
}

void TestProbeParser::textsOfMillionsOfCharacters()
{
    // A one with two million zeros is far beyond the range of a double, so it must come out as
    // infinity in the number, as the limit text in the uptime and as a failure in the verdict.
    const QString hugeNumber = QStringLiteral("1") + QString(2'000'000, u'0');
    QCOMPARE(LeadingNumber(hugeNumber), kInfinity);
    QCOMPARE(LeadingNumber(QStringLiteral("-") + hugeNumber), -kInfinity);
    QCOMPARE(FormatUptime(hugeNumber), QStringLiteral(">=106751991167300d"));
    QCOMPARE(EvaluateBackup(hugeNumber, QString()).verdict, BackupVerdict::Failed);

    const QString manyZeros = QString(1'000'000, u'0') + QStringLiteral(".") + QString(1'000'000, u'0');
    QVERIFY(LeadingNumber(manyZeros) == 0.0);
    QCOMPARE(EvaluateBackup(manyZeros, QString()).verdict, BackupVerdict::Succeeded);
    // The 3 stands at decimal place 1000001, too small for a double, so the result is 0 even
    // though one digit is not zero.
    QCOMPARE(LeadingNumber(manyZeros + QStringLiteral("3")), 0.0);
    // A million leading zeros must not count towards the size of the number, which is still 3.
    QCOMPARE(LeadingNumber(QString(1'000'000, u'0') + QStringLiteral("3")), 3.0);

    QString blanks;
    // Builds three million skippable characters. With them in front of the 7 and again between the
    // digits, the reading must go on to the end and give 75.
    for (int i = 0; i < 1'000'000; ++i)
        blanks += QStringLiteral(" \t\n");
    QCOMPARE(LeadingNumber(blanks + QStringLiteral("7") + blanks + QStringLiteral("5")), 75.0);

    // A capture with a RAID text of several megabytes and a backup time line of two million
    // characters.
    const QString mdstat = mdstatOfSize(4'000'000);
    // Holds no capital P, so the cut stays at the RAID text. Its number ends at the colon with 3,
    // so the long line counts as a time and must come back in full.
    const QString backupTime = QStringLiteral("03:00 ") + QString(2'000'000, u'x') + QStringLiteral("\n");
    const ProbeResult result = ParseProbeOutput(QStringLiteral("93784\n0\n") + backupTime + mdstat);
    QCOMPARE(result.UptimeDisplay, QStringLiteral("1d,2h,3m"));
    QCOMPARE(result.BackupStatus, QStringLiteral("0"));
    // On failure QVERIFY prints just the expression, whereas QCOMPARE would first turn both texts
    // of several million characters into messages.
    QVERIFY(result.BackupTime == backupTime);
    QVERIFY(result.MdstatText == mdstat);
    QCOMPARE(EvaluateBackup(result.BackupStatus, result.BackupTime).verdict, BackupVerdict::Succeeded);
}

// The runs of a row are carried out in order on the same report path, so a later run finds the
// files of an earlier one. The time zones differ to cover offsets behind and ahead of UTC, with
// Chatham's offset not being a whole number of hours.
void TestProbeParser::exampleBackupReport_data()
{
    QTest::addColumn<QStringList>("runs");  // the backup commands, one run of the script each
    QTest::addColumn<QByteArray>("timeZone");
    QTest::addColumn<BackupVerdict>("verdict");
    QTest::addColumn<bool>("timeShown");  // the time of the last success, else "Time Unknown"

    const QStringList success{QStringLiteral("true")};
    const QStringList failure{QStringLiteral("false")};
    QTest::newRow("succeeded") << success << QByteArray("UTC") << BackupVerdict::Succeeded << true;
    QTest::newRow("succeeded, west of Greenwich")
        << success << QByteArray("America/Los_Angeles") << BackupVerdict::Succeeded << true;
    // The failed run must set the status but leave the time of the earlier success in place.
    QTest::newRow("failed after a success")
        << (success + failure) << QByteArray("Europe/Paris") << BackupVerdict::Failed << true;
    // Without a success there is no time to show, so the verdict is Failed and the cell holds the
    // parser's replacement text.
    QTest::newRow("never succeeded") << failure << QByteArray("UTC") << BackupVerdict::Failed << false;
    QTest::newRow("succeeded again after a failure")
        << (failure + success) << QByteArray("Pacific/Chatham") << BackupVerdict::Succeeded << true;
}

void TestProbeParser::exampleBackupReport()
{
    QFETCH(QStringList, runs);
    QFETCH(QByteArray, timeZone);
    QFETCH(BackupVerdict, verdict);
    QFETCH(bool, timeShown);

    // A new directory for each row, so no report from an earlier row can be read by mistake.
    QTemporaryDir server;
    QVERIFY(server.isValid());
    const QString report = server.filePath(QStringLiteral("backupreport"));
    for (const QString& command : runs) {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the script at the temporary directory. The change is made in a copy of the
        // environment, so neither this variable nor TZ affects the test process itself.
        environment.insert(QStringLiteral("QUORRIN_BACKUP_REPORT"), report);
        environment.insert(QStringLiteral("TZ"), QString::fromLatin1(timeZone));
        script.setProcessEnvironment(environment);
        // The script is passed to sh as a file argument, so it needs no execute permission. The
        // path comes from the source tree, which means the documented script itself is tested and
        // not a copy.
        script.start(QStringLiteral("sh"),
                     {QStringLiteral(QUORRIN_SOURCE_DIR "/data/doc/examples/backup-report"), command});
        // Also false when the shell can't be started or is still running after ten seconds, so the
        // exit code below is only read from a finished run.
        QVERIFY(script.waitForFinished(10000));
        QCOMPARE(script.exitCode(), command == QLatin1String("true") ? 0 : 1);  // the command's status
    }

    // What the status probe prints: the uptime line, both files, /proc/mdstat.
    const auto contents = [](const QString& path) {
        // A file that can't be opened gives an empty text, so a missing success file adds nothing
        // to the capture.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The smallest text is enough here, because it only has to begin with the capital P at which
    // the backup part ends.
    const QString mdstat = mdstatOfSize(1);
    const QString successTime = contents(report + QStringLiteral(".success"));
    // The order matters: the report must end its status line with a line feed, or the success time
    // would run into the status.
    const ProbeResult result = ParseProbeOutput(QStringLiteral("93784\n") + contents(report) + successTime + mdstat);
    QCOMPARE(result.MdstatText, mdstat);  // the report moved no cut
    const BackupEvaluation evaluation = EvaluateBackup(result.BackupStatus, result.BackupTime);
    QCOMPARE(evaluation.verdict, verdict);
    // Returns before the pattern check, which "Time Unknown" could not pass.
    if (!timeShown) {
        QCOMPARE(evaluation.cellText, QStringLiteral("Time Unknown"));
        return;
    }
    // The anchors allow nothing around the time but one closing line feed, as in "2024-05-01 03:00
    // +0200" and its line end. An empty line before it or a second line after it would fail.
    static const QRegularExpression localTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d [+-]\\d{4}\n$"));
    QVERIFY2(localTime.match(evaluation.cellText).hasMatch(), qPrintable(evaluation.cellText));
    // The pattern alone would accept a time from anywhere, so the cell is also compared with the
    // success file.
    QCOMPARE(evaluation.cellText, successTime);
}

// Gives the test a QCoreApplication without a GUI, so it runs where there is no display. The moc
// output is included after the class because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProbeParser)
#include "tst_probeparser.moc"
