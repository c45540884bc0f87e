// The status grid's model: checked by Qt's model tester through rows added, judged, pending and
// removed, the cells it shows for each judgement, the RAID cell's description and the baseline
// prompt's text.

#include "check/MdstatReader.h"
#include "monitor/GridModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>
#include <QTest>

using namespace quorrin;
namespace cell = monitor::cell;
using monitor::Column;

namespace {

// Builds the judgement of a server that answered. Only the uptime text is filled in the result,
// because the tests read nothing else from it. The opposite case, a probe without an answer, is
// written in the tests as a default-constructed StatusJudgement.
check::StatusJudgement answer(const QString& uptime, check::BackupVerdict verdict, const QString& backupTime)
{
    check::StatusJudgement judgement;
    judgement.answered = true;
    judgement.result.UptimeDisplay = uptime;
    judgement.backup = {verdict, backupTime};
    return judgement;
}

// Only the kind is set. It is what the Status description takes its reason from: Refused gives
// "connection refused ...", AccessDenied gives "access denied (wrong password?)".
remote::ProbeOutcome outcomeOf(remote::ProbeOutcome::Kind kind)
{
    remote::ProbeOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

// Local time, as the descriptions show it. The single-digit minute and second prove the padding:
// 14:05:09, not 14:5:9.
const QDateTime kProbedAt(QDate(2026, 12, 24), QTime(14, 5, 9));

}  // namespace

// Qt Test runs the private slots one by one, and a slot with the suffix _data first supplies the
// rows for its namesake. No test shares a model with another, so each can be run alone and in any
// order.
class TestGridModel : public QObject {
    Q_OBJECT

private slots:
    // Every change the monitor makes, under the model tester: rows appended, judged, pending and
    // written again, and all removed for a rebuild.
    void passesTheModelTester()
    {
        monitor::GridModel model;
        // The tester follows the model's signals, so it is built before the first row is appended.
        // In QtTest mode a broken model rule is reported as a failure of this test. Declared after
        // the model, it is also destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (const char* domain : {"alpha", "bravo", "charlie"})
            model.appendServer(QString::fromLatin1(domain));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), Column::Count);
        QCOMPARE(model.headerData(Column::Raid, Qt::Horizontal).toString(), QStringLiteral("RAID"));

        // From here the three rows differ on purpose: row 0 is answered with its RAID re-read
        // still pending, row 1 is offline from its first judgement, and row 2 is never judged. The
        // tester and the later removal meet all of these states.
        model.setStatusPending(0, true);
        model.setStatus(0,
                        answer(QStringLiteral("1d,2h,3m"), check::BackupVerdict::Succeeded, QStringLiteral("03:00\n")),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        model.setRaidVerdict(0, check::RaidVerdict::Dirty, QStringLiteral("1 line removed"));
        model.setRaidPending(0, true);
        model.setStatus(1, check::StatusJudgement{}, outcomeOf(remote::ProbeOutcome::Refused), kProbedAt);
        // Writes to rows that do not exist change nothing.
        model.setStatusPending(7, true);
        // Together with row 7 above this covers both ends of the range: an index past the last row
        // and a negative one. The setters ignore such rows, and row() returns null for them, so
        // its callers must check the pointer.
        model.setRaidVerdict(-1, check::RaidVerdict::Clean, QString());
        QCOMPARE(model.row(7), nullptr);
        QCOMPARE(model.rowCount(), 3);

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // Three rows go in one removed range, hence one signal and not three.
        QCOMPARE(removed.count(), 1);  // the rebuild shows as rows removed
        // The new row takes index 0, which before had a status, a dirty verdict and a pending RAID
        // cell. None of that may carry over, so its Status must be empty.
        model.appendServer(QStringLiteral("delta"));
        QCOMPARE(model.text(0, Column::Server), QStringLiteral("delta"));
        QCOMPARE(model.text(0, Column::Status), QString());
    }

    // What each cell shows follows from the row's last judgement; ">Pending..." lies over it and
    // leaves it as it was.
    void cellsFollowTheLastJudgement()
    {
        monitor::GridModel model;
        model.appendServer(QStringLiteral("web1"));
        // Reads through data(), as a view does, where later checks use the model's own text(),
        // colour() and description(). The lambda has the name of the namespace alias, but a name
        // before "::" is looked up among namespaces and types only, so cell::kOnline still means
        // the constant.
        const auto cell = [&](int column, int role) { return model.data(model.index(0, column), role); };

        model.setStatus(0, answer(QStringLiteral("1d,2h,3m"), check::BackupVerdict::Failed, QStringLiteral("Tue\n")),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        QCOMPARE(cell(Column::Status, Qt::DisplayRole).toString(), cell::kOnline);
        QCOMPARE(cell(Column::Status, Qt::BackgroundRole).value<QBrush>().color(), cell::kWhite);
        QCOMPARE(cell(Column::Status, Qt::ToolTipRole).toString(), QStringLiteral("Online \u2014 checked 14:05:09"));
        // The tooltip and the accessible description must be the same text, so that a screen
        // reader gets what the mouse pointer gets.
        QCOMPARE(cell(Column::Status, Qt::AccessibleDescriptionRole), cell(Column::Status, Qt::ToolTipRole));
        QCOMPARE(cell(Column::Uptime, Qt::DisplayRole).toString(), QStringLiteral("1d,2h,3m"));
        // An invalid variant, not white: the Uptime cell has no colour of its own, and the view
        // paints its default background.
        QVERIFY(!cell(Column::Uptime, Qt::BackgroundRole).isValid());
        // The backup time is shown exactly as it was reported, the trailing line break included.
        // The failure is told by the colour and the description, not by this text.
        QCOMPARE(cell(Column::Backup, Qt::DisplayRole).toString(), QStringLiteral("Tue\n"));
        QCOMPARE(model.colour(0, Column::Backup), cell::kRed);
        QCOMPARE(model.text(0, Column::Raid), QString());  // no RAID verdict yet

        // Offline: Status turns red with the reason; the other cells keep the last answer's.
        model.setStatusPending(0, true);
        QCOMPARE(model.text(0, Column::Status), cell::kPending);
        // Pending replaces only the text. The white is still that of the Online judgement before
        // it.
        QCOMPARE(model.colour(0, Column::Status), cell::kWhite);
        // Nobody switches pending off here: setStatus ends it by itself, whether or not the server
        // answered. The next check would otherwise still find the pending text.
        model.setStatus(0, check::StatusJudgement{}, outcomeOf(remote::ProbeOutcome::AccessDenied), kProbedAt);
        QCOMPARE(model.text(0, Column::Status), cell::kOffline);
        QCOMPARE(model.colour(0, Column::Status), cell::kRed);
        // While no start of the state is known, the offline text ends in the bare time. Once
        // setSince has given one, the same place reads "checked 16:15:02", as the rows of
        // descriptionsSaySinceWhen expect.
        QCOMPARE(model.description(0, Column::Status),
                 QStringLiteral("!!!Offline!!! \u2014 access denied (wrong password?) \u2014 14:05:09"));
        QCOMPARE(model.text(0, Column::Uptime), QStringLiteral("1d,2h,3m"));
        QCOMPARE(model.text(0, Column::Backup), QStringLiteral("Tue\n"));

        // A report without a verdict shows "N/A" in the colour the last verdict left.
        model.setStatus(0, answer(QStringLiteral("5m"), check::BackupVerdict::NotAvailable, QString()),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        // The red comes from the Failed verdict of the first answer. It has outlived the offline
        // probe and this answer without a report, because only a real verdict changes the Backup
        // colour.
        QCOMPARE(model.text(0, Column::Backup), cell::kNotAvailable);
        QCOMPARE(model.colour(0, Column::Backup), cell::kRed);

        // RAID: the verdict, its reason only while dirty, and the re-read's pending over it.
        model.setRaidVerdict(0, check::RaidVerdict::Dirty, QStringLiteral("1 line removed"));
        QCOMPARE(model.text(0, Column::Raid), cell::kDirty);
        QCOMPARE(model.colour(0, Column::Raid), cell::kRed);
        QCOMPARE(model.description(0, Column::Raid), QStringLiteral("1 line removed"));
        model.setRaidPending(0, true);
        QCOMPARE(model.text(0, Column::Raid), cell::kPending);
        QCOMPARE(model.colour(0, Column::Raid), cell::kRed);
        // Ending pending without a new verdict, as when a re-read brings none, must bring back the
        // text that lay under it. The verdict is therefore kept apart from the pending flag.
        model.setRaidPending(0, false);
        QCOMPARE(model.text(0, Column::Raid), cell::kDirty);
        // The third argument is the reason for a dirty verdict, so a clean one drops it. Text that
        // must show for either verdict goes in the fourth argument, which is left out here.
        model.setRaidVerdict(0, check::RaidVerdict::Clean, QStringLiteral("ignored"));
        QCOMPARE(model.text(0, Column::Raid), cell::kClean);
        QCOMPARE(model.colour(0, Column::Raid), cell::kWhite);
        QCOMPARE(model.description(0, Column::Raid), QString());
        // Without a description the tooltip is an invalid variant, not an empty string.
        QVERIFY(!model.data(model.index(0, Column::Raid), Qt::ToolTipRole).isValid());
    }

    // The Backup cell's description says in words what its colour says, also when "N/A" keeps the
    // colour of an earlier verdict.
    void backupCellSaysItsColour_data()
    {
        // The verdicts travel as int and are cast back in the test. Several in one row are applied
        // to the same server in turn, so a row can describe a history; the expected text and
        // colour are those after the last one.
        QTest::addColumn<QList<int>>("verdicts");  // the answers' verdicts, in order
        QTest::addColumn<QString>("description");
        QTest::addColumn<QColor>("colour");
        using V = check::BackupVerdict;
        const QString kept = QStringLiteral("no backup report (the colour is the last report's: %1)");
        QTest::newRow("succeeded") << QList<int>{int(V::Succeeded)} << QStringLiteral("backup succeeded")
                                   << cell::kWhite;
        QTest::newRow("failed") << QList<int>{int(V::Failed)} << QStringLiteral("backup failed") << cell::kRed;
        // With no verdict ever given there is no colour to explain, so the cell has an invalid
        // QColor and the description has no part in brackets.
        QTest::newRow("no report") << QList<int>{int(V::NotAvailable)} << QStringLiteral("no backup report")
                                   << QColor();
        QTest::newRow("no report after a failure") << QList<int>{int(V::Failed), int(V::NotAvailable)}
                                                   << kept.arg(QStringLiteral("backup failed")) << cell::kRed;
        // Failed, Succeeded, NotAvailable: the colour kept is that of the latest real verdict, so
        // white, and not that of the first or the worst one.
        QTest::newRow("no report after a success")
            << QList<int>{int(V::Failed), int(V::Succeeded), int(V::NotAvailable)}
            << kept.arg(QStringLiteral("backup succeeded")) << cell::kWhite;
        // The reverse order: a verdict after a missing report replaces text and colour completely,
        // with no trace of the "N/A".
        QTest::newRow("failed after no report")
            << QList<int>{int(V::NotAvailable), int(V::Failed)} << QStringLiteral("backup failed") << cell::kRed;
    }

    void backupCellSaysItsColour()
    {
        QFETCH(QList<int>, verdicts);
        QFETCH(QString, description);
        QFETCH(QColor, colour);
        monitor::GridModel model;
        model.appendServer(QStringLiteral("web1"));
        // The index may be kept through the whole test because setStatus changes data only. Adding
        // or removing rows could make it invalid.
        const QModelIndex backup = model.index(0, Column::Backup);
        QVERIFY(!model.data(backup, Qt::AccessibleDescriptionRole).isValid());  // no answer yet
        // The time is passed with NotAvailable as well, so the description has to follow the
        // verdict and not whether a time is there.
        for (const int verdict : verdicts)
            model.setStatus(0, answer(QStringLiteral("5m"), check::BackupVerdict(verdict), QStringLiteral("03:00\n")),
                            outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        QCOMPARE(model.colour(0, Column::Backup), colour);
        QCOMPARE(model.data(backup, Qt::AccessibleDescriptionRole).toString(), description);
        QCOMPARE(model.data(backup, Qt::ToolTipRole).toString(), description);
        // An answer-less probe leaves the cell, and so its description, as it was.
        model.setStatus(0, check::StatusJudgement{}, outcomeOf(remote::ProbeOutcome::Refused), kProbedAt);
        QCOMPARE(model.data(backup, Qt::AccessibleDescriptionRole).toString(), description);
    }

    // Assistive technology reads a long cell as the grid shows it.
    void aLongCellIsReadAsShown()
    {
        monitor::GridModel model;
        model.appendServer(QStringLiteral("web1"));
        const QString longTime(100000, QLatin1Char('x'));
        model.setStatus(0, answer(QStringLiteral("5m"), check::BackupVerdict::Succeeded, longTime),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        // The model keeps and returns the full text; the shortening applies to the accessible text
        // alone.
        QCOMPARE(model.text(0, Column::Backup), longTime);
        const QString read = model.data(model.index(0, Column::Backup), Qt::AccessibleTextRole).toString();
        // The bound is loose on purpose: it proves that 100000 characters are cut to a small part
        // from the start, without fixing the exact limit.
        QVERIFY(read.size() < 1000 && read.startsWith(QStringLiteral("xxx")));
        // A short cell gives no accessible text of its own, and Qt's accessibility then reads the
        // display text.
        QVERIFY(!model.data(model.index(0, Column::Uptime), Qt::AccessibleTextRole).isValid());
    }

    // The Health cell: "OK" on white or the worst finding on red, its description every part
    // the worst first; a section that was not judged leaves the last one.
    void healthCellShowsTheWorstFinding();

    // The RAID cell's description from the baseline comparison and the arrays' health.
    void raidCellDescription_data();
    // Inside this function the plain name means the slot itself, so the function under test must
    // be called as monitor::raidCellDescription.
    void raidCellDescription();
    // Descriptions name the start of a state and its length when the start is known and lies
    // before the probe.
    void descriptionsSaySinceWhen_data();
    void descriptionsSaySinceWhen();
    // The baseline prompt asks its question, tells of the arrays at fault, then shows the text.
    void baselinePromptAsksFirst();
};

void TestGridModel::healthCellShowsTheWorstFinding()
{
    monitor::GridModel model;
    model.appendServer(QStringLiteral("web1"));
    QCOMPARE(model.headerData(Column::Health, Qt::Horizontal).toString(), QStringLiteral("Health"));
    QCOMPARE(model.text(0, Column::Health), QString());
    QVERIFY(!model.colour(0, Column::Health).isValid());

    // Takes the text through the real reader and judge, so the test covers the path from raw
    // output to cell. A line stands before the @health marker, and the caller supplies all that
    // follows it, the closing line included. The empty second argument leaves the judge at its
    // defaults.
    const auto judged = [](const QByteArray& section) {
        return check::judgeHealth(check::readHealthSection("93784\n@health\n" + section), {});
    };
    // The sizes are in KiB. For /var, 1000000 / 1024 gives 977 MiB and 60000 / 1024 gives 59 MiB
    // free; for /, 20511312 / 1048576 gives 19.6 GiB. At 94 % /var is over the 90 % warning limit,
    // at 47 % / is not.
    const QByteArray df =
        "Filesystem Type 1024-blocks Used Available Capacity Mounted on\n"
        "/dev/sda1 ext4 20511312 9044448 10401904 47% /\n/dev/sdb1 ext4 1000000 940000 60000 94% /var\n";
    // Created after the row was appended, so it counts only what setHealth signals: one change,
    // which starts at the Health column.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setHealth(0, judged(df + "@units\nnginx.service loaded failed failed nginx\n@end0\n"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(0).toModelIndex().column(), int(Column::Health));
    // There are two findings, the full disk and the failed unit. The cell has room for the worst,
    // and the description counts the other as "and 1 more" before it lists every part, the healthy
    // / last.
    QCOMPARE(model.text(0, Column::Health), QStringLiteral("/var 94 %"));
    QCOMPARE(model.colour(0, Column::Health), cell::kRed);
    QCOMPARE(model.description(0, Column::Health),
             QStringLiteral("warning: /var 94 % (warning at 90 %) and 1 more\n"
                            "/var 94 % used of 977 MiB (59 MiB free)\n"
                            "failed units: nginx.service\n"
                            "/ 47 % used of 19.6 GiB (9.9 GiB free)"));
    QCOMPARE(model.data(model.index(0, Column::Health), Qt::ToolTipRole).toString(),
             model.description(0, Column::Health));

    // A section cut short is not judged: the cell keeps the last judgement.
    model.setHealth(0, judged(df));
    QCOMPARE(model.text(0, Column::Health), QStringLiteral("/var 94 %"));

    // Empty but properly closed, so it is judged, and without findings it counts as healthy. The
    // closing line is what sets this apart from the section cut short above.
    model.setHealth(0, judged("@end\n"));
    QCOMPARE(model.text(0, Column::Health), cell::kHealthy);
    QCOMPARE(model.colour(0, Column::Health), cell::kWhite);
    QCOMPARE(model.description(0, Column::Health), QStringLiteral("healthy"));

    // An offline server's cell keeps what its last answer showed.
    check::StatusJudgement offline;
    model.setStatus(0, offline, outcomeOf(remote::ProbeOutcome::Refused), kProbedAt);
    QCOMPARE(model.text(0, Column::Health), cell::kHealthy);
}

void TestGridModel::raidCellDescription_data()
{
    // The first two columns are the status read now and the accepted baseline. The third is the
    // verdict expected from both together: matching the baseline is not enough when an array is at
    // fault.
    QTest::addColumn<QByteArray>("mdstat");
    QTest::addColumn<QByteArray>("baseline");
    QTest::addColumn<bool>("clean");
    QTest::addColumn<QString>("description");

    const QByteArray healthy = "Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                               "      1046528 blocks super 1.2 [2/2] [UU]\n\n"
                               "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n\n"
                               "unused devices: <none>\n";
    // Differs from the healthy text in two lines, both of md0: the (F) after sdb1[1], and [2/1]
    // [U_] in place of [2/2] [UU]. md1 is the same, so it must appear in no description made from
    // this text.
    const QByteArray degraded = "Personalities : [raid1]\nmd0 : active raid1 sdb1[1](F) sda1[0]\n"
                                "      1046528 blocks super 1.2 [2/1] [U_]\n\n"
                                "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n\n"
                                "unused devices: <none>\n";
    // All disks are present, [2/2] [UU], while the copy still runs. The description rounds
    // finish=1.2min to "about 1 min".
    const QByteArray resync = "Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                              "      1046528 blocks super 1.2 [2/2] [UU]\n"
                              "      [=>...................]  resync =  7.3% (76800/1046528) finish=1.2min "
                              "speed=12800K/sec\n\nunused devices: <none>\n";
    const QString degradedLine = QStringLiteral("md0 raid1: degraded, 1 of 2 disks, sdb1 failed");
    QTest::newRow("healthy and matching: the arrays on one line")
        << healthy << healthy << true << QStringLiteral("md0 raid1 2/2, md1 raid1 2/2");
    // The baseline was accepted while the array was already degraded. The texts are equal, so no
    // lines are listed, yet the verdict stays dirty because the array's health counts by itself.
    QTest::newRow("degraded although matching: the array alone") << degraded << degraded << false << degradedLine;
    QTest::newRow("degraded and differing: the array, then the lines")
        << degraded << healthy << false
        << degradedLine
            + QStringLiteral(
                "\nDiffers from the accepted baseline:\nremoved: md0 : active raid1 sdb1[1] sda1[0]\n"
                "removed: 1046528 blocks super 1.2 [2/2] [UU]\n"
                "added: md0 : active raid1 sdb1[1](F) sda1[0]\nadded: 1046528 blocks super 1.2 [2/1] [U_]");
    // An empty baseline means that none was accepted yet. The description then asks for one
    // instead of listing the whole status as added lines.
    QTest::newRow("degraded without a baseline") << degraded << QByteArray() << false
                                                 << degradedLine
            + QStringLiteral("\nNo RAID baseline has been accepted yet. Double-click this cell to read the RAID status "
                             "and accept it.");
    QTest::newRow("a resync is clean and told")
        << resync << resync << true
        << QStringLiteral("md0 raid1: syncing, 2 of 2 disks, resync 7.3 %, about 1 min left");
    // No array can be read from this text, so there is no health to tell. The comparison finds
    // both sides equal, which leaves the verdict clean and the description empty.
    QTest::newRow("unreadable: the comparison alone")
        << QByteArray("cat: /proc/mdstat: No such file or directory\n")
        << QByteArray("cat: /proc/mdstat: No such file or directory\n") << true << QString();
}

void TestGridModel::raidCellDescription()
{
    QFETCH(QByteArray, mdstat);
    QFETCH(QByteArray, baseline);
    QFETCH(bool, clean);
    QFETCH(QString, description);
    const check::RaidJudgement judgement = check::judgeRaidStatus(mdstat, baseline);
    QCOMPARE(judgement.verdict == check::RaidVerdict::Clean, clean);
    QCOMPARE(monitor::raidCellDescription(judgement, QString::fromLatin1(mdstat), QString::fromLatin1(baseline)),
             description);

    // The model shows the description for either verdict, as the cell's tooltip.
    monitor::GridModel model;
    model.appendServer(QStringLiteral("web1"));
    // The same text goes in as the reason and as the details. A clean verdict drops the reason and
    // shows the details; a dirty one must show the text once and not twice.
    model.setRaidVerdict(0, judgement.verdict, description, description);
    QCOMPARE(model.text(0, Column::Raid), clean ? cell::kClean : cell::kDirty);
    QCOMPARE(model.description(0, Column::Raid), description);
}

void TestGridModel::baselinePromptAsksFirst()
{
    const QString degraded = QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sdb1[1](F) sda1[0]\n"
                                            "      1046528 blocks super 1.2 [2/1] [U_]\n\nunused devices: <none>\n");
    // The order matters to the reader: the question, one line for each array at fault, a blank
    // line, then the status word for word with its own line breaks.
    QCOMPARE(monitor::baselinePromptText(QStringLiteral("web1"), degraded, check::readMdstat(degraded)),
             QStringLiteral("Accept this RAID status of web1 as its baseline?\n"
                            "md0 raid1: degraded, 1 of 2 disks, sdb1 failed\n\n")
                 + degraded);
    // With no arrays and no status text only the question and the blank line remain. The quotes in
    // the server name come through unchanged.
    QCOMPARE(monitor::baselinePromptText(QStringLiteral("db \"2\""), QString(), check::MdStatus()),
             QStringLiteral("Accept this RAID status of db \"2\" as its baseline?\n\n"));
}

void TestGridModel::descriptionsSaySinceWhen_data()
{
    QTest::addColumn<bool>("answered");
    // One time serves for the status, RAID and backup states alike. 14:05:00 to 16:15:02 is 2 h 10
    // min, with the seconds dropped.
    QTest::addColumn<QDateTime>("since");  // of every state; the probe at 16:15:02
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("raid");
    QTest::addColumn<QString>("backup");
    const QDate day(2026, 12, 24);
    QTest::newRow("offline since earlier that day")
        << false << QDateTime(day, QTime(14, 5, 0))
        << "!!!Offline!!! since 14:05 (2 h 10 min) \u2014 connection refused (no SSH server listens on that port) "
           "\u2014 checked 16:15:02"
        << "Clean since 14:05 (2 h 10 min)\nmd0 raid1 2/2"
        << "backup succeeded since 14:05 (2 h 10 min)";
    // From 09:30 to 16:15:02 the next day is 1 d 6 h 45 min. From one day on the minutes are left
    // out, and a start on another day is shown with its date.
    QTest::newRow("online since the day before") << true << QDateTime(day.addDays(-1), QTime(9, 30, 0))
                                                 << "Online since 2026-12-23 09:30 (1 d 6 h) \u2014 checked 16:15:02"
                                                 << "Clean since 2026-12-23 09:30 (1 d 6 h)\nmd0 raid1 2/2"
                                                 << "backup succeeded since 2026-12-23 09:30 (1 d 6 h)";
    // The same moment as in the first row, only held in UTC. Both the clock time and the span must
    // come out the same in any time zone.
    QTest::newRow("in UTC, shown in local time")
        << true << QDateTime(day, QTime(14, 5, 0)).toUTC() << "Online since 14:05 (2 h 10 min) \u2014 checked 16:15:02"
        << "Clean since 14:05 (2 h 10 min)\nmd0 raid1 2/2"
        << "backup succeeded since 14:05 (2 h 10 min)";
    // The state starts at the probe itself, so the span is zero and the whole "since" part is left
    // out. The RAID text then also loses its leading "Clean" and shows the details alone.
    QTest::newRow("first seen by this probe: no span yet")
        << true << QDateTime(day, QTime(16, 15, 2)) << "Online \u2014 checked 16:15:02"
        << "md0 raid1 2/2"
        << "backup succeeded";
    // An invalid QDateTime stands for an unknown start and gives the same texts as a zero span.
    QTest::newRow("not known") << true << QDateTime() << "Online \u2014 checked 16:15:02"
                               << "md0 raid1 2/2"
                               << "backup succeeded";
}

void TestGridModel::descriptionsSaySinceWhen()
{
    QFETCH(bool, answered);
    QFETCH(QDateTime, since);
    QFETCH(QString, status);
    QFETCH(QString, raid);
    QFETCH(QString, backup);
    monitor::GridModel model;
    model.appendServer(QStringLiteral("web1"));
    const QDateTime probedAt(QDate(2026, 12, 24), QTime(16, 15, 2));
    // A backup verdict first, then the status of this probe.
    model.setStatus(0, answer(QStringLiteral("1d"), check::BackupVerdict::Succeeded, QStringLiteral("03:00")),
                    outcomeOf(remote::ProbeOutcome::Answered), probedAt);
    // The second, unanswered probe turns only the Status cell offline. The backup verdict of the
    // first one stays, so the offline row can still expect "backup succeeded since ...".
    if (!answered)
        model.setStatus(0, check::StatusJudgement{}, outcomeOf(remote::ProbeOutcome::Refused), probedAt);
    model.setRaidVerdict(0, check::RaidVerdict::Clean, QString(), QStringLiteral("md0 raid1 2/2"));
    // Created after the row is filled, so the signals of the setters above are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The spans run up to the probe time given to setStatus, not to the current clock, which is
    // why fixed texts can be expected.
    model.setSince(0, since, since, since);
    // Only the descriptions change.
    QCOMPARE(changed.size(), 1);
    // The third argument of dataChanged lists the changed roles. The cell texts do not depend on
    // the start times, so the display role must not be among them.
    QVERIFY(!changed[0][2].value<QList<int>>().contains(Qt::DisplayRole));
    QCOMPARE(model.description(0, Column::Status), status);
    QCOMPARE(model.description(0, Column::Raid), raid);
    QCOMPARE(model.description(0, Column::Backup), backup);
}

// A QCoreApplication is enough: the model and the colour and brush values need no display, so the
// test also runs on a machine without one.
QTEST_GUILESS_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
