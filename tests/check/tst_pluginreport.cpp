// The plugin's judgement of a probe and its outputs: states and texts, the plugin line and its
// performance data against the guidelines' grammar, the summary of a check of every server,
// and the Prometheus text exposition (checked by promtool where it is installed).

#include "app/Settings.h"
#include "check/LocalFailure.h"
#include "check/PluginReport.h"
#include "check/ServerCheck.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Session.h"
#include "support/PluginGrammar.h"
#include "support/Promtool.h"
#include "support/SshServers.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

using namespace quorrin;
using check::PluginState;
using check::ServerReport;

// Builds probe runs and reports by hand, prints them and compares what is read back with fixed
// expectations. The main path starts with captured bytes from statusOutput, goes through
// judgeServer to a ServerReport, and from there to the plugin line, which parsePluginLine takes
// apart, or to the Prometheus text, which samples and mdSamples pick apart. Other tests skip the
// judgement and pass reports from answered straight to the printers. The tests share constant RAID
// texts and helpers but no mutable state, so none relies on another having run. Tests that use
// promtool do so as their last step.
Q_DECLARE_METATYPE(check::PluginState)
Q_DECLARE_METATYPE(check::PerfValue)
Q_DECLARE_METATYPE(check::ServerReport)

namespace {

// Stands in both for the server's answer and for the accepted baseline. Rows that pair it with
// itself expect "RAID clean"; rows that pair it with kDegradedMdstat expect a difference.
const QByteArray kHealthyMdstat = testsupport::kDefaultMdstat;
const QByteArray kDegradedMdstat = testsupport::kDegradedMdstat;
// A mirror that lacks a member while it rebuilds: [2/1] [U_] together with a recovery line. The
// expected text takes 8.5 % from that line and turns finish=17.1min into "about 17 min left".
const QByteArray kRecoveringMdstat =
    "Personalities : [raid1] \n"
    "md1 : active raid1 sdc2[2] sda2[0]\n      975585280 blocks super 1.2 [2/1] [U_]\n"
    "      [=>...................]  recovery =  8.5% (82935424/975585280) finish=17.1min speed=86738K/sec\n"
    "      bitmap: 2/8 pages [8KB], 65536KB chunk\n\nunused devices: <none>\n";
// Both members are marked (S) and the metadata is the array's own (super 1.2), so this inactive
// array counts as a fault. Compare kContainerMdstat, whose inactive md127 does not.
const QByteArray kInactiveMdstat = "Personalities : [raid1] \nmd5 : inactive sdb1[1](S) sda1[0](S)\n"
                                   "      1953259520 blocks super 1.2\n       \nunused devices: <none>\n";
// The array is whole ([2/2] [UU]) but its copies are still being brought in line, which makes a
// WARNING rather than a CRITICAL. The finish time of 1.2 minutes is written as "about 1 min left".
const QByteArray kResyncMdstat =
    "Personalities : [raid1] \nmd0 : active raid1 sdb1[1] sda1[0]\n      1046528 blocks super 1.2 [2/2] [UU]\n"
    "      [=>...................]  resync =  7.3% (76800/1046528) finish=1.2min speed=12800K/sec\n\n"
    "unused devices: <none>\n";
// Differs from kResyncMdstat in the action and its numbers. A check reads a whole array as routine
// work, so it must neither raise the state nor appear in the text.
const QByteArray kCheckMdstat =
    "Personalities : [raid1] \nmd0 : active raid1 sdb1[1] sda1[0]\n      1046528 blocks super 1.2 [2/2] [UU]\n"
    "      [======>..............]  check = 33.3% (348928/1046528) finish=0.5min speed=23261K/sec\n\n"
    "unused devices: <none>\n";
// md127 is inactive by nature: it holds the external metadata for md126, which is the array that
// carries the data. The judgement must see that from "super external:imsm" and not report an
// inactive array.
const QByteArray kContainerMdstat =
    "Personalities : [raid1] \nmd126 : active raid1 sda[1] sdb[0]\n"
    "      976759808 blocks super external:/md127/0 [2/2] [UU]\n\n"
    "md127 : inactive sdb[1](S) sda[0](S)\n      5032 blocks super external:imsm\n\nunused devices: <none>\n";

// A status probe's output as the server's shell prints it.
QByteArray statusOutput(const QByteArray& uptime, const QByteArray& report, const QByteArray& success,
                        const QByteArray& mdstat)
{
    // Just the uptime gets its line feed here. The report and success arguments must bring their
    // own, so that passing "" leaves the whole line out instead of leaving an empty one, which is
    // how the rows express a backup that reported nothing.
    return uptime + "\n" + report + success + mdstat;
}

// -1: absent; 0: false; 1: true.
int tristate(const std::optional<bool>& value)
{
    // Folds an optional bool into an int, so that a data column can expect "not known" as
    // something other than false.
    return value ? int(*value) : -1;
}

// The state names that the plugin guidelines give.
QString guidelineName(PluginState state)
{
    // Spelled out here instead of taken from the code under test, so that a wrong state name in
    // the plugin line cannot agree with itself.
    switch (state) {
    case PluginState::Ok: return QStringLiteral("OK");
    case PluginState::Warning: return QStringLiteral("WARNING");
    case PluginState::Critical: return QStringLiteral("CRITICAL");
    case PluginState::Unknown: return QStringLiteral("UNKNOWN");
    }
    return QString();
}

// A finished report that bypasses judgeServer, for tests of the printers. The text says "online"
// whatever the state is, and only an Ok report matches its baseline; the other fields are the same
// for each state.
ServerReport answered(const QString& domain, PluginState state)
{
    ServerReport report;
    report.domain = domain;
    report.state = state;
    report.text = domain + QStringLiteral(" online");
    report.probed = true;
    report.answered = true;
    report.probeSeconds = 0.25;
    report.uptimeSeconds = 93784;
    // The boot time is a fixed present minus the uptime: 1798000000 - 93784 = 1797906216, the
    // value the exposition test expects.
    report.bootTimeSeconds = 1798000000 - 93784;
    report.raidBaselineAccepted = true;
    report.raidMatchesBaseline = state == PluginState::Ok;
    report.backupOk = true;
    return report;
}

// The samples of one family: label text (as written) -> value.
QMap<QString, QString> samples(const QString& exposition, const QString& family)
{
    QMap<QString, QString> found;
    // The label part is optional, so a family without labels is stored under an empty key. Escaped
    // characters such as \" are consumed in pairs, which lets a quote inside a domain pass without
    // ending the value. A sample with further labels besides the domain does not match and is left
    // out. Because a space or a brace must follow the family name, a longer name with the same
    // beginning does not match either.
    const QRegularExpression sample(QStringLiteral("^%1(\\{domain=\"((?:[^\"\\\\]|\\\\.)*)\"\\})? (\\S+)$")
                                        .arg(QRegularExpression::escape(family)));
    for (const QString& line : exposition.split(u'\n')) {
        const QRegularExpressionMatch match = sample.match(line);
        if (match.hasMatch())
            found.insert(match.captured(2), match.captured(3));
    }
    return found;
}

// The samples of one of the arrays' families: labels (as written) -> value.
QMap<QString, QString> mdSamples(const QString& exposition, const QString& family)
{
    QMap<QString, QString> found;
    // Takes the whole label set as the key, in the order it was written, so expectations depend on
    // label order. The filesystem and failed unit families are read with it too. A label value
    // with a closing brace would not match.
    const QRegularExpression sample(QStringLiteral("^%1\\{([^}]*)\\} (\\S+)$").arg(QRegularExpression::escape(family)));
    for (const QString& line : exposition.split(u'\n')) {
        const QRegularExpressionMatch match = sample.match(line);
        if (match.hasMatch())
            found.insert(match.captured(1), match.captured(2));
    }
    return found;
}

// A status probe's output around a RAID status, judged against itself as the baseline.
ServerReport judgedAgainstItself(const QByteArray& mdstat)
{
    // The baseline is the same text as the answer and the backup succeeded, so a state other than
    // OK can come only from the health of the arrays themselves.
    check::StatusProbeRun run;
    run.capture = statusOutput("93784", "0\n", "03:00\n", mdstat);
    run.seconds = 0.5;
    return check::judgeServer(QStringLiteral("web1"), mdstat, run, 2);
}

}  // namespace

// Qt Test calls the private slots as tests and pairs a slot with the one of the same name plus
// "_data", wherever that stands in the class. The data slot runs first, and the test then runs
// once for each of its rows.
class TestPluginReport : public QObject {
    Q_OBJECT

private slots:
    void judgement_data()
    {
        // The values of a row must follow in the order and the types of these columns. A plain
        // string literal is stored as a QString, so byte columns need an explicit QByteArray. The
        // flag hasCapture is separate because an empty capture and none at all are different
        // inputs.
        QTest::addColumn<bool>("hasCapture");
        QTest::addColumn<QByteArray>("capture");
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("endedAtLimit");
        QTest::addColumn<PluginState>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("uptime");  // -1: none
        QTest::addColumn<int>("raidMatches");
        QTest::addColumn<int>("backupOk");

        const QString healthy = QString::fromLatin1(kHealthyMdstat);
        // 93784 s is 86400 + 2 * 3600 + 184, hence "up 1d,2h,3m"; the 4 seconds left over are
        // dropped. The report line "0" means that the backup succeeded, and the next line is its
        // time.
        const QByteArray ok = statusOutput("93784", "0\n", "03:00\n", kHealthyMdstat);
        QTest::newRow("healthy") << true << ok << healthy << QString() << false << PluginState::Ok
                                 << "web1 online, up 1d,2h,3m, RAID clean, backup succeeded (03:00)" << 93784.0 << 1
                                 << 1;
        // Without an accepted baseline there is nothing to compare with, so even a healthy RAID is
        // a WARNING, and raidMatches is false (0) rather than unknown (-1).
        QTest::newRow("no baseline") << true << ok << QString() << QString() << false << PluginState::Warning
                                     << "web1 online, up 1d,2h,3m, no RAID baseline accepted: open the monitor to "
                                        "accept one, backup succeeded (03:00)"
                                     << 93784.0 << 0 << 1;
        // Here two things speak against the server, the differing text and the array's fault. The
        // fault is named in brackets after the verdict on the baseline, so an operator sees what
        // differs.
        QTest::newRow("degraded RAID") << true << statusOutput("93784", "0\n", "03:00\n", kDegradedMdstat) << healthy
                                       << QString() << false << PluginState::Critical
                                       << "web1 online, up 1d,2h,3m, RAID differs from the accepted baseline (md0 "
                                          "degraded, sdb1 failed), backup succeeded (03:00)"
                                       << 93784.0 << 0 << 1;
        // The arrays' health beside the baseline: a fault is CRITICAL even when the text is the
        // accepted one, a whole array that resyncs a WARNING, a check nothing at all.
        const QString degraded = QString::fromLatin1(kDegradedMdstat);
        QTest::newRow("degraded RAID accepted as the baseline")
            << true << statusOutput("93784", "0\n", "03:00\n", kDegradedMdstat) << degraded << QString() << false
            << PluginState::Critical
            << "web1 online, up 1d,2h,3m, RAID equals the accepted baseline (md0 degraded, sdb1 failed), backup "
               "succeeded (03:00)"
            << 93784.0 << 1 << 1;
        // The missing baseline alone would give a WARNING; the degraded array raises it to
        // CRITICAL. The worse finding decides the state, while the text keeps both.
        QTest::newRow("degraded RAID without a baseline")
            << true << statusOutput("93784", "0\n", "03:00\n", kDegradedMdstat) << QString() << QString() << false
            << PluginState::Critical
            << "web1 online, up 1d,2h,3m, no RAID baseline accepted: open the monitor to accept one (md0 degraded, "
               "sdb1 failed), backup succeeded (03:00)"
            << 93784.0 << 0 << 1;
        // The accepted text equals the answer, so raidMatches is 1, yet the state is CRITICAL
        // because redundancy is still missing until the rebuild ends.
        QTest::newRow("recovery accepted as the baseline")
            << true << statusOutput("93784", "0\n", "03:00\n", kRecoveringMdstat)
            << QString::fromLatin1(kRecoveringMdstat) << QString() << false << PluginState::Critical
            << "web1 online, up 1d,2h,3m, RAID equals the accepted baseline (md1 rebuilding, recovery 8.5 %, about "
               "17 min left), backup succeeded (03:00)"
            << 93784.0 << 1 << 1;
        QTest::newRow("inactive array accepted as the baseline")
            << true << statusOutput("93784", "0\n", "03:00\n", kInactiveMdstat) << QString::fromLatin1(kInactiveMdstat)
            << QString() << false << PluginState::Critical
            << "web1 online, up 1d,2h,3m, RAID equals the accepted baseline (md5 inactive), backup succeeded (03:00)"
            << 93784.0 << 1 << 1;
        QTest::newRow("resync of a whole array")
            << true << statusOutput("93784", "0\n", "03:00\n", kResyncMdstat) << QString::fromLatin1(kResyncMdstat)
            << QString() << false << PluginState::Warning
            << "web1 online, up 1d,2h,3m, RAID clean (md0 syncing, resync 7.3 %, about 1 min left), backup succeeded "
               "(03:00)"
            << 93784.0 << 1 << 1;
        QTest::newRow("check of a whole array")
            << true << statusOutput("93784", "0\n", "03:00\n", kCheckMdstat) << QString::fromLatin1(kCheckMdstat)
            << QString() << false << PluginState::Ok << "web1 online, up 1d,2h,3m, RAID clean, backup succeeded (03:00)"
            << 93784.0 << 1 << 1;
        // The inactive md127 must not be reported here: it is a container, and its member array
        // md126 is active with both disks.
        QTest::newRow("imsm container") << true << statusOutput("93784", "0\n", "03:00\n", kContainerMdstat)
                                        << QString::fromLatin1(kContainerMdstat) << QString() << false
                                        << PluginState::Ok
                                        << "web1 online, up 1d,2h,3m, RAID clean, backup succeeded (03:00)" << 93784.0
                                        << 1 << 1;
        // An uptime under a minute still prints a unit: 59 s becomes "up 0m". The report line "1"
        // marks a failed backup, which is CRITICAL although the RAID is clean.
        QTest::newRow("backup failed") << true << statusOutput("59", "1\n", "2026-12-21 03:00\n", kHealthyMdstat)
                                       << healthy << QString() << false << PluginState::Critical
                                       << "web1 online, up 0m, RAID clean, backup failed (2026-12-21 03:00)" << 59.0
                                       << 1 << 0;
        // A failure may come without the line that gives its time; the text then says "Time
        // Unknown". The code "2" counts as a failure just as "1" does. At exactly one hour, the
        // minutes are still written: "up 1h,0m".
        QTest::newRow("backup failed without a baseline")
            << true << statusOutput("3600", "2\n", "", kHealthyMdstat) << QString() << QString() << false
            << PluginState::Critical
            << "web1 online, up 1h,0m, no RAID baseline accepted: open the monitor to accept one, backup failed "
               "(Time Unknown)"
            << 3600.0 << 0 << 0;
        // With both backup lines absent, the RAID status follows the uptime directly. The parser
        // must not take its first line for a backup report. The result is unknown (-1), and that
        // does not lower the state.
        QTest::newRow("backup not reported")
            << true << statusOutput("93784", "", "", kHealthyMdstat) << healthy << QString() << false << PluginState::Ok
            << "web1 online, up 1d,2h,3m, RAID clean, backup not reported" << 93784.0 << 1 << -1;
        // Answer and baseline are both empty and therefore equal as bytes, but an empty baseline
        // means that none was accepted. It must not pass as a match.
        QTest::newRow("no RAID at all, no baseline")
            << true << statusOutput("93784", "0\n", "03:00\n", "") << QString() << QString() << false
            << PluginState::Warning
            << "web1 online, up 1d,2h,3m, no RAID baseline accepted: open the monitor to accept one, backup "
               "succeeded (03:00)"
            << 93784.0 << 0 << 1;
        // With no capture, neither the RAID nor the backup can be judged: both are -1, not 0, so
        // that the exposition can leave them out instead of claiming a failure.
        QTest::newRow("no answer") << false << QByteArray() << healthy << QString() << false << PluginState::Critical
                                   << "web1 offline: no answer" << -1.0 << -1 << -1;
        QTest::newRow("no answer, reason known")
            << false << QByteArray() << healthy << "connection refused" << false << PluginState::Critical
            << "web1 offline: connection refused" << -1.0 << -1 << -1;
        // The capture holds a readable uptime, but the answer was cut off. Its values are
        // discarded, so uptime is expected as -1 and the text is the same as when nothing arrived.
        QTest::newRow("part of an answer at the limit")
            << true << QByteArray("93784\n") << healthy << "time limit of 2 s" << true << PluginState::Critical
            << "web1 timed out: no complete answer within the time limit of 2 s" << -1.0 << -1 << -1;
        QTest::newRow("nothing at the limit")
            << false << QByteArray() << healthy << "time limit of 2 s" << true << PluginState::Critical
            << "web1 timed out: no complete answer within the time limit of 2 s" << -1.0 << -1 << -1;
    }

    // A host key that is not accepted names the command that shows and accepts it, with the
    // domain as one word of a shell's command line.
    void aHostKeyNotAcceptedNamesTheCommand_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<remote::ProbeOutcome::Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << "web1.example.com" << remote::ProbeOutcome::HostKeyUnknown
                                 << "web1.example.com offline: host key not accepted yet (see it with quorrin-check "
                                    "--accept-host-key web1.example.com)";
        // Inside single quotes the shell expands nothing, so $HOME stays literal. The quote in the
        // name has to close the quoting, stand escaped and open it again: 'Bob'\''s $HOME'. The
        // domain at the start of the text is for reading and stays as it is, and the plain name in
        // the row above needs no quotes.
        QTest::newRow("changed, a domain the shell would read") << "Bob's $HOME" << remote::ProbeOutcome::HostKeyChanged
                                                                << "Bob's $HOME offline: host key changed: make sure "
                                                                   "this is the right server before its new key is "
                                                                   "accepted (see it with quorrin-check "
                                                                   "--accept-host-key 'Bob'\\''s $HOME')";
    }
    void aHostKeyNotAcceptedNamesTheCommand()
    {
        QFETCH(QString, domain);
        QFETCH(remote::ProbeOutcome::Kind, kind);
        QFETCH(QString, text);
        remote::ProbeOutcome outcome;
        outcome.kind = kind;
        // Goes through the conversion from a probe outcome instead of filling the run by hand,
        // because the wording of the host key reasons depends on the outcome's kind. No capture is
        // involved.
        const check::StatusProbeRun run = check::statusProbeRun(outcome, std::nullopt, 40);
        const ServerReport report = check::judgeServer(domain, QByteArray(kHealthyMdstat), run, 2);
        QCOMPARE(report.state, PluginState::Critical);
        QCOMPARE(report.text, text);
    }

    // A probe that could not run on this machine says nothing of the server: UNKNOWN, with the
    // cause and what to fix, whatever else the run holds.
    void aLocalFailureIsUnknown()
    {
        check::StatusProbeRun run;
        // A complete, healthy answer is put in on purpose, along with a reason. Were the local
        // failure not looked at first, this run would be judged OK.
        run.capture = QByteArray("93784\n0\n03:00\n") + QByteArray(kHealthyMdstat);
        run.reason = QStringLiteral(
            "the program \"/opt/no/plink\" could not be started (not found, or not executable)");
        run.localFailure = QStringLiteral("The SSH client \"/opt/no/plink\" cannot be started: there is no such file.");
        const ServerReport report = check::judgeServer(QStringLiteral("web1"), QByteArray(kHealthyMdstat), run, 2);
        QCOMPARE(report.state, PluginState::Unknown);
        QCOMPARE(report.text,
                 QStringLiteral("web1: The SSH client \"/opt/no/plink\" cannot be started: there is no such file."));
        // Neither flag may be set: a report that claims a probe would make the exposition speak
        // about a server that was not contacted.
        QVERIFY(!report.probed);
        QVERIFY(!report.answered);

        // The judgement of the run itself: a missing client is such a failure, one that answers is not.
        remote::ProgramSettings programs;
        programs.plinkProgram = QStringLiteral("/opt/no/plink");
        // Uses a real client with a path that does not exist, so that the outcome comes from an
        // actual attempt to start the program and not from a kind set by hand.
        remote::ProbeOutcome outcome = remote::makeClient(programs)->readEnd(remote::CommandEnd(), 2, false);
        QCOMPARE(outcome.kind, remote::ProbeOutcome::NotStarted);
        const std::optional<QString> message = check::localFailureMessage(outcome);
        QVERIFY(message.has_value());
        // The message must let the reader act on it: it names the program, the setting that holds
        // its path and the settings file in which that setting stands.
        QVERIFY2(message->contains(QStringLiteral("\"/opt/no/plink\" cannot be started: there is no such file."))
                     && message->contains(QStringLiteral("PlinkProgram")) && message->contains(app::settingsFilePath()),
                 qPrintable(*message));
        // Just the kind is changed, and the rest of the outcome still stems from the failed start.
        // The message must therefore depend on the kind: a refusal is an answer from the other
        // side, not a fault of this machine.
        outcome.kind = remote::ProbeOutcome::Refused;
        QCOMPARE(check::localFailureMessage(outcome), std::nullopt);
    }

    // The RAID status is compared as the bytes it came as: two different bytes that are not
    // UTF-8 differ, although both read as the same replacement character.
    void raidComparedAsBytes()
    {
        check::StatusProbeRun run;
        // The bytes 0xfe and 0xfd cannot occur in UTF-8. This case needs its own test, because the
        // baseline column of judgement is a QString and could not carry them unchanged.
        const QByteArray accepted = QByteArray(kHealthyMdstat) + "label \xfe\n";
        run.capture = statusOutput("93784", "0\n", "03:00\n", QByteArray(kHealthyMdstat) + "label \xfd\n");
        QCOMPARE(check::judgeServer(QStringLiteral("web1"), accepted, run, 2).state, PluginState::Critical);
        // The counterpart: the same invalid byte on both sides is a match. Without it, code that
        // rejects every text that is not UTF-8 would pass the comparison above.
        run.capture = statusOutput("93784", "0\n", "03:00\n", accepted);
        QCOMPARE(check::judgeServer(QStringLiteral("web1"), accepted, run, 2).state, PluginState::Ok);
    }

    // Follows one run through two stages: first the fields of the report, then the plugin line
    // printed from it and parsed back. The second stage catches a text that is right in the report
    // but breaks the grammar once printed.
    void judgement()
    {
        QFETCH(bool, hasCapture);
        QFETCH(QByteArray, capture);
        QFETCH(QString, baseline);
        QFETCH(QString, reason);
        QFETCH(bool, endedAtLimit);
        QFETCH(PluginState, state);
        QFETCH(QString, text);
        QFETCH(double, uptime);
        QFETCH(int, raidMatches);
        QFETCH(int, backupOk);

        check::StatusProbeRun run;
        if (hasCapture)
            run.capture = capture;
        run.reason = reason;
        run.endedAtLimit = endedAtLimit;
        run.seconds = 0.4567;
        // The baseline travels as UTF-8 bytes, and an empty column becomes an empty array, which
        // judgeServer takes as "no baseline accepted".
        const ServerReport report = check::judgeServer(QStringLiteral("web1"), baseline.toUtf8(), run, 2);
        QCOMPARE(report.domain, QStringLiteral("web1"));
        QCOMPARE(report.state, state);
        QCOMPARE(report.text, text);
        // True for every row, also for servers that did not answer: probed says that the probe ran
        // on this machine, and answered says that the server replied in full.
        QVERIFY(report.probed);
        QCOMPARE(report.uptimeSeconds.value_or(-1), uptime);
        QCOMPARE(tristate(report.raidMatchesBaseline), raidMatches);
        QCOMPARE(tristate(report.backupOk), backupOk);
        // In these rows an uptime is expected exactly where the answer was complete, so its sign
        // doubles as the expectation for answered.
        QCOMPARE(report.answered, uptime >= 0);

        // The plugin line follows the guidelines' grammar and carries uptime and probe time.
        const QString line = check::pluginLine(report);
        const testsupport::PluginLine parsed = testsupport::parsePluginLine(line);
        QVERIFY2(parsed.valid, qPrintable(parsed.why));
        QCOMPARE(parsed.state, guidelineName(state));
        QCOMPARE(parsed.text, text);
        const testsupport::PerfItem* probeTime = testsupport::perfItem(parsed, QStringLiteral("probe_time"));
        QVERIFY(probeTime != nullptr);
        // The run took 0.4567 s; three decimals are written and the last one is rounded, not cut.
        QCOMPARE(probeTime->value, QStringLiteral("0.457"));
        QCOMPARE(probeTime->unit, QStringLiteral("s"));
        // The fields after the value are warning, critical and minimum. The first two are empty
        // because no limit applies, but they must be written so that the 0 lands in the minimum's
        // place. The maximum is absent, so the list ends there.
        QCOMPARE(probeTime->thresholds, (QStringList{QString(), QString(), QStringLiteral("0")}));
        const testsupport::PerfItem* uptimeItem = testsupport::perfItem(parsed, QStringLiteral("uptime"));
        // A server without an uptime must have no such item at all. A zero or -1 in its place
        // would be recorded by a monitoring system as a real measurement.
        QCOMPARE(uptimeItem != nullptr, uptime >= 0);
        if (uptimeItem) {
            QCOMPARE(uptimeItem->value.toDouble(), uptime);
            QCOMPARE(uptimeItem->unit, QStringLiteral("s"));
            QCOMPARE(uptimeItem->thresholds, (QStringList{QString(), QString(), QStringLiteral("0")}));
        }
    }

    void stateOrder_data()
    {
        QTest::addColumn<QList<PluginState>>("states");
        QTest::addColumn<PluginState>("worst");
        QTest::addColumn<int>("exitCode");  // the plugin guidelines' exit status of the worst state
        // An empty list must not count as "all is well": with nothing checked, the outcome is
        // UNKNOWN and the exit status 3.
        QTest::newRow("none") << QList<PluginState>{} << PluginState::Unknown << 3;
        QTest::newRow("all ok") << QList<PluginState>{PluginState::Ok, PluginState::Ok} << PluginState::Ok << 0;
        QTest::newRow("warning") << QList<PluginState>{PluginState::Ok, PluginState::Warning} << PluginState::Warning
                                 << 1;
        QTest::newRow("unknown over warning")
            << QList<PluginState>{PluginState::Unknown, PluginState::Warning} << PluginState::Unknown << 3;
        // The severity does not follow the exit status: CRITICAL has 2 and UNKNOWN has 3, yet
        // CRITICAL wins. Taking the largest number would hide a real failure behind a server that
        // could not be checked. From the worst down, the order is CRITICAL, UNKNOWN, WARNING, OK.
        QTest::newRow("critical over unknown")
            << QList<PluginState>{PluginState::Unknown, PluginState::Critical, PluginState::Ok} << PluginState::Critical
            << 2;
    }

    void stateOrder()
    {
        QFETCH(QList<PluginState>, states);
        QFETCH(PluginState, worst);
        QFETCH(int, exitCode);
        QList<ServerReport> reports;
        for (PluginState state : states) {
            ServerReport report;
            report.state = state;
            reports << report;
        }
        QCOMPARE(check::worstState(reports), worst);
        QCOMPARE(check::exitStatus(worst), exitCode);
    }

    void textsStayOnOneLine()
    {
        // The pipe would begin the performance data and a line break would end the status line, so
        // neither may survive. The pipe becomes a slash, and each control character or line
        // separator becomes a space of its own: \r, \x01 and U+2028 give the three spaces before
        // "e".
        QCOMPARE(check::pluginText(QStringLiteral("a|b\nc\td\r\x01\u2028e")), QStringLiteral("a/b c d   e"));
        // The same rule seen from the outside: a domain with a pipe and a line feed must still
        // give a line that parses, with its text in one piece.
        const ServerReport report = answered(QStringLiteral("pipe|line\nbreak"), PluginState::Ok);
        const testsupport::PluginLine parsed = testsupport::parsePluginLine(check::pluginLine(report));
        QVERIFY2(parsed.valid, qPrintable(parsed.why));
        QCOMPARE(parsed.text, QStringLiteral("pipe/line break online"));
    }

    void perfDataForm_data()
    {
        QTest::addColumn<check::PerfValue>("value");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("label");  // as a reader of the perfdata takes it
        // The members of a PerfValue are label, value, unit, number of decimals, minimum and
        // maximum. A minimum of 0 without a maximum gives "93784s;;;0": warning and critical stay
        // as empty fields to hold their places.
        QTest::newRow("seconds") << check::PerfValue{QStringLiteral("uptime"), 93784, QStringLiteral("s"), 0, 0.0, {}}
                                 << "'uptime'=93784s;;;0"
                                 << "uptime";
        // With neither minimum nor maximum, no semicolon follows the value, and the decimals are
        // filled up: 0.2 becomes 0.200.
        QTest::newRow("decimals") << check::PerfValue{QStringLiteral("probe_time"), 0.2, QStringLiteral("s"), 3, {}, {}}
                                  << "'probe_time'=0.200s"
                                  << "probe_time";
        QTest::newRow("minimum and maximum")
            << check::PerfValue{QStringLiteral("ok"), 3, QString(), 0, 0.0, 7.0} << "'ok'=3;;;0;7"
            << "ok";
        // A quote within the quoted label is doubled and the reader undoes that, but an equals
        // sign cannot be escaped and is replaced by an underscore. So the label that is read back,
        // it's_x, is not the one that was put in.
        QTest::newRow("quote and equals in a label")
            << check::PerfValue{QStringLiteral("it's=x"), 1, QString(), 0, {}, {}} << "'it''s_x'=1"
            << "it's_x";
        // The grammar takes no exponents, so even large values are written out in digits. A double
        // holds 1e20 exactly, which is why zeros alone follow the 1.
        QTest::newRow("no exponent") << check::PerfValue{QStringLiteral("big"), 1e20, QStringLiteral("s"), 0, {}, {}}
                                     << "'big'=100000000000000000000s"
                                     << "big";
        QTest::newRow("negative") << check::PerfValue{QStringLiteral("n"), -86400, QStringLiteral("s"), 0, {}, {}}
                                  << "'n'=-86400s"
                                  << "n";
        // Infinity has no form in the performance data, so the item is dropped. The output is then
        // empty and there is nothing to parse back.
        QTest::newRow("not finite") << check::PerfValue{QStringLiteral("inf"),
                                                        std::numeric_limits<double>::infinity(),
                                                        QStringLiteral("s"),
                                                        0,
                                                        {},
                                                        {}}
                                    << ""
                                    << "";
    }

    void perfDataForm()
    {
        QFETCH(check::PerfValue, value);
        QFETCH(QString, written);
        QFETCH(QString, label);
        QCOMPARE(check::perfData({value}), written);
        if (!written.isEmpty()) {
            QList<testsupport::PerfItem> items;
            QString why;
            QVERIFY2(testsupport::parsePerfData(written, items, why), qPrintable(why));
            QCOMPARE(items.size(), 1);
            QCOMPARE(items[0].label, label);
        }
    }

    void grammarCheckRefusesBrokenLines_data()
    {
        // These rows test the parser from the test support, not the program. Other tests trust its
        // verdict, and a parser that accepted everything would make their checks worthless.
        QTest::addColumn<QString>("line");
        QTest::newRow("no prefix") << "OK - fine";
        QTest::newRow("unknown state") << "QUORRIN GOOD - fine";
        QTest::newRow("no text") << "QUORRIN OK - ";
        QTest::newRow("second pipe") << "QUORRIN OK - a | 'x'=1 | 'y'=2";
        QTest::newRow("unit unknown") << "QUORRIN OK - a | 'x'=1sec";
        QTest::newRow("exponent") << "QUORRIN OK - a | 'x'=1e5";
        QTest::newRow("unquoted space") << "QUORRIN OK - a | my label=1";
        QTest::newRow("lone quote") << "QUORRIN OK - a | 'it's'=1";
        // After the value come at most four fields: warning, critical, minimum and maximum. This
        // line has five.
        QTest::newRow("too many fields") << "QUORRIN OK - a | 'x'=1;2;3;4;5;6";
        QTest::newRow("empty perfdata") << "QUORRIN OK - a | ";
    }

    void grammarCheckRefusesBrokenLines()
    {
        QFETCH(QString, line);
        QVERIFY(!testsupport::parsePluginLine(line).valid);
    }

    void summaryOfEveryServer()
    {
        // Mixes the states and puts the bad ones in the middle, so that both the counts and the
        // order of the lines are tested. The server without a password comes from unknownServer,
        // as it was not probed.
        QList<ServerReport> reports{answered(QStringLiteral("a"), PluginState::Ok),
                                    answered(QStringLiteral("b"), PluginState::Critical),
                                    check::unknownServer(QStringLiteral("c"), QStringLiteral("c: no password")),
                                    answered(QStringLiteral("d"), PluginState::Ok)};
        const QStringList lines = check::pluginSummary(reports, QStringLiteral("/srv/Servers.mdb")).split(u'\n');
        // One head line, four server lines, and the empty string that split leaves after the
        // closing line feed.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.last(), QString());
        const testsupport::PluginLine head = testsupport::parsePluginLine(lines[0]);
        QVERIFY2(head.valid, qPrintable(head.why));
        // CRITICAL comes from b, although c is UNKNOWN with a higher exit status. This is the same
        // order that stateOrder checks.
        QCOMPARE(head.state, QStringLiteral("CRITICAL"));
        QCOMPARE(head.text, QStringLiteral("4 servers: 2 OK, 0 WARNING, 1 CRITICAL, 1 UNKNOWN"));
        QCOMPARE(testsupport::perfItem(head, QStringLiteral("servers"))->value, QStringLiteral("4"));
        QCOMPARE(testsupport::perfItem(head, QStringLiteral("ok"))->value, QStringLiteral("2"));
        QCOMPARE(testsupport::perfItem(head, QStringLiteral("critical"))->value, QStringLiteral("1"));
        // The counts have the range 0 to 4, the number of servers, so unlike in the line of a
        // single server the maximum is written as a fourth field.
        QCOMPARE(testsupport::perfItem(head, QStringLiteral("unknown"))->thresholds,
                 (QStringList{QString(), QString(), QStringLiteral("0"), QStringLiteral("4")}));
        // The lines of the single servers carry neither the QUORRIN prefix nor performance data,
        // and they keep the order of the list rather than sorting by severity.
        QCOMPARE(lines[1], QStringLiteral("OK - a online"));
        QCOMPARE(lines[2], QStringLiteral("CRITICAL - b online"));
        QCOMPARE(lines[3], QStringLiteral("UNKNOWN - c: no password"));
        QCOMPARE(lines[4], QStringLiteral("OK - d online"));

        // An empty store is a state of its own: the line names the store's path, so that the
        // reader can tell a wrong path from servers that were lost.
        const QString empty = check::pluginSummary({}, QStringLiteral("/srv/Servers.mdb"));
        QCOMPARE(empty, QStringLiteral("QUORRIN UNKNOWN - the server store /srv/Servers.mdb holds no server\n"));
    }

    void labelValuesAreEscaped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "web1.example.org"
                               << "web1.example.org";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\\\b";
        QTest::newRow("quote") << "say \"hi\""
                               << R"(say \"hi\")";
        QTest::newRow("line feed") << "two\nlines"
                                   << "two\\nlines";
        // The order of replacement matters: if backslashes were doubled last, those just added for
        // the quote and the line feed would be doubled as well. The input of three characters must
        // become exactly six: \\, \" and \n.
        QTest::newRow("all three") << "\\\"\n"
                                   << R"(\\\"\n)";
        QTest::newRow("other characters stay") << "déjà vu ünï"
                                               << "déjà vu ünï";
        // Controls from the ASCII range become their visible symbols, such as U+2409 for a tab;
        // the C1 control U+0085 becomes the replacement character. The spaces after \x1b and \x7f
        // are needed: a hex escape takes as many hex digits as follow, so the "de" of "del" or the
        // "c1" would be swallowed.
        QTest::newRow("other control characters are shown")
            << QStringLiteral("tab\tcr\resc\x1b del\x7f c1\u0085")
            << QStringLiteral("tab\u2409cr\u240desc\u241b del\u2421 c1\ufffd");
    }

    void labelValuesAreEscaped()
    {
        QFETCH(QString, value);
        QFETCH(QString, escaped);
        QCOMPARE(check::escapeLabelValue(value), escaped);
    }

    // Every array of the RAID status becomes the md gauges, named as the node exporter's md
    // collector names them; promtool accepts them.
    void arrayGauges()
    {
        // Each array covers a different case: md6 rebuilds beside a failed disk, md0 has a spare,
        // md2 is a raid0 without a [n/m] field, md127 is an inactive container, and md4 is
        // inactive although its line says [2/2].
        const QByteArray mdstat =
            "Personalities : [raid1] [raid0] \n"
            "md6 : active raid1 sdc2[2] sdb2[1](F) sda2[0]\n      975585280 blocks super 1.2 [2/1] [U_]\n"
            "      [=>...................]  recovery =  8.5% (82935424/975585280) finish=17.1min speed=86738K/sec\n\n"
            "md0 : active raid1 sdd1[2](S) sdb1[1] sda1[0]\n      1046528 blocks super 1.2 [2/2] [UU]\n\n"
            "md2 : active raid0 sdb3[1] sda3[0]\n      1953260544 blocks super 1.2 512k chunks\n\n"
            "md127 : inactive sdf[1](S) sde[0](S)\n      5032 blocks super external:imsm\n\n"
            "md4 : inactive raid1 sda3[0](F) sdb3[1](S)\n      1953259520 blocks super 1.2 [2/2] [UU]\n\n"
            "unused devices: <none>\n";
        const ServerReport report = judgedAgainstItself(mdstat);
        QCOMPARE(report.state, PluginState::Critical);
        QCOMPARE(report.arrays.size(), 5);
        const QString text = check::prometheusExposition({report});

        // Builds the label text in the order in which it is printed, domain, device, state,
        // because mdSamples compares it as written. Families without a state leave out the second
        // argument.
        const auto labels = [](const char* device, const char* state = nullptr) {
            QString text = QStringLiteral("domain=\"web1\",device=\"%1\"").arg(QLatin1String(device));
            if (state)
                text += QStringLiteral(",state=\"%1\"").arg(QLatin1String(state));
            return text;
        };
        // Active disks cannot simply be counted from the members. In md6, two members carry no
        // mark, but [2/1] says that one is in use and sdc2 is still being filled, so active is 1
        // and spare is 0. In md4 the array does not run, so active is 0 in spite of [2/2], and its
        // marks give one failed and one spare.
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_md_disks")),
                 (QMap<QString, QString>{{labels("md6", "active"), "1"},
                                         {labels("md6", "failed"), "1"},
                                         {labels("md6", "spare"), "0"},
                                         {labels("md0", "active"), "2"},
                                         {labels("md0", "failed"), "0"},
                                         {labels("md0", "spare"), "1"},
                                         {labels("md2", "active"), "2"},
                                         {labels("md2", "failed"), "0"},
                                         {labels("md2", "spare"), "0"},
                                         {labels("md127", "active"), "0"},
                                         {labels("md127", "failed"), "0"},
                                         {labels("md127", "spare"), "2"},
                                         {labels("md4", "active"), "0"},
                                         {labels("md4", "failed"), "1"},
                                         {labels("md4", "spare"), "1"}}));
        // The first number of [n/m] is used where there is one, also for the inactive md4. The
        // raid0 md2 has no such field and takes its two members instead; the container md127
        // requires 0.
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_md_disks_required")),
                 (QMap<QString, QString>{{labels("md6"), "2"},
                                         {labels("md0"), "2"},
                                         {labels("md2"), "2"},
                                         {labels("md127"), "0"},
                                         {labels("md4"), "2"}}));
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_md_blocks")),
                 (QMap<QString, QString>{{labels("md6"), "975585280"},
                                         {labels("md0"), "1046528"},
                                         {labels("md2"), "1953260544"},
                                         {labels("md127"), "5032"},
                                         {labels("md4"), "1953259520"}}));
        // While an action runs, this is the progress in blocks, 82935424 for md6. Without one it
        // equals the size of the array, so that dividing it by quorrin_md_blocks gives 1 and not 0
        // for an array at rest.
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_md_blocks_synced")),
                 (QMap<QString, QString>{{labels("md6"), "82935424"},
                                         {labels("md0"), "1046528"},
                                         {labels("md2"), "1953260544"},
                                         {labels("md127"), "5032"},
                                         {labels("md4"), "1953259520"}}));
        const QMap<QString, QString> states = mdSamples(text, QStringLiteral("quorrin_md_state"));
        // Five arrays with six possible states each. A map merges equal keys, so the size of 30
        // also shows that no label set was printed twice.
        QCOMPARE(states.size(), 5 * 6);
        QMap<QString, QString> set;
        for (auto it = states.begin(); it != states.end(); ++it) {
            QVERIFY2(it.value() == u"0" || it.value() == u"1", qPrintable(it.key()));
            if (it.value() == u"1")
                set.insert(it.key(), it.value());
        }
        // Exactly one state per array is 1. The others are present with 0, so a query for a state
        // finds a series even while it does not hold.
        QCOMPARE(set,
                 (QMap<QString, QString>{{labels("md6", "recovering"), "1"},
                                         {labels("md0", "active"), "1"},
                                         {labels("md2", "active"), "1"},
                                         {labels("md127", "inactive"), "1"},
                                         {labels("md4", "inactive"), "1"}}));

        // Each family once, with its HELP and TYPE.
        for (const char* family : {"quorrin_md_disks", "quorrin_md_disks_required", "quorrin_md_state",
                                   "quorrin_md_blocks", "quorrin_md_blocks_synced"}) {
            // The space after the name keeps quorrin_md_disks from also counting the lines of
            // quorrin_md_disks_required. The leading line feed ties the match to the start of a
            // line.
            QCOMPARE(text.count(QStringLiteral("\n# HELP %1 ").arg(QLatin1String(family))), 1);
            QCOMPARE(text.count(QStringLiteral("\n# TYPE %1 gauge\n").arg(QLatin1String(family))), 1);
        }

        // Stands after the other checks because QSKIP leaves the function: without promtool, what
        // came before has still been tested.
        if (testsupport::promtoolProgram().isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        const QString complaints = testsupport::promtoolComplaints(text.toUtf8());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
    }

    // The state an array shows in quorrin_md_state, for every action.
    void arrayStates_data()
    {
        QTest::addColumn<QByteArray>("array");
        QTest::addColumn<QString>("state");
        const QByteArray mirror = "md0 : active raid1 sdb1[1] sda1[0]\n      1046528 blocks super 1.2 [2/2] [UU]\n";
        const auto progress = [](const char* action) {
            return QByteArray("      [=>...]  ") + action + " =  7.3% (76800/1046528) finish=1.2min speed=12800K/sec\n";
        };
        QTest::newRow("active") << mirror << "active";
        QTest::newRow("resync") << mirror + progress("resync") << "resync";
        // A resync that waits for its turn has no percentage and no block counts, so the state
        // must be recognised from this form too.
        QTest::newRow("resync pending") << mirror + "      \tresync=PENDING\n"
                                        << "resync";
        QTest::newRow("check") << mirror + progress("check") << "check";
        // A repair has no state of its own and is reported as "check"; the six states leave no
        // room for a seventh.
        QTest::newRow("repair") << mirror + progress("repair") << "check";
        QTest::newRow("reshape") << mirror + progress("reshape") << "reshape";
        QTest::newRow("recovery") << QByteArray("md0 : active raid1 sdc1[2] sda1[0]\n"
                                                "      1046528 blocks super 1.2 [2/1] [U_]\n")
                + progress("recovery")
                                  << "recovering";
        QTest::newRow("inactive") << QByteArray(
            "md0 : inactive sdb1[1](S) sda1[0](S)\n      2093056 blocks super 1.2\n")
                                  << "inactive";
    }

    void arrayStates()
    {
        QFETCH(QByteArray, array);
        QFETCH(QString, state);
        // The array's lines are set between the usual first and last line of the RAID status, so
        // that the parser meets them as it would on a server.
        const ServerReport report = judgedAgainstItself("Personalities : [raid1] \n" + array
                                                        + "\nunused devices: <none>\n");
        QCOMPARE(report.arrays.size(), 1);
        QCOMPARE(report.arrays[0].state, state);
        const QMap<QString, QString> states = mdSamples(check::prometheusExposition({report}),
                                                        QStringLiteral("quorrin_md_state"));
        QCOMPARE(states.size(), 6);
        // The state is the last label, and the match begins at state=" so that "active" is not
        // found within "inactive". Both the one that must be 1 and the five that must be 0 are
        // checked.
        for (auto it = states.begin(); it != states.end(); ++it)
            QCOMPARE(it.value(),
                     it.key().endsWith(QStringLiteral("state=\"%1\"").arg(state)) ? QStringLiteral("1")
                                                                                  : QStringLiteral("0"));
    }

    void exposition()
    {
        ServerReport healthy = answered(QStringLiteral("web1"), PluginState::Ok);
        // The domain holds the three characters that must be escaped in a label. An unescaped line
        // feed would split the sample in two and fail the walk through the lines below.
        ServerReport odd = answered(QStringLiteral("odd \"quoted\" \\ name\nwith a line feed"), PluginState::Critical);
        odd.backupOk.reset();
        // Large enough to be printed with an exponent, 2e+17, which this format allows and the
        // performance data does not. The boot time stays as answered set it, which shows that it
        // is printed from its own field and not worked out again from the uptime.
        odd.uptimeSeconds = 2e17;
        // A server that was probed and stayed silent: the missing baseline is a known fact and is
        // set, while uptime, backup and the match with the baseline are left without a value.
        ServerReport offline;
        offline.domain = QStringLiteral("down");
        offline.state = PluginState::Critical;
        offline.probed = true;
        offline.probeSeconds = 2.0004;
        offline.raidBaselineAccepted = false;
        const ServerReport unknown = check::unknownServer(QStringLiteral("nopw"), QStringLiteral("nopw: cannot"));
        const QString text = check::prometheusExposition({healthy, odd, offline, unknown});
        QVERIFY(text.endsWith(u'\n'));

        // Every family: HELP, then TYPE gauge, then its samples, before the next family begins.
        const QStringList families{QStringLiteral("quorrin_check_success"),
                                   QStringLiteral("quorrin_check_state"),
                                   QStringLiteral("quorrin_server_up"),
                                   QStringLiteral("quorrin_raid_baseline_accepted"),
                                   QStringLiteral("quorrin_raid_matches_baseline"),
                                   QStringLiteral("quorrin_backup_ok"),
                                   QStringLiteral("quorrin_uptime_seconds"),
                                   QStringLiteral("quorrin_boot_time_seconds"),
                                   QStringLiteral("quorrin_probe_duration_seconds"),
                                   QStringLiteral("quorrin_md_disks"),
                                   QStringLiteral("quorrin_md_disks_required"),
                                   QStringLiteral("quorrin_md_state"),
                                   QStringLiteral("quorrin_md_blocks"),
                                   QStringLiteral("quorrin_md_blocks_synced"),
                                   QStringLiteral("quorrin_filesystem_size_bytes"),
                                   QStringLiteral("quorrin_filesystem_avail_bytes"),
                                   QStringLiteral("quorrin_filesystem_files"),
                                   QStringLiteral("quorrin_filesystem_files_free"),
                                   QStringLiteral("quorrin_memory_total_bytes"),
                                   QStringLiteral("quorrin_memory_available_bytes"),
                                   QStringLiteral("quorrin_load1"),
                                   QStringLiteral("quorrin_load5"),
                                   QStringLiteral("quorrin_load15"),
                                   QStringLiteral("quorrin_cpus"),
                                   QStringLiteral("quorrin_systemd_unit_failed"),
                                   QStringLiteral("quorrin_reboot_required")};
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        qsizetype at = 0;
        // Walks through the text once with a single index. The families must come in this order,
        // and a family without samples still needs its two header lines, as the md and filesystem
        // families do here. A new family in the exposition has to be added to the list at its
        // place.
        for (const QString& family : families) {
            QVERIFY2(at + 1 < lines.size(), qPrintable(family));
            QVERIFY2(lines[at].startsWith(QStringLiteral("# HELP %1 ").arg(family)), qPrintable(lines[at]));
            QCOMPARE(lines[at + 1], QStringLiteral("# TYPE %1 gauge").arg(family));
            at += 2;
            while (at < lines.size() && !lines[at].startsWith(u'#')) {
                QVERIFY2(lines[at].startsWith(family + u' ') || lines[at].startsWith(family + u'{'),
                         qPrintable(lines[at]));
                ++at;
            }
        }
        // Reaching the end shows that nothing follows the last family, so a family that is not in
        // the list cannot go unnoticed.
        QCOMPARE(at, lines.size());

        const QString oddLabel = QStringLiteral("odd \\\"quoted\\\" \\\\ name\\nwith a line feed");
        QCOMPARE(samples(text, QStringLiteral("quorrin_check_success")), (QMap<QString, QString>{{QString(), "1"}}));
        // The numbers are those of the exit status: 0 OK, 2 CRITICAL, 3 UNKNOWN. The server that
        // could not be checked appears here, so that it does not vanish from monitoring, but is
        // absent from quorrin_server_up, as nothing is known about it.
        QCOMPARE(samples(text, QStringLiteral("quorrin_check_state")),
                 (QMap<QString, QString>{{"web1", "0"}, {oddLabel, "2"}, {"down", "2"}, {"nopw", "3"}}));
        QCOMPARE(samples(text, QStringLiteral("quorrin_server_up")),
                 (QMap<QString, QString>{{"web1", "1"}, {oddLabel, "1"}, {"down", "0"}}));
        QCOMPARE(samples(text, QStringLiteral("quorrin_raid_baseline_accepted")),
                 (QMap<QString, QString>{{"web1", "1"}, {oddLabel, "1"}, {"down", "0"}}));
        // The silent server has no sample here, though it has one for the baseline being accepted.
        // A 0 would claim a RAID that differs.
        QCOMPARE(samples(text, QStringLiteral("quorrin_raid_matches_baseline")),
                 (QMap<QString, QString>{{"web1", "1"}, {oddLabel, "0"}}));
        // The odd server's result was reset, so it is left out, which a reader can tell from the 0
        // of a failed backup.
        QCOMPARE(samples(text, QStringLiteral("quorrin_backup_ok")), (QMap<QString, QString>{{"web1", "1"}}));
        QCOMPARE(samples(text, QStringLiteral("quorrin_uptime_seconds")),
                 (QMap<QString, QString>{{"web1", "93784"}, {oddLabel, "2e+17"}}));
        QCOMPARE(samples(text, QStringLiteral("quorrin_boot_time_seconds")),
                 (QMap<QString, QString>{{"web1", "1797906216"}, {oddLabel, "1797906216"}}));
        QCOMPARE(samples(text, QStringLiteral("quorrin_probe_duration_seconds")),
                 (QMap<QString, QString>{{"web1", "0.250"}, {oddLabel, "0.250"}, {"down", "2.000"}}));
        // A run that failed as a whole still prints the success gauge, as 0, even without a single
        // report. Its absence could otherwise not be told from a scrape that did not happen.
        QCOMPARE(samples(check::prometheusExposition({}, false), QStringLiteral("quorrin_check_success")),
                 (QMap<QString, QString>{{QString(), "0"}}));

        if (testsupport::promtoolProgram().isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        const QString complaints = testsupport::promtoolComplaints(text.toUtf8());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
    }

    // The time of the run, and the reason of a run that failed, which is one comment line
    // whatever characters it holds; the samples read the same without either.
    void runTimeAndFailure_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("comment");  // the first line; empty: no comment
        QTest::newRow("checked") << QString() << QString();
        QTest::newRow("store missing") << QStringLiteral("The store /srv/Servers.mdb does not exist.")
                                       << QStringLiteral(
                                              "# quorrin-check failed: The store /srv/Servers.mdb does not exist.");
        // A line break in the reason would leave its second half as a line that is neither a
        // comment nor a sample. Here \r\n gives one space, unlike in pluginText, where each such
        // character gives its own. The pipe becomes a slash in both.
        QTest::newRow("line breaks") << QStringLiteral("The settings file\n/x|y.ini\r\nis\tnot used.")
                                     << QStringLiteral(
                                            "# quorrin-check failed: The settings file /x/y.ini is not used.");
    }

    // A server's health section: its worst finding makes the state and is named in the text, its
    // filesystems, memory and load are performance data with the thresholds, and its series are
    // in the exposition, which travels through JSON and which promtool accepts.
    void healthIsJudgedAndReported_data()
    {
        // These three columns are spliced into a fixed, healthy section at different places, so
        // each row changes one thing and the state can be traced to it.
        QTest::addColumn<QByteArray>("filesystem");  // a df line after the root filesystem's
        QTest::addColumn<QByteArray>("files");       // grep's lines after the standard ones
        QTest::addColumn<QByteArray>("units");       // the failed units
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("textEnd");
        QTest::newRow("healthy") << QByteArray() << QByteArray() << QByteArray() << int(PluginState::Ok)
                                 << "backup succeeded (03:00)";
        // 94 % lies between the warning limit of 90 and the critical limit of 95, so the state is
        // WARNING and the text names the limit that was passed.
        QTest::newRow("/var at 94 %") << QByteArray("/dev/sdb1 xfs 1000000 940000 60000 94% /var\n") << QByteArray()
                                      << QByteArray() << int(PluginState::Warning)
                                      << "(03:00), /var 94 % (warning at 90 %)";
        QTest::newRow("a failed unit") << QByteArray() << QByteArray()
                                       << QByteArray("nginx.service loaded failed failed nginx\n")
                                       << int(PluginState::Warning) << "(03:00), 1 failed unit: nginx.service";
        // Brings a second /proc/meminfo block after the healthy one. The row expects 30000 /
        // 1000000 = 3 %, so the later values must replace the earlier ones.
        QTest::newRow("memory nearly gone")
            << QByteArray() << QByteArray("==> /proc/meminfo <==\nMemTotal: 1000000 kB\nMemAvailable: 30000 kB\n")
            << QByteArray() << int(PluginState::Critical) << "(03:00), memory available 3 % (critical below 5 %)";
        // The first file is empty and counts by being there; the second one names the packages
        // that the text gives as the cause.
        QTest::newRow("a pending reboot")
            << QByteArray()
            << QByteArray("==> /var/run/reboot-required <==\n\n==> /var/run/reboot-required.pkgs <==\nlibc6\n")
            << QByteArray() << int(PluginState::Warning) << "(03:00), reboot required by libc6";
    }

    void healthIsJudgedAndReported()
    {
        QFETCH(QByteArray, filesystem);
        QFETCH(QByteArray, files);
        QFETCH(QByteArray, units);
        QFETCH(int, state);
        QFETCH(QString, textEnd);
        // The order is fixed: the df table of blocks, the df table of inodes, the files under
        // their ==> headers, then the failed units between @units and the end mark. The extra
        // filesystem gets a line in the first table but none in the second, so /var has no inode
        // figures.
        const QByteArray section = "Filesystem Type 1024-blocks Used Available Capacity Mounted on\n"
                                   "/dev/mapper/vg-root ext4 20511312 9044448 10401904 47% /\n"
            + filesystem
            + "Filesystem Type Inodes IUsed IFree IUse% Mounted on\n/dev/mapper/vg-root ext4 1310720 345210 965510 27% "
              "/\n"
              "==> /sys/devices/system/cpu/online <==\n0-3\n\n==> /proc/meminfo <==\nMemTotal: 16314444 "
              "kB\nMemAvailable: 9301428 kB\n\n"
              "==> /proc/loadavg <==\n0.52 0.58 0.59 1/467 12345\n"
            + files + "@units\n" + units + "@end0\n";
        check::StatusProbeRun run;
        // The health section follows the RAID status after the @health line. It must be cut off
        // before the comparison: the baseline does not hold it, and the RAID would differ in every
        // row.
        run.capture = statusOutput("93784", "0\n", "03:00\n", kHealthyMdstat) + "@health\n" + section;
        run.seconds = 0.5;
        const ServerReport report = check::judgeServer(QStringLiteral("web1"), kHealthyMdstat, run, 2);
        QCOMPARE(int(report.state), state);
        QVERIFY2(report.text.endsWith(textEnd), qPrintable(report.text));

        const QString line = check::pluginLine(report);
        // Filesystem limits are upper ones: 90 warns and 95 is critical, within 0 to 100. The
        // inodes get an item of their own, since a filesystem can run out of them while blocks are
        // free.
        QVERIFY2(line.contains(QStringLiteral("'/'=47%;90;95;0;100 '/ inodes'=27%;90;95;0;100")), qPrintable(line));
        // Memory is measured as what is left, so its limits work the other way: in the guidelines'
        // notation "10:" raises an alert below 10. The standard figures give 9301428 / 16314444 =
        // 57.0 %.
        if (files.startsWith("==> /proc/meminfo"))
            QVERIFY2(line.contains(QStringLiteral("'memory_available'=3.0%;10:;5:;0;100")), qPrintable(line));
        else
            QVERIFY2(line.contains(QStringLiteral("'memory_available'=57.0%;10:;5:;0;100")), qPrintable(line));
        // A load has a warning limit but no critical one, so that field is empty and the minimum
        // of 0 follows it.
        QVERIFY2(line.contains(QStringLiteral("'load15'=0.59;8.0;;0")), qPrintable(line));
        if (!filesystem.isEmpty())
            QVERIFY2(line.contains(QStringLiteral("'/var'=94%;90;95;0;100")), qPrintable(line));

        const QString text = check::prometheusExposition({report});
        const QString root = QStringLiteral(
            "domain=\"web1\",mountpoint=\"/\",fstype=\"ext4\",device=\"/dev/mapper/vg-root\"");
        // df counts in blocks of 1024 bytes and the gauge in bytes: 20511312 * 1024 = 21003583488.
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_filesystem_size_bytes")).value(root),
                 QStringLiteral("21003583488"));
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_filesystem_avail_bytes")).value(root),
                 QStringLiteral("10651549696"));
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_filesystem_files")).value(root), QStringLiteral("1310720"));
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_filesystem_files_free")).value(root),
                 QStringLiteral("965510"));
        QCOMPARE(samples(text, QStringLiteral("quorrin_load15")).value(QStringLiteral("web1")), QStringLiteral("0.59"));
        // The online list "0-3" is a range that includes both ends, hence four processors.
        QCOMPARE(samples(text, QStringLiteral("quorrin_cpus")).value(QStringLiteral("web1")), QStringLiteral("4"));
        QCOMPARE(samples(text, QStringLiteral("quorrin_reboot_required")).value(QStringLiteral("web1")),
                 files.startsWith("==> /var/run") ? QStringLiteral("1") : QStringLiteral("0"));
        // A failed unit adds a sample. With no failed unit the family has none at all, instead of
        // one with the value 0.
        QCOMPARE(mdSamples(text, QStringLiteral("quorrin_systemd_unit_failed")).size(), units.isEmpty() ? 0 : 1);
        if (testsupport::promtoolProgram().isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        const QString complaints = testsupport::promtoolComplaints(text.toUtf8());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
    }

    void runTimeAndFailure()
    {
        QFETCH(QString, failure);
        QFETCH(QString, comment);
        // A failed run has no reports to print, so the same test covers both shapes: one server
        // with success, or an empty list with a reason.
        const QList<ServerReport> reports = failure.isEmpty()
            ? QList<ServerReport>{answered(QStringLiteral("web1"), PluginState::Ok)}
            : QList<ServerReport>{};
        const QString text = check::prometheusExposition(reports, failure.isEmpty(), failure, 1798000000.4);
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        // The reason must be the very first line, before the first HELP, where someone who opens
        // the file sees it. The call value(0) gives an empty string for an empty list, so a
        // missing line fails the comparison instead of stopping the program.
        if (comment.isEmpty())
            QVERIFY(!text.contains(QStringLiteral("quorrin-check failed")));  // the md gauges name "failed" disks
        else
            QCOMPARE(lines.value(0), comment);
        QCOMPARE(text.count(QStringLiteral("# quorrin-check failed")), comment.isEmpty() ? 0 : 1);
        // The time is given as 1798000000.4 and printed in whole seconds. It is expected for
        // failed runs too, so a check that runs and fails can be told from one that no longer
        // runs.
        QCOMPARE(samples(text, QStringLiteral("quorrin_check_last_run_timestamp_seconds")),
                 (QMap<QString, QString>{{QString(), "1798000000"}}));
        QCOMPARE(samples(text, QStringLiteral("quorrin_check_success")),
                 (QMap<QString, QString>{{QString(), failure.isEmpty() ? "1" : "0"}}));
        // Without a time, no such family.
        QVERIFY(!check::prometheusExposition(reports, true).contains(QStringLiteral("last_run")));

        if (testsupport::promtoolProgram().isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        const QString complaints = testsupport::promtoolComplaints(text.toUtf8());
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The class is declared in a
// source file, which is why the moc output must be included after it.
QTEST_GUILESS_MAIN(TestPluginReport)
#include "tst_pluginreport.moc"
