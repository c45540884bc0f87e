// The judgement of a probe that every program shares: answered or not, the backup verdict, the
// RAID verdict against the baseline (real /proc/mdstat texts, volatile parts left out), the
// lines that differ, and the baseline write by domain.
#include "check/ProbeJudgement.h"
#include "store/ServerCursor.h"
#include "support/TestStore.h"

#include <QtTest>

using namespace quorrin;
using check::RaidVerdict;

// QFETCH and addColumn carry the verdict inside a QVariant, so the enum has to be known to Qt's
// meta-type system. The macro must stand at global scope, before the first use as a column type.
Q_DECLARE_METATYPE(check::RaidVerdict)

namespace {
// Ends in exactly one line feed and holds five lines, the fourth of them empty. Several rows rely
// on this: they chop the last character, or expect the five lines back one by one.
const QString kMirror = QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                                       "      10476544 blocks super 1.2 [2/2] [UU]\n\nunused devices: <none>\n");

// /proc/mdstat of two mirrors, the first with a write-intent bitmap, as the kernel writes it (the
// trailing space after the personalities, the indented empty line after an array without bitmap).
QString twoMirrors(const QString& md0Devices, const QString& md0State, const QString& progress, const QString& bitmap,
                   const QString& extraArray = QString())
{
    // The two-argument arg() fills both places in one pass, so a percent sign inside the device
    // text can't be taken for the second place marker.
    QString text = QStringLiteral("Personalities : [raid1] [linear] [multipath] [raid0] [raid6] [raid5] [raid4] "
                                  "[raid10] \nmd0 : active raid1 %1\n      976630464 blocks super 1.2 %2\n")
                       .arg(md0Devices, md0State);
    // The six spaces of indentation are added here, so callers pass the progress line bare. An
    // empty string leaves the line out altogether instead of adding a blank one.
    if (!progress.isEmpty())
        text += QStringLiteral("      ") + progress + QLatin1Char('\n');
    text += QStringLiteral("      bitmap: ") + bitmap + QStringLiteral("\n\n");
    // md1 never varies, so a row that changes only the arguments for md0 shows that the rest of
    // the text is left out of the difference.
    text += QStringLiteral("md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n      \n");
    // Inserted as it is: the caller brings its own line feeds, including the indented empty line
    // that ends an array without a bitmap.
    text += extraArray;
    text += QStringLiteral("unused devices: <none>\n");
    return text;
}

// These constants must stay above kAcceptedEarlier. Objects in one source file are built in the
// order they are written, and that text is put together from them at program start.
const QString kHealthyDevices = QStringLiteral("sdb1[1] sda1[0]");
const QString kHealthyState = QStringLiteral("[2/2] [UU]");
const QString kQuietBitmap = QStringLiteral("2/8 pages [8KB], 65536KB chunk");
// Differs from the quiet bitmap only in the pages in memory, 5 instead of 2 and so 20KB instead of
// 8KB. The total of 8 pages and the chunk size stay the same, so a comparison may ignore the
// change.
const QString kBusyBitmap = QStringLiteral("5/8 pages [20KB], 65536KB chunk");
// A baseline accepted before the comparison left the volatile parts out: the exact text then.
const QString kAcceptedEarlier = twoMirrors(kHealthyDevices, kHealthyState, QString(), kQuietBitmap);

// Only the kind of work and the percentage vary; bar, block counts, finish time and speed are
// fixed whatever percentage is passed. Two lines made with the same percentage therefore differ in
// the one word that decides whether they count. The result has no indentation.
QString progressLine(const char* kind, const char* percent)
{
    return QStringLiteral("[==>..................]  %1 = %2% (123963904/976630464) finish=88.7min "
                          "speed=160196K/sec")
        .arg(QLatin1String(kind), QLatin1String(percent));
}
}  // namespace

// Qt Test runs each private slot as a test of its own and takes its rows from the slot of the same
// name with _data at the end. Renaming one of a pair without the other cuts the test off from its
// rows.
class ProbeJudgementTest : public QObject {
    Q_OBJECT

private slots:
    void statusCapture();
    void raidVerdict_data();
    void raidVerdict();
    void raidDifference_data();
    void raidDifference();
    void raidDifferenceDescribed();
    void baselineStoredByDomain();
    void raidBytesAreCutWhereTheTextIs_data();
    void raidBytesAreCutWhereTheTextIs();
    void raidVerdictOnBytes_data();
    void raidVerdictOnBytes();
    void baselineBytesAreStoredAsTheyCame();
};

void ProbeJudgementTest::statusCapture()
{
    // No capture at all stands for a probe without an answer. It must still give a usable backup
    // verdict, NotAvailable, and not one read from an empty text.
    const check::StatusJudgement silent = check::judgeStatusCapture(std::nullopt);
    QVERIFY(!silent.answered);
    QCOMPARE(silent.backup.verdict, check::BackupVerdict::NotAvailable);

    // Uptime, backup status and backup time line come first, then the RAID text. 93784 seconds are
    // 86400 + 2 * 3600 + 3 * 60 + 4, hence 1d,2h,3m. The backup line holds no capital P, so the
    // RAID part begins at "Personalities" and comes back whole.
    const QByteArray captured = QByteArrayLiteral("93784\n1\nbackup failed at 02:00\n") + kMirror.toUtf8();
    const check::StatusJudgement answered = check::judgeStatusCapture(captured);
    QVERIFY(answered.answered);
    QCOMPARE(answered.result.UptimeDisplay, QStringLiteral("1d,2h,3m"));
    QCOMPARE(answered.backup.verdict, check::BackupVerdict::Failed);
    QCOMPARE(answered.result.MdstatText, kMirror);
}

void ProbeJudgementTest::raidVerdict_data()
{
    // The values of a row are streamed in the order of these columns: the current text first, the
    // baseline second. Swapping them would compile, as both are strings.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("baseline");
    QTest::addColumn<RaidVerdict>("verdict");

    QTest::newRow("equal to the baseline") << kMirror << kMirror << RaidVerdict::Clean;
    QTest::newRow("no baseline") << kMirror << QString() << RaidVerdict::Dirty;
    // Two equal empty texts are still Dirty: a missing baseline is decided before equality counts,
    // so an array never accepted can't pass as matching.
    QTest::newRow("empty text, no baseline") << QString() << QString() << RaidVerdict::Dirty;
    QTest::newRow("a final line feed more") << kMirror + QLatin1Char('\n') << kMirror << RaidVerdict::Dirty;
    QTest::newRow("letter case counts") << kMirror.toUpper() << kMirror << RaidVerdict::Dirty;
    // replace() changes the string it is called on, so the row works on a copy of the constant.
    // Only the member map changes here; the [2/2] count stays, and that alone must be enough for
    // Dirty.
    QTest::newRow("degraded") << QString(kMirror).replace(QStringLiteral("[UU]"), QStringLiteral("[U_]")) << kMirror
                              << RaidVerdict::Dirty;

    const QString e = kAcceptedEarlier;
    // Baselines that still contain the volatile parts stay valid: they are compared with those
    // parts left out on both sides.
    QTest::newRow("bitmap: exactly as accepted") << e << e << RaidVerdict::Clean;
    QTest::newRow("bitmap: page counts changed")
        << twoMirrors(kHealthyDevices, kHealthyState, QString(), kBusyBitmap) << e << RaidVerdict::Clean;
    QTest::newRow("bitmap: no pages in memory")
        << twoMirrors(kHealthyDevices, kHealthyState, QString(), QStringLiteral("0/8 pages [0KB], 65536KB chunk")) << e
        << RaidVerdict::Clean;
    // Two volatile differences at once, the extra progress line and the changed page counts, still
    // give Clean.
    QTest::newRow("check in progress") << twoMirrors(kHealthyDevices, kHealthyState, progressLine("check", "12.6"),
                                                     kBusyBitmap)
                                       << e << RaidVerdict::Clean;
    // Written out because progressLine() has fixed counts and a single space before the
    // percentage. Here the percentage is padded with two spaces and the finish time has four
    // digits before the dot, so a pattern bound to the usual widths would miss the line.
    QTest::newRow("check just begun") << twoMirrors(
        kHealthyDevices, kHealthyState,
        QStringLiteral("[>....................]  check =  0.0% (1024/976630464) finish=1017.3min "
                       "speed=16000K/sec"),
        kQuietBitmap) << e << RaidVerdict::Clean;
    // The reverse case: the progress line is in the baseline and not in the current text. Cleaning
    // only the current text would report a difference once the check has ended.
    QTest::newRow("baseline accepted during a check, check over")
        << e << twoMirrors(kHealthyDevices, kHealthyState, progressLine("check", "47.1"), kBusyBitmap)
        << RaidVerdict::Clean;
    // The line has the same shape and numbers as in the check row and differs only in the word. A
    // resync is a state to report, so its line must not be dropped with those of a check.
    QTest::newRow("resync") << twoMirrors(kHealthyDevices, kHealthyState, progressLine("resync", "12.6"), kBusyBitmap)
                            << e << RaidVerdict::Dirty;
    // The spare, the failed member, the [2/1] count and the progress line all differ from the
    // baseline here, while the bitmap line is the same.
    QTest::newRow("recovery onto a spare")
        << twoMirrors(QStringLiteral("sdc1[2] sdb1[1] sda1[0](F)"), QStringLiteral("[2/1] [_U]"),
                      progressLine("recovery", "17.2"), kQuietBitmap)
        << e << RaidVerdict::Dirty;
    QTest::newRow("reshape") << twoMirrors(kHealthyDevices, kHealthyState, progressLine("reshape", "1.8"), kQuietBitmap)
                             << e << RaidVerdict::Dirty;
    QTest::newRow("one disk missing, [2/1] [U_]")
        << twoMirrors(QStringLiteral("sda1[0]"), QStringLiteral("[2/1] [U_]"), QString(), kQuietBitmap) << e
        << RaidVerdict::Dirty;
    // The page counts change together with the failure; leaving out the volatile part must not
    // hide the changes in the lines above it.
    QTest::newRow("a failed device") << twoMirrors(QStringLiteral("sdb1[1](F) sda1[0]"), QStringLiteral("[2/1] [U_]"),
                                                   QString(), kBusyBitmap)
                                     << e << RaidVerdict::Dirty;
    QTest::newRow("a new array") << twoMirrors(
        kHealthyDevices, kHealthyState, QString(), kQuietBitmap,
        QStringLiteral("md2 : active raid1 sdd1[1] sdc1[0]\n      1953382464 blocks super 1.2 [2/2] "
                       "[UU]\n      \n"))
                                 << e << RaidVerdict::Dirty;
    // The page counts equal those of the baseline and only the chunk size moves from 65536KB to
    // 131072KB. The bitmap line is thus not dropped whole: what follows the counts is still
    // compared.
    QTest::newRow("bitmap chunk size changed")
        << twoMirrors(kHealthyDevices, kHealthyState, QString(), QStringLiteral("2/8 pages [8KB], 131072KB chunk")) << e
        << RaidVerdict::Dirty;
    // Without the bar and the block counts this is no progress line, so it stays in the
    // comparison. Looking for the word alone would wrongly drop it.
    QTest::newRow("the word check outside a progress line")
        << twoMirrors(kHealthyDevices, kHealthyState, QStringLiteral("check = 12.6%"), kQuietBitmap) << e
        << RaidVerdict::Dirty;
}

void ProbeJudgementTest::raidVerdict()
{
    QFETCH(QString, text);
    QFETCH(QString, baseline);
    QFETCH(RaidVerdict, verdict);
    // Both calls get the same pair of texts, because the verdict and the list of lines must not
    // contradict each other. The rows without a baseline are included, so differs() has to be true
    // there too.
    QCOMPARE(check::judgeRaid(text, baseline), verdict);
    // The line summary agrees with the verdict.
    QCOMPARE(check::raidDifference(text, baseline).differs(), verdict == RaidVerdict::Dirty);
}

void ProbeJudgementTest::raidDifference_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("baseline");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");

    const QString e = kAcceptedEarlier;
    QTest::newRow("volatile parts only") << twoMirrors(kHealthyDevices, kHealthyState, progressLine("check", "3.0"),
                                                       kBusyBitmap)
                                         << e << QStringList() << QStringList();
    // Removed lines come from the baseline and added ones from the current text, each with its
    // indentation. The bitmap line appears in neither list although its counts went from 2/8 to
    // 5/8.
    QTest::newRow("a failed disk, the bitmap counts changed too")
        << twoMirrors(QStringLiteral("sdb1[1](F) sda1[0]"), QStringLiteral("[2/1] [U_]"), QString(), kBusyBitmap) << e
        << QStringList{QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]"),
                       QStringLiteral("      976630464 blocks super 1.2 [2/2] [UU]")}
        << QStringList{QStringLiteral("md0 : active raid1 sdb1[1](F) sda1[0]"),
                       QStringLiteral("      976630464 blocks super 1.2 [2/1] [U_]")};
    // The expected line repeats the six spaces that twoMirrors() puts before the progress text, as
    // lines are reported unchanged.
    QTest::newRow("a resync: its progress line")
        << twoMirrors(kHealthyDevices, kHealthyState, progressLine("resync", "12.6"), kQuietBitmap) << e
        << QStringList() << QStringList{QStringLiteral("      ") + progressLine("resync", "12.6")};
    // One line moved: it is gone from one place and new in the other.
    QTest::newRow("arrays in another order")
        << QStringLiteral("Personalities : [raid1]\nmd1 : active raid1 b[0]\nmd0 : active raid1 a[0]\n")
        << QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 a[0]\nmd1 : active raid1 b[0]\n")
        << QStringList{QStringLiteral("md1 : active raid1 b[0]")}
        << QStringList{QStringLiteral("md1 : active raid1 b[0]")};
    // The last line reads the same on both sides and only its line feed is gone. The added entry
    // says so in words, otherwise the two lists would show the same text.
    QTest::newRow("the last line feed missing")
        << kMirror.chopped(1) << kMirror << QStringList{QStringLiteral("unused devices: <none>")}
        << QStringList{QStringLiteral("unused devices: <none> (without a line end)")};
    // Chopping the final line feed before the split avoids a sixth, empty entry. The empty line
    // inside the text does count as removed, which makes five.
    QTest::newRow("no answer text at all")
        << QString() << kMirror << kMirror.chopped(1).split(QLatin1Char('\n')) << QStringList();
}

void ProbeJudgementTest::raidDifference()
{
    QFETCH(QString, text);
    QFETCH(QString, baseline);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, added);
    const check::RaidDifference difference = check::raidDifference(text, baseline);
    // Holds because each row has a baseline that is not empty; a row without one belongs to the
    // description test.
    QVERIFY(!difference.noBaseline);
    QCOMPARE(difference.removed, removed);
    QCOMPARE(difference.added, added);
}

void ProbeJudgementTest::raidDifferenceDescribed()
{
    // Nothing differs: nothing to tell.
    QCOMPARE(check::describeRaidDifference(check::raidDifference(kMirror, kMirror)), QString());
    // A missing baseline gets its own sentence in place of a list in which the whole text would
    // look newly added.
    QCOMPARE(check::describeRaidDifference(check::raidDifference(kMirror, QString())),
             QStringLiteral("No RAID baseline has been accepted yet."));

    const QString degraded = twoMirrors(QStringLiteral("sdb1[1](F) sda1[0]"), QStringLiteral("[2/1] [U_]"), QString(),
                                        kQuietBitmap);
    // The description drops the indentation that the lists of raidDifference() keep, and names the
    // removed lines before the added ones.
    QCOMPARE(check::describeRaidDifference(check::raidDifference(degraded, kAcceptedEarlier)),
             QStringLiteral("Differs from the accepted baseline:\n"
                            "removed: md0 : active raid1 sdb1[1] sda1[0]\n"
                            "removed: 976630464 blocks super 1.2 [2/2] [UU]\n"
                            "added: md0 : active raid1 sdb1[1](F) sda1[0]\n"
                            "added: 976630464 blocks super 1.2 [2/1] [U_]"));

    // Shortly: a few lines each, long lines cut, the rest counted.
    QString many;
    // Seven lines of 19 + 100 + 3 = 122 characters, none of which occurs in the five-line
    // baseline. That gives 5 removed and 7 added lines, enough to go over both limits.
    for (int i = 0; i < 7; ++i)
        many += QStringLiteral("md%1 : active raid1 %2[0]\n").arg(i).arg(QString(100, QLatin1Char('x')));
    const QString described = check::describeRaidDifference(check::raidDifference(many, kMirror));
    const QStringList lines = described.split(QLatin1Char('\n'));
    // One heading, four removed lines and their count, four added lines and their count: 11 lines.
    // What is left over is 5 - 4 = 1 and 7 - 4 = 3, which also covers the singular and the plural
    // wording.
    QCOMPARE(lines.size(), 1 + 4 + 1 + 4 + 1);
    QCOMPARE(lines.at(5), QStringLiteral("removed: 1 more line"));
    QCOMPARE(lines.at(10), QStringLiteral("added: 3 more lines"));
    QVERIFY2(lines.at(6).startsWith(QStringLiteral("added: md0 : active raid1 xxx")), qPrintable(lines.at(6)));
    // The limit of 80 characters applies to the line without its label and includes the ellipsis,
    // so 79 characters of the original remain.
    QCOMPARE(lines.at(6).size(), QStringLiteral("added: ").size() + 80);
    QVERIFY(lines.at(6).endsWith(QChar(0x2026)));
}

void ProbeJudgementTest::baselineStoredByDomain()
{
    testsupport::TestStore store;
    QVERIFY(store.isValid());
    store.addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    // beta starts with a baseline, so the write below has to replace a value, while alpha has none
    // and shows whether a neighbouring record is touched.
    store.addServer(QStringLiteral("beta"), QString(), QString(), QStringLiteral("pw"), QStringLiteral("old"));

    store::ServerCursor cursor(store.storeFile());
    cursor.open();
    QVERIFY(check::storeBaseline(cursor, QStringLiteral("beta"), kMirror));
    QCOMPARE(store.record(QStringLiteral("beta")).raidStatus, kMirror);
    QCOMPARE(store.record(QStringLiteral("alpha")).raidStatus, QString());

    // A domain no record has: nothing is written, to no other record either.
    QVERIFY(!check::storeBaseline(cursor, QStringLiteral("gamma"), QStringLiteral("x")));
    QCOMPARE(store.record(QStringLiteral("alpha")).raidStatus, QString());
    QCOMPARE(store.record(QStringLiteral("beta")).raidStatus, kMirror);
    // Still two records: an unknown domain is refused and not added as a new one.
    QCOMPARE(store.count(), 2);
}

void ProbeJudgementTest::raidBytesAreCutWhereTheTextIs_data()
{
    QTest::addColumn<QByteArray>("captured");
    QTest::addColumn<QByteArray>("mdstat");

    QTest::newRow("plain") << QByteArray("93784\n0\n03:00\n") + kMirror.toUtf8() << kMirror.toUtf8();
    // 0xff and 0xfe never occur in UTF-8, and 0xe9 0x80 is the start of a three-byte sequence
    // without its third byte. Decoding and encoding again would change them, so the part has to be
    // cut from the captured bytes themselves.
    QTest::newRow("bytes that are not UTF-8 before and in it")
        << QByteArray("1\n0\n\xff\xfe time\nPersonalities \xe9\x80 [raid1]\n")
        << QByteArray("Personalities \xe9\x80 [raid1]\n");
    // The cut is at the first capital P after the uptime line, not at the word "Personalities", so
    // the rest of the backup text goes with the RAID part.
    QTest::newRow("a P in the backup text moves the cut")
        << QByteArray("300\n0\nPartial \xff\nPersonalities\n") << QByteArray("Partial \xff\nPersonalities\n");
    QTest::newRow("no P") << QByteArray("12\n0\n\xff\n") << QByteArray();
    // Without a line feed there is no uptime line to step over, and the P is looked for from the
    // start of the capture.
    QTest::newRow("no line feed") << QByteArray("12P\xff") << QByteArray("P\xff");
}

void ProbeJudgementTest::raidBytesAreCutWhereTheTextIs()
{
    QFETCH(QByteArray, captured);
    QFETCH(QByteArray, mdstat);
    const check::StatusJudgement judgement = check::judgeStatusCapture(captured);
    // The judgement and the free function must give the same bytes, since either may be the source
    // of what is compared or stored.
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

    QTest::newRow("equal") << kMirror.toUtf8() << kMirror.toUtf8() << RaidVerdict::Clean;
    QTest::newRow("the same byte that is not UTF-8")
        << QByteArray("md0 \xff\n") << QByteArray("md0 \xff\n") << RaidVerdict::Clean;
    // Both would read as U+FFFD as text.
    QTest::newRow("another byte that is not UTF-8")
        << QByteArray("md0 \xff\n") << QByteArray("md0 \xfe\n") << RaidVerdict::Dirty;
    // 0xef 0xbf 0xbd is the valid encoding of U+FFFD, the very character that 0xff decodes to. As
    // texts the two would be equal; only the comparison of bytes tells them apart.
    QTest::newRow("a byte against its replacement character")
        << QByteArray("md0 \xff\n") << QByteArray("md0 \xef\xbf\xbd\n") << RaidVerdict::Dirty;
    QTest::newRow("no baseline") << kMirror.toUtf8() << QByteArray() << RaidVerdict::Dirty;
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
    store.addServer(QStringLiteral("earlier"), QString(), QString(), QStringLiteral("pw"), kMirror);
    store.addServer(QStringLiteral("new"), QString(), QString(), QStringLiteral("pw"));
    // None of the three bytes after "md0 " can stand there in valid UTF-8, so a detour through
    // QString anywhere between write and read would show.
    const QByteArray odd("Personalities : [raid1]\nmd0 \xff\xfe\x80\n");

    store::ServerCursor cursor(store.storeFile());
    cursor.open();
    QVERIFY(check::storeBaseline(cursor, QStringLiteral("new"), odd));

    // A second cursor, opened after the write, reads the value from the store file and not from
    // anything the writing cursor may still hold.
    store::ServerCursor reader(store.storeFile());
    reader.open();
    // FindFirst() chooses the record that bytes() and record() then read, so it has to succeed
    // before either is used.
    QVERIFY(reader.FindFirst(QStringLiteral("new")));
    QCOMPARE(reader.bytes(store::Field::RAID_Status), odd);
    QCOMPARE(reader.record().raidStatusBytes, odd);
    QCOMPARE(check::judgeRaid(odd, reader.bytes(store::Field::RAID_Status)), RaidVerdict::Clean);
    // A single byte is swapped, on a copy, for another that is just as undecodable. Compared as
    // text the two would look alike.
    QCOMPARE(check::judgeRaid(QByteArray(odd).replace('\xfe', '\xfd'), reader.bytes(store::Field::RAID_Status)),
             RaidVerdict::Dirty);
    // A baseline stored as text compares equal to the same status as bytes.
    QVERIFY(reader.FindFirst(QStringLiteral("earlier")));
    QCOMPARE(check::judgeRaid(kMirror.toUtf8(), reader.bytes(store::Field::RAID_Status)), RaidVerdict::Clean);
}

// Supplies main() with a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(ProbeJudgementTest)
#include "tst_probejudgement.moc"
