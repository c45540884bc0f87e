// The command line of quorrin-check: every option in its short, long and "=" forms, the values
// each takes and refuses, the combinations that are refused, and the first problem winning.

#include "check/CheckOptions.h"

#include <QtTest>

#include <functional>

using namespace quorrin;
using check::CheckOptions;
using check::OutputFormat;

// QFETCH and addColumn carry the expected options through QVariant, which needs the type known to
// the meta-type system before the tests below use it as a column.
Q_DECLARE_METATYPE(check::CheckOptions)

namespace {

// The defaults with a change.
CheckOptions with(const std::function<void(CheckOptions&)>& change)
{
    // Starts from the struct's own defaults, so a row names just the fields its command line
    // changes, and the comparison still catches any other field the parser touched.
    CheckOptions options;
    change(options);
    return options;
}

// Expects one domain and everything else at its default. Capturing by reference is sound because
// with() calls the lambda before it returns.
CheckOptions checkOf(const QString& domain)
{
    return with([&domain](CheckOptions& o) { o.domain = domain; });
}

// Sets all first and applies the change afterwards, so a row using --all adds only its further
// options.
CheckOptions checkOfAll(const std::function<void(CheckOptions&)>& change = {})
{
    return with([&change](CheckOptions& o) {
        o.all = true;
        // The default argument is an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (change)
            change(o);
    });
}

// Text for the failure message of readsWhatIsAsked(). A field added to CheckOptions needs a place
// here too, or a mismatch in it prints two identical descriptions. The arg() calls fill the lowest
// marker left, so their order must follow the numbering.
QString described(const CheckOptions& o)
{
    return QStringLiteral("domain=%1 all=%2 timeout=%3 store=%4 settings=%5 format=%6 output=%7 parallel=%8 "
                          "acceptHostKey=%9 help=%10 version=%11")
        .arg(o.domain.value_or(QStringLiteral("<none>")))
        .arg(o.all)
        .arg(o.timeout)
        .arg(o.store, o.settings)
        .arg(o.format == OutputFormat::Nagios ? "nagios" : "prometheus")
        .arg(o.output)
        .arg(o.parallel)
        .arg(o.acceptHostKey.value_or(QStringLiteral("<none>")))
        .arg(o.help)
        .arg(o.version);
}

}  // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data: the body then runs once for each row, with the row's name in the report.
class CheckOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void readsWhatIsAsked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CheckOptions>("expected");

        QTest::newRow("-H") << QStringList{"-H", "web1"} << checkOf("web1");
        QTest::newRow("--hostname") << QStringList{"--hostname", "web1"} << checkOf("web1");
        QTest::newRow("--hostname=") << QStringList{"--hostname=web1"} << checkOf("web1");
        // The argument after -H is taken as its value unseen: here the domain becomes "--all" and
        // the flag all stays false.
        QTest::newRow("a domain that looks like an option") << QStringList{"-H", "--all"} << checkOf("--all");
        // Only the first "=" parts name from value, so "--store=a=b.mdb" gives the file "a=b.mdb".
        QTest::newRow("a value holding =")
            << QStringList{"--store=a=b.mdb", "--all"} << checkOfAll([](CheckOptions& o) { o.store = "a=b.mdb"; });
        QTest::newRow("every server, defaults") << QStringList{"--all"} << checkOfAll();
        QTest::newRow("-j and -t") << QStringList{"--all", "-j", "4", "-t", "2"} << checkOfAll([](CheckOptions& o) {
            o.parallel = 4;
            o.timeout = 2;
        });
        // 64 and 86400 are the highest values accepted; the table of refusals tries 65 and 86401.
        QTest::newRow("long forms with =")
            << QStringList{"--parallel=64", "--timeout=86400", "--all", "--format=prometheus", "--output=x.prom"}
            << checkOfAll([](CheckOptions& o) {
                   o.parallel = 64;
                   o.timeout = 86400;
                   o.format = OutputFormat::Prometheus;
                   o.output = "x.prom";
               });
        // The expected options leave the format alone, so this row also holds nagios to be the
        // default.
        QTest::newRow("store, settings, nagios")
            << QStringList{"--store", "/srv/S.mdb", "--settings", "s.ini", "--format", "nagios", "-H", "a"}
            << with([](CheckOptions& o) {
                   o.domain = "a";
                   o.store = "/srv/S.mdb";
                   o.settings = "s.ini";
               });
        // A repeated option is no error: 3 is read, then replaced by 7.
        QTest::newRow("the last of a repeated option")
            << QStringList{"-H", "a", "-t", "3", "-t", "7"} << with([](CheckOptions& o) {
                   o.domain = "a";
                   o.timeout = 7;
               });
        // Accepting a host key needs neither -H nor --all, and both stay unset.
        QTest::newRow("host key") << QStringList{"--accept-host-key", "web1", "--store", "S.mdb"}
                                  << with([](CheckOptions& o) {
                                         o.acceptHostKey = "web1";
                                         o.store = "S.mdb";
                                     });
        QTest::newRow("help alone") << QStringList{"-h"} << with([](CheckOptions& o) { o.help = true; });
        // The same -H with --all is refused without --help. Help lifts that check, yet the domain
        // and the flag are still recorded.
        QTest::newRow("help beside a refused combination")
            << QStringList{"-H", "a", "--all", "--help"} << with([](CheckOptions& o) {
                   o.domain = "a";
                   o.all = true;
                   o.help = true;
               });
        QTest::newRow("version") << QStringList{"--version"} << with([](CheckOptions& o) { o.version = true; });
        QTest::newRow("-V") << QStringList{"-V"} << with([](CheckOptions& o) { o.version = true; });
    }

    void readsWhatIsAsked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CheckOptions, expected);
        const check::ParsedCheckOptions parsed = check::parseCheckOptions(arguments);
        // Checked before the options, so that a wrongly refused line fails with the parser's own
        // message.
        QVERIFY2(!parsed.problem, qPrintable(parsed.problem.value_or(QString())));
        QVERIFY2(parsed.options == expected,
                 qPrintable(described(parsed.options) + QStringLiteral("\nexpected ") + described(expected)));
    }

    void refusesWhatCannotBeUsed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The whole message, compared exactly. It names the option as it was typed, so -t and
        // --timeout give different texts for the same mistake.
        QTest::addColumn<QString>("problem");

        QTest::newRow("unknown option") << QStringList{"--bogus"} << R"(unknown option or argument "--bogus")";
        QTest::newRow("stray argument") << QStringList{"-H", "a", "b"} << R"(unknown option or argument "b")";
        // The "=" form belongs to long options: "-j=4" is not split, and the whole argument is
        // reported.
        QTest::newRow("short option with =") << QStringList{"-j=4", "--all"} << R"(unknown option or argument "-j=4")";
        // A flag takes no value, so even a long one with "=" is unknown as a whole.
        QTest::newRow("flag with a value") << QStringList{"--all=yes"} << R"(unknown option or argument "--all=yes")";
        QTest::newRow("the child's report is gone")
            << QStringList{"-H", "a", "--report"} << R"(unknown option or argument "--report")";
        QTest::newRow("nothing to check") << QStringList{} << "give -H DOMAIN or --all";
        QTest::newRow("both") << QStringList{"-H", "a", "--all"} << "-H and --all exclude each other";
        QTest::newRow("no domain") << QStringList{"-H"} << "-H needs a domain";
        // An empty value counts as a missing one, and the message leaves out the "=".
        QTest::newRow("empty domain") << QStringList{"--hostname="} << "--hostname needs a domain";
        QTest::newRow("zero seconds") << QStringList{"-H", "a", "-t", "0"}
                                      << "-t needs a whole number of seconds from 1 to 86400";
        // A day has 24 * 60 * 60 = 86400 seconds, so this is the first value above the range.
        QTest::newRow("a day and a second")
            << QStringList{"-H", "a", "-t", "86401"} << "-t needs a whole number of seconds from 1 to 86400";
        QTest::newRow("no number") << QStringList{"-H", "a", "--timeout", "ten"}
                                   << "--timeout needs a whole number of seconds from 1 to 86400";
        // A missing number gets the same message as one out of range.
        QTest::newRow("seconds missing") << QStringList{"-H", "a", "-t"}
                                         << "-t needs a whole number of seconds from 1 to 86400";
        QTest::newRow("fraction") << QStringList{"-H", "a", "--timeout=2.5"}
                                  << "--timeout needs a whole number of seconds from 1 to 86400";
        QTest::newRow("format") << QStringList{"--all", "--format", "xml"} << "--format needs nagios or prometheus";
        QTest::newRow("format missing") << QStringList{"--all", "--format"} << "--format needs nagios or prometheus";
        QTest::newRow("no probes at once") << QStringList{"--all", "-j", "0"} << "-j needs a number from 1 to 64";
        QTest::newRow("too many at once")
            << QStringList{"--all", "--parallel", "65"} << "--parallel needs a number from 1 to 64";
        QTest::newRow("no store file") << QStringList{"--all", "--store", ""} << "--store needs a file";
        QTest::newRow("no settings file") << QStringList{"-H", "a", "--settings"} << "--settings needs a file";
        QTest::newRow("no output file") << QStringList{"-H", "a", "--output="} << "--output needs a file";
        QTest::newRow("host key and a check") << QStringList{"--accept-host-key", "a", "-H", "a"}
                                              << "--accept-host-key goes with --store and --settings only";
        // The flag comes first here and the host key second: the refusal does not depend on their
        // order.
        QTest::newRow("host key and every server") << QStringList{"--all", "--accept-host-key", "a"}
                                                   << "--accept-host-key goes with --store and --settings only";
        QTest::newRow("host key of nothing") << QStringList{"--accept-host-key"} << "--accept-host-key needs a domain";
        // An argument that cannot be read is refused before --help is seen.
        QTest::newRow("unknown before help")
            << QStringList{"--bogus", "--help"} << R"(unknown option or argument "--bogus")";
        // Both values are out of range, but only the one further left is reported.
        QTest::newRow("the first problem")
            << QStringList{"-t", "0", "-j", "0"} << "-t needs a whole number of seconds from 1 to 86400";
    }

    void refusesWhatCannotBeUsed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        const check::ParsedCheckOptions parsed = check::parseCheckOptions(arguments);
        // A line accepted by mistake shows up as "<accepted>", a text no row expects, instead of
        // an empty one.
        QCOMPARE(parsed.problem.value_or(QStringLiteral("<accepted>")), problem);
    }

    // The usage names every form and the help every option, state and gauge.
    void usageAndHelp()
    {
        const QString usage = check::checkUsage();
        QVERIFY(usage.startsWith(QLatin1String("Usage: quorrin-check -H DOMAIN ")));
        QVERIFY(usage.endsWith(u'\n'));
        // Fragments looked up as written, spaces included; the one not found becomes the failure
        // message.
        for (const char* form : {"--all [-j N]", "--accept-host-key DOMAIN", "--help | --version"})
            QVERIFY2(usage.contains(QLatin1String(form)), form);
        const QString help = check::checkHelp();
        // Rewording an option's line in the help means changing it here as well. The numbers 0 to
        // 3 are the exit codes of Nagios plugins.
        for (const char* item :
             {"-H, --hostname DOMAIN", "--all", "-t, --timeout SECONDS", "--store FILE", "--settings FILE",
              "--format FORMAT", "--output FILE", "-h, --help", "-V, --version", "-j, --parallel N",
              "--accept-host-key DOMAIN", "0 OK", "1 WARNING", "2 CRITICAL", "3 UNKNOWN", "quorrin_server_up"})
            QVERIFY2(help.contains(QLatin1String(item)), item);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included after the class
// because Q_OBJECT stands in a source file, not a header.
QTEST_GUILESS_MAIN(CheckOptionsTest)
#include "tst_checkoptions.moc"
