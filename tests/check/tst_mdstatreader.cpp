// Reading /proc/mdstat array by array, as the kernel prints it: every level, every member flag,
// every action running or waiting, bitmaps, containers of external metadata, several arrays in
// one text, a text cut short, lines the reader does not know and a text it cannot read; then the
// health each state means and the lines that tell a person about it.

#include <QTest>

#include "check/MdstatReader.h"
#include "remote/CaptureCap.h"

using namespace quorrin::check;

namespace {

// The words are the test's own and are compared within arrayText. The switch has no default, so a
// compiler can warn when an enumerator is added without a word.
QString activityWord(MdActivity activity)
{
    switch (activity) {
    case MdActivity::Active: return QStringLiteral("active");
    case MdActivity::ReadOnly: return QStringLiteral("read-only");
    case MdActivity::AutoReadOnly: return QStringLiteral("auto-read-only");
    case MdActivity::Inactive: return QStringLiteral("inactive");
    }
    // Reached only by a value outside the enumerators; the question mark then makes the row fail
    // visibly.
    return QStringLiteral("?");
}

// Flags are appended in the fixed order F, S, W, J, R, whatever order the kernel printed them in:
// sdb2[1](W)(F) becomes sdb2[1]FW. Expected strings in the table must keep to this order.
QString memberText(const MdMember& member)
{
    QString text = QStringLiteral("%1[%2]").arg(member.device).arg(member.slot);
    if (member.failed)
        text += u'F';
    if (member.spare)
        text += u'S';
    if (member.writeMostly)
        text += u'W';
    if (member.journal)
        text += u'J';
    if (member.replacement)
        text += u'R';
    return text;
}

// Every item the reader gives for one array, on one line, so that a table row states them all:
// device activity level super=... blocks=... active/required[c when counted] [map] members
// action waiting bitmap unknown=n : health
QString arrayText(const MdArray& array)
{
    // Members stay in the order of the header line and are not sorted by slot, so the expected
    // strings list sdb1[1] before sda1[0].
    QStringList members;
    for (const MdMember& member : array.members)
        members.append(memberText(member));
    QString action = QStringLiteral("-");
    if (array.action != MdAction::None) {
        action = QStringLiteral("%1@%2(%3/%4,%5,%6)")
                     .arg(actionWord(array.action), QString::number(array.percent, 'f', 1))
                     .arg(array.actionDone)
                     .arg(array.actionTotal)
                     .arg(array.finish, array.speed);
    }
    // Kept apart from the running action because a waiting one has no progress to show. The
    // delayed flag is looked at only when something waits, and it decides between DELAYED and
    // PENDING.
    QString waiting = QStringLiteral("-");
    if (array.waiting != MdAction::None)
        waiting = actionWord(array.waiting) + (array.delayed ? QStringLiteral("=DELAYED") : QStringLiteral("=PENDING"));
    // Each arg call fills the lowest placeholders still open, so the calls must follow the
    // numbering: four strings, three numbers, six strings for %8 to %13, then the unknown lines
    // and the health. An absent level or bitmap shows as a dash, while an absent superblock leaves
    // "super=" empty.
    return QStringLiteral("%1 %2 %3 super=%4 blocks=%5 %6/%7%8 [%9] %10 %11 %12 bitmap=%13 unknown=%14 : %15")
        .arg(array.device, activityWord(array.activity), array.level.isEmpty() ? QStringLiteral("-") : array.level,
             array.superblock)
        .arg(array.blocks)
        .arg(array.active)
        .arg(array.required)
        .arg(array.counted ? QStringLiteral("c") : QString(), array.slotMap, members.join(u','), action, waiting,
             array.bitmap.isEmpty() ? QStringLiteral("-") : array.bitmap)
        .arg(array.unknownLines.size())
        .arg(healthWord(arrayHealth(array)));
}

// The line ends in a space before its line feed. The reader must not turn that into an empty ninth
// name, which textParts checks against its list of eight.
const QString kPersonalities = QStringLiteral("Personalities : [raid1] [linear] [multipath] [raid0] [raid6] [raid5] "
                                              "[raid4] [raid10] \n");
// The closing line is the reader's proof that the text was not cut: the rows of textParts_data
// that lack it expect complete to be false.
const QString kEnd = QStringLiteral("unused devices: <none>\n");

// One array between the personalities line and the closing line, as the kernel ends each array
// with an empty line.
QString oneArray(const QString& lines)
{
    // The lines passed in must end with their own line feed; the one added here then forms the
    // empty line. Without it, the added line feed would merely end the last line and the closing
    // line would follow the array directly.
    return kPersonalities + lines + QStringLiteral("\n") + kEnd;
}

}  // namespace

// The slots work on fixed text and never open /proc/mdstat, so they give the same result on any
// machine. readMdstat turns the text into an MdStatus, and the remaining functions are checked on
// that result: health for one array and for the server, and the sentences shown to a person.
class TestMdstatReader : public QObject {
    Q_OBJECT

private slots:
    void readsEveryItem_data();
    void readsEveryItem();
    void textParts_data();
    void textParts();
    void textCutAtTheCaptureCap();
    void describesArrays_data();
    void describesArrays();
    void serverHealthIsTheWorstArray_data();
    void serverHealthIsTheWorstArray();
};

// A row compares whole arrays as arrayText prints them, so a field read wrongly fails even in a
// row about something else. The kernel writes [required/active], while arrayText shows
// active/required: [2/1] in the text is 1/2 in the expectation.
void TestMdstatReader::readsEveryItem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("arrays");  // arrayText of each array, one a line

    // Levels.
    QTest::newRow("raid1 with a bitmap") << oneArray(
        QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      976630464 blocks super 1.2 [2/2] [UU]\n"
                       "      bitmap: 2/8 pages [8KB], 65536KB chunk\n"))
                                         << "md0 active raid1 super=1.2 blocks=976630464 2/2 [UU] sdb1[1],sda1[0] - - "
                                            "bitmap=bitmap: 2/8 pages [8KB], 65536KB chunk unknown=0 : healthy";
    // raid0 prints no [n/m] group and no map, so the reader counts the members in the header
    // instead. The c behind 2/2 marks such a count, and the empty brackets are the missing map.
    QTest::newRow("raid0 counts its members")
        << oneArray(
               QStringLiteral("md2 : active raid0 sdb3[1] sda3[0]\n      1953260544 blocks super 1.2 512k chunks\n"))
        << "md2 active raid0 super=1.2 blocks=1953260544 2/2c [] sdb3[1],sda3[0] - - "
           "bitmap=- unknown=0 : healthy";
    QTest::newRow("linear counts its members")
        << oneArray(QStringLiteral("md3 : active linear sdc1[1] sdb1[0]\n      2097024 blocks super 1.2 0k rounding\n"))
        << "md3 active linear super=1.2 blocks=2097024 2/2c [] sdc1[1],sdb1[0] - - "
           "bitmap=- unknown=0 : healthy";
    // The words about level, chunk and algorithm are understood and dropped. unknown=0 checks that
    // they do not land among the unknown lines.
    QTest::newRow("raid4")
        << oneArray(QStringLiteral("md4 : active raid4 sdd1[3] sdc1[2] sdb1[1] sda1[0]\n"
                                   "      3139584 blocks super 1.2 level 4, 512k chunk, algorithm 0 [4/4] [UUUU]\n"))
        << "md4 active raid4 super=1.2 blocks=3139584 4/4 [UUUU] sdd1[3],sdc1[2],sdb1[1],sda1[0] - - "
           "bitmap=- unknown=0 : healthy";
    // Slot numbers are not positions in the map: sdd1 holds slot 4 in an array of four disks and
    // nothing is missing. The full map does not make the array healthy while a resync runs; its
    // health is syncing.
    QTest::newRow("raid5 resync")
        << oneArray(QStringLiteral(
               "md5 : active raid5 sdd1[4] sdc1[2] sdb1[1] sda1[0]\n"
               "      3139584 blocks super 1.2 level 5, 512k chunk, algorithm 2 [4/4] [UUUU]\n"
               "      [=>...................]  resync =  7.3% (76800/1046528) finish=1.2min speed=12800K/sec\n"))
        << "md5 active raid5 super=1.2 blocks=3139584 4/4 [UUUU] sdd1[4],sdc1[2],sdb1[1],sda1[0] "
           "resync@7.3(76800/1046528,1.2min,12800K/sec) - bitmap=- unknown=0 : syncing";
    // A check reads the whole array but finds it complete, so it has a health of its own, milder
    // than syncing.
    QTest::newRow("raid6 check")
        << oneArray(QStringLiteral(
               "md6 : active raid6 sdd1[3] sdc1[2] sdb1[1] sda1[0]\n"
               "      2093056 blocks super 1.2 level 6, 512k chunk, algorithm 2 [4/4] [UUUU]\n"
               "      [======>..............]  check = 33.3% (348928/1046528) finish=0.5min speed=23261K/sec\n"))
        << "md6 active raid6 super=1.2 blocks=2093056 4/4 [UUUU] sdd1[3],sdc1[2],sdb1[1],sda1[0] "
           "check@33.3(348928/1046528,0.5min,23261K/sec) - bitmap=- unknown=0 : checking";
    // A repair counts as checking, like a check. The status line also has a different shape here,
    // with "512K chunks 2 near-copies" ahead of the counts.
    QTest::newRow("raid10 repair") << oneArray(
        QStringLiteral("md10 : active raid10 sdd1[3] sdc1[2] sdb1[1] sda1[0]\n"
                       "      2093056 blocks super 1.2 512K chunks 2 near-copies [4/4] [UUUU]\n"
                       "      [>....................]  repair =  0.1% (2048/2093056) finish=17.0min speed=2048K/sec\n"))
                                   << "md10 active raid10 super=1.2 blocks=2093056 4/4 [UUUU] "
                                      "sdd1[3],sdc1[2],sdb1[1],sda1[0] repair@0.1(2048/2093056,17.0min,2048K/sec) - "
                                      "bitmap=- unknown=0 : checking";
    // With this old format the status line has no "super" word, so the superblock stays empty and
    // the line must still yield blocks, counts and map.
    QTest::newRow("multipath with a 0.90 superblock")
        << oneArray(QStringLiteral("md8 : active multipath sdb[1] sda[0]\n      1048512 blocks [2/2] [UU]\n"))
        << "md8 active multipath super= blocks=1048512 2/2 [UU] sdb[1],sda[0] - - bitmap=- unknown=0 : healthy";

    // Member flags and the faults they mean.
    QTest::newRow("failed member still listed")
        << oneArray(
               QStringLiteral("md0 : active raid1 sdb1[1](F) sda1[0]\n      976630464 blocks super 1.2 [2/1] [U_]\n"))
        << "md0 active raid1 super=1.2 blocks=976630464 1/2 [U_] sdb1[1]F,sda1[0] - - "
           "bitmap=- unknown=0 : degraded";
    // No member carries (F), since the failed disk has left the list altogether. The array is
    // degraded by its counts alone, 1 active of 2 required.
    QTest::newRow("member gone, none listed failed")
        << oneArray(QStringLiteral("md0 : active raid1 sda1[0]\n      976630464 blocks super 1.2 [2/1] [U_]\n"))
        << "md0 active raid1 super=1.2 blocks=976630464 1/2 [U_] sda1[0] - - bitmap=- unknown=0 : degraded";
    // In a counted array the failed member still belongs to the required number but not to the
    // active one, which gives 1/2 and degraded. Leaving it out of both would give 1/1 and hide the
    // loss.
    QTest::newRow("failed member of a counted array") << oneArray(
        QStringLiteral("md2 : active raid0 sdb3[1](F) sda3[0]\n      1953260544 blocks super 1.2 512k chunks\n"))
                                                      << "md2 active raid0 super=1.2 blocks=1953260544 1/2c [] "
                                                         "sdb3[1]F,sda3[0] - - bitmap=- unknown=0 : degraded";
    // Three members are listed but two are required; the spare takes no part in the counts, and
    // write-mostly is a setting rather than a fault.
    QTest::newRow("spare and write-mostly") << oneArray(
        QStringLiteral("md7 : active raid1 sdc1[2](S) sdb1[1](W) sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n"))
                                            << "md7 active raid1 super=1.2 blocks=1048512 2/2 [UU] "
                                               "sdc1[2]S,sdb1[1]W,sda1[0] - - bitmap=- unknown=0 : healthy";
    // The journal device is the fourth member of an array that needs three, so the number of
    // listed members must not be held against the 3/3 of the status line.
    QTest::newRow("journal") << oneArray(
        QStringLiteral("md9 : active raid5 nvme0n1p1[4](J) sdc1[2] sdb1[1] sda1[0]\n"
                       "      2093056 blocks super 1.2 level 5, 512k chunk, algorithm 2 [3/3] [UUU]\n"))
                             << "md9 active raid5 super=1.2 blocks=2093056 3/3 [UUU] "
                                "nvme0n1p1[4]J,sdc1[2],sdb1[1],sda1[0] - - bitmap=- unknown=0 : healthy";
    // The array keeps both its disks while a third is filled to replace one, so the counts are
    // full. The running recovery alone makes it rebuilding.
    QTest::newRow("replacement being rebuilt")
        << oneArray(QStringLiteral(
               "md11 : active raid1 sdc1[2](R) sdb1[1] sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n"
               "      [=======>.............]  recovery = 40.0% (419404/1048512) finish=0.3min speed=34950K/sec\n"))
        << "md11 active raid1 super=1.2 blocks=1048512 2/2 [UU] "
           "sdc1[2]R,sdb1[1],sda1[0] recovery@40.0(419404/1048512,0.3min,34950K/sec) "
           "- bitmap=- unknown=0 : rebuilding";
    // Two flags stand on one member, and both must be read. (W) comes first in the text, F first
    // in the expectation.
    QTest::newRow("failed and write-mostly on one member") << oneArray(
        QStringLiteral("md1 : active raid1 sdb2[1](W)(F) sda2[0]\n      7808000 blocks super 1.2 [2/1] [U_]\n"))
                                                           << "md1 active raid1 super=1.2 blocks=7808000 1/2 [U_] "
                                                              "sdb2[1]FW,sda2[0] - - bitmap=- unknown=0 : degraded";

    // Actions.
    QTest::newRow("recovery onto a spare") << oneArray(QStringLiteral(
        "md6 : active raid1 sdc2[2] sda2[0]\n      975585280 blocks super 1.2 [2/1] [U_]\n"
        "      [=>...................]  recovery =  8.5% (82935424/975585280) finish=17.1min speed=86738K/sec\n"
        "      bitmap: 2/8 pages [8KB], 65536KB chunk\n"))
                                           << "md6 active raid1 super=1.2 blocks=975585280 1/2 [U_] sdc2[2],sda2[0] "
                                              "recovery@8.5(82935424/975585280,17.1min,86738K/sec) - "
                                              "bitmap=bitmap: 2/8 pages [8KB], 65536KB chunk unknown=0 : rebuilding";
    // Same counts and same recovery as in the row before, but a failed member is still listed.
    // That is enough to turn rebuilding into degraded, so the broken disk stays in view while the
    // spare is being filled.
    QTest::newRow("recovery beside a failed member") << oneArray(QStringLiteral(
        "md6 : active raid1 sdc2[2] sdb2[1](F) sda2[0]\n      975585280 blocks super 1.2 [2/1] [U_]\n"
        "      [=>...................]  recovery =  8.5% (82935424/975585280) finish=17.1min speed=86738K/sec\n"))
                                                     << "md6 active raid1 super=1.2 blocks=975585280 1/2 [U_] "
                                                        "sdc2[2],sdb2[1]F,sda2[0] "
                                                        "recovery@8.5(82935424/975585280,17.1min,86738K/sec) - "
                                                        "bitmap=- "
                                                        "unknown=0 : degraded";
    // With its five disks present, a reshape ranks with a resync and is no fault.
    QTest::newRow("reshape of a whole array") << oneArray(QStringLiteral(
        "md5 : active raid5 sde1[4] sdd1[3] sdc1[2] sdb1[1] sda1[0]\n"
        "      3139584 blocks super 1.2 level 5, 512k chunk, algorithm 2 [5/5] [UUUUU]\n"
        "      [===>.................]  reshape = 15.2% (159232/1046528) finish=4.6min speed=3212K/sec\n"))
                                              << "md5 active raid5 super=1.2 blocks=3139584 5/5 [UUUUU] "
                                                 "sde1[4],sdd1[3],sdc1[2],sdb1[1],sda1[0] "
                                                 "reshape@15.2(159232/1046528,4.6min,3212K/sec) - bitmap=- unknown=0 : "
                                                 "syncing";
    // The counts come first here: 3 of 4 disks are active, and a reshape, unlike a recovery, does
    // not bring the missing one back. The health is degraded despite the running action.
    QTest::newRow("reshape short of a disk")
        << oneArray(QStringLiteral(
               "md5 : active raid5 sdd1[3] sdc1[2] sda1[0]\n"
               "      3139584 blocks super 1.2 level 5, 512k chunk, algorithm 2 [4/3] [U_UU]\n"
               "      [===>.................]  reshape = 15.2% (159232/1046528) finish=4.6min speed=3212K/sec\n"))
        << "md5 active raid5 super=1.2 blocks=3139584 3/4 [U_UU] "
           "sdd1[3],sdc1[2],sda1[0] reshape@15.2(159232/1046528,4.6min,3212K/sec) - "
           "bitmap=- unknown=0 : degraded";
    // The state in parentheses stands between "active" and the level, and must not be taken for
    // the level. Nothing runs yet, so the action stays a dash, but the waiting resync already
    // makes the array syncing. Its line is indented with spaces and a tab.
    QTest::newRow("resync pending on an auto-read-only array")
        << oneArray(QStringLiteral(
               "md0 : active (auto-read-only) raid1 sdb1[1] sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n"
               "      \tresync=PENDING\n"))
        << "md0 auto-read-only raid1 super=1.2 blocks=1048512 2/2 "
           "[UU] sdb1[1],sda1[0] - resync=PENDING bitmap=- "
           "unknown=0 : syncing";
    // Differs from PENDING in the flag alone; the health is the same, since in both cases the
    // resync is still to come.
    QTest::newRow("resync delayed") << oneArray(QStringLiteral(
        "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n      \tresync=DELAYED\n"))
                                    << "md1 active raid1 super=1.2 blocks=7808000 2/2 [UU] sdb2[1],sda2[0] - "
                                       "resync=DELAYED bitmap=- unknown=0 : syncing";
    // Read-only by itself is no fault. Compared with the auto-read-only row above, no resync
    // waits, so the array is healthy.
    QTest::newRow("read-only") << oneArray(
        QStringLiteral("md0 : active (read-only) raid1 sdb1[1] sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n"))
                               << "md0 read-only raid1 super=1.2 blocks=1048512 2/2 [UU] sdb1[1],sda1[0] - - bitmap=- "
                                  "unknown=0 : healthy";

    // Bitmaps.
    QTest::newRow("bitmap in a file") << oneArray(
        QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n"
                       "      bitmap: 0/1 pages [0KB], 65536KB chunk, file: /var/md0-bitmap\n"))
                                      << "md0 active raid1 super=1.2 blocks=1048512 2/2 [UU] sdb1[1],sda1[0] - - "
                                         "bitmap=bitmap: 0/1 pages [0KB], 65536KB chunk, file: /var/md0-bitmap "
                                         "unknown=0 : healthy";

    // Inactive arrays and containers.
    QTest::newRow("inactive array")
        << oneArray(QStringLiteral("md5 : inactive sdb1[1](S) sda1[0](S)\n      1953259520 blocks super 1.2\n"))
        << "md5 inactive - super=1.2 blocks=1953259520 0/0c [] sdb1[1]S,sda1[0]S - - bitmap=- "
           "unknown=0 : inactive";
    // The status line claims [2/2], but the members are one failed and one spare, so none is
    // active. The required number comes from the text and the active one from the flags, which
    // gives 0/2 without the c of a counted array.
    QTest::newRow("inactive array counted by its members' flags")
        << oneArray(QStringLiteral("md4 : inactive raid1 sda3[0](F) sdb3[1](S)\n"
                                   "      1953259520 blocks super 1.2 [2/2] [UU]\n"))
        << "md4 inactive raid1 super=1.2 blocks=1953259520 0/2 [UU] sda3[0]F,sdb3[1]S - - bitmap=- "
           "unknown=0 : inactive";
    // The container is inactive with spares only, as such a container normally is, and must not be
    // reported as a fault. Its superblock "external:imsm" names a metadata format, whereas the
    // volume's "external:/md127/0" points to the container it lives in.
    QTest::newRow("imsm container and its volume")
        << oneArray(QStringLiteral(
               "md126 : active raid1 sda[1] sdb[0]\n      976759808 blocks super external:/md127/0 [2/2] [UU]\n\n"
               "md127 : inactive sdb[1](S) sda[0](S)\n      5032 blocks super external:imsm\n"))
        << "md126 active raid1 super=external:/md127/0 blocks=976759808 2/2 [UU] "
           "sda[1],sdb[0] - - bitmap=- unknown=0 : healthy\n"
           "md127 inactive - super=external:imsm blocks=5032 0/0c [] "
           "sdb[1]S,sda[0]S - - bitmap=- unknown=0 : healthy";
    // A second metadata format, to show that the rule for containers does not hang on the word
    // imsm.
    QTest::newRow("ddf container")
        << oneArray(QStringLiteral(
               "md127 : inactive sdc[2](S) sdb[1](S) sda[0](S)\n      98304 blocks super external:ddf\n"))
        << "md127 inactive - super=external:ddf blocks=98304 0/0c [] sdc[2]S,sdb[1]S,sda[0]S - - "
           "bitmap=- unknown=0 : healthy";

    // Several arrays, lines unknown, texts cut or unreadable.
    QTest::newRow("several arrays")
        << kPersonalities
            + QStringLiteral("md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n      \n"
                             "md0 : active raid1 sdb1[1](F) sda1[0]\n      976630464 blocks super 1.2 [2/1] [U_]\n"
                             "      bitmap: 5/8 pages [20KB], 65536KB chunk\n\n")
            + kEnd
        << "md1 active raid1 super=1.2 blocks=7808000 2/2 [UU] sdb2[1],sda2[0] - - bitmap=- unknown=0 : healthy\n"
           "md0 active raid1 super=1.2 blocks=976630464 1/2 [U_] sdb1[1]F,sda1[0] - - bitmap=bitmap: 5/8 "
           "pages [20KB], 65536KB chunk unknown=0 : degraded";
    // The unknown line within md0 is counted for md0 and changes neither its health nor the
    // reading of md1. The read_ahead line stands before any array, so it belongs to the status as
    // a whole; textParts_data checks where it goes.
    QTest::newRow("unknown lines are kept and the reading goes on")
        << kPersonalities
            + QStringLiteral("read_ahead 1024 sectors\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                             "      1048512 blocks super 1.2 [2/2] [UU]\n      some words of a later kernel\n\n"
                             "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n\n")
            + kEnd
        << "md0 active raid1 super=1.2 blocks=1048512 2/2 [UU] sdb1[1],sda1[0] - - bitmap=- unknown=1 : healthy\n"
           "md1 active raid1 super=1.2 blocks=7808000 2/2 [UU] sdb2[1],sda2[0] - - bitmap=- unknown=0 : healthy";
    // "7808000 bl" is no complete status line, so the number is not trusted: blocks stays -1 and
    // the line is kept as unknown. The members are counted instead, 2/2c, so the cut does not make
    // md1 look degraded.
    QTest::newRow("cut in the status line") << kPersonalities
            + QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n\n"
                             "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 bl")
                                            << "md0 active raid1 super=1.2 blocks=1048512 2/2 [UU] sdb1[1],sda1[0] - - "
                                               "bitmap=- unknown=0 : healthy\n"
                                               "md1 active raid1 super= blocks=-1 2/2c [] sdb2[1],sda2[0] - - bitmap=- "
                                               "unknown=1 : healthy";
    // "sd" has no slot in brackets and is dropped instead of becoming a member with a made-up
    // name. The one member left counts as 1/1, so again no fault arises from the cut.
    QTest::newRow("cut in a header")
        << kPersonalities + QStringLiteral("md0 : active raid1 sdb1[1] sd")
        << "md0 active raid1 super= blocks=-1 1/1c [] sdb1[1] - - bitmap=- unknown=0 : healthy";
    // Readable but without arrays, so the joined expectation is an empty string. The two rows
    // below expect the same although they are unreadable; textParts tells these cases apart.
    QTest::newRow("no arrays") << kPersonalities + kEnd << QString();
    QTest::newRow("unreadable") << QStringLiteral("cat: /proc/mdstat: No such file or directory\n") << QString();
    QTest::newRow("empty") << QString() << QString();
}

// Joining the arrays with line feeds compares their number and order together with their contents,
// and a failure shows both texts side by side.
void TestMdstatReader::readsEveryItem()
{
    QFETCH(QString, text);
    QFETCH(QString, arrays);
    const MdStatus status = readMdstat(text);
    QStringList shown;
    for (const MdArray& array : status.arrays)
        shown.append(arrayText(array));
    QCOMPARE(shown.join(u'\n'), arrays);
}

// Covers what belongs to the text as a whole: readable says that it is an mdstat at all, complete
// says that its closing line arrived. A text can be readable and incomplete, as the cut row shows.
void TestMdstatReader::textParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("personalities");
    QTest::addColumn<QStringList>("unknownLines");

    // In the order of kPersonalities, since the lists are compared as they are and not as sets.
    const QStringList all{"raid1", "linear", "multipath", "raid0", "raid6", "raid5", "raid4", "raid10"};
    QTest::newRow("whole") << oneArray(
        QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      1048512 blocks [2/2] [UU]\n"))
                           << true << true << all << QStringList();
    // An empty list after the colon is a valid answer: readable and complete, with no
    // personalities and not one empty name.
    QTest::newRow("no md driver loaded") << QStringLiteral("Personalities : \nunused devices: <none>\n") << true << true
                                         << QStringList() << QStringList();
    // The array itself is whole here. The missing closing line is the only sign of the cut, and it
    // has to be enough.
    QTest::newRow("cut") << kPersonalities + QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n") << true << false
                         << all << QStringList();
    QTest::newRow("unknown line outside arrays") << kPersonalities + QStringLiteral("read_ahead 1024 sectors\n") + kEnd
                                                 << true << true << all << QStringList{"read_ahead 1024 sectors"};
    // One array header is enough to make a text readable, even without the first line. It is
    // incomplete because the closing line is missing too.
    QTest::newRow("an array without the personalities line")
        << QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      1048512 blocks [2/2] [UU]\n") << true << false
        << QStringList() << QStringList();
    // What cat printed instead of the file is kept as an unknown line, so the cause can still be
    // shown to a person.
    QTest::newRow("error message") << QStringLiteral("cat: /proc/mdstat: No such file or directory\n") << false << false
                                   << QStringList() << QStringList{"cat: /proc/mdstat: No such file or directory"};
    // Colon, brackets and (F) imitate a header line without being one. The second line holds
    // nothing but blanks and is not kept, which leaves a single unknown line.
    QTest::newRow("binary noise") << QStringLiteral("\x01\x02 : ]][[(F)\n  \t\n") << false << false << QStringList()
                                  << QStringList{"\x01\x02 : ]][[(F)"};
    QTest::newRow("empty") << QString() << false << false << QStringList() << QStringList();
}

// personalities and unknownLines are compared in full, so a line that lands in the wrong list
// fails even if the flags are right.
void TestMdstatReader::textParts()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(bool, complete);
    QFETCH(QStringList, personalities);
    QFETCH(QStringList, unknownLines);
    const MdStatus status = readMdstat(text);
    QCOMPARE(status.readable, readable);
    QCOMPARE(status.complete, complete);
    QCOMPARE(status.personalities, personalities);
    QCOMPARE(status.unknownLines, unknownLines);
    // An unreadable text has no arrays and thus nothing worse than Healthy. Health alone therefore
    // does not say that the arrays are well; a caller has to look at readable first.
    if (!readable)
        QCOMPARE(serverHealth(status), MdHealth::Healthy);
}

// A status of thousands of arrays that the capture cap cut in the middle of one: every whole
// array is read, the cut one keeps what it had, and the cut invents no fault.
void TestMdstatReader::textCutAtTheCaptureCap()
{
    // The text is made larger than the cap first and then cut back, so the result has about the
    // size of a real capture that reached the cap, whatever value kCaptureCap has.
    QString text = kPersonalities;
    qsizetype arrays = 0;
    while (text.size() <= quorrin::remote::kCaptureCap) {
        // One arg call replaces the three %1 together, so the device and its two members share a
        // number.
        text += QStringLiteral("md%1 : active raid1 sdb%1[1] sda%1[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n"
                               "      bitmap: 0/1 pages [0KB], 65536KB chunk\n\n")
                    .arg(arrays);
        // After the loop this is the number of arrays, the cut one included, so the last array
        // carries the number arrays - 1.
        ++arrays;
    }
    // Cut inside the last array's status line.
    const qsizetype lastStart = text.lastIndexOf(QStringLiteral("md%1 :").arg(arrays - 1));
    // The length of the wanted beginning is measured on the same text with the number filled in,
    // because the number's digits vary with the cap. The cut falls after 7808, the first four
    // digits of 7808000.
    text.truncate(lastStart
                  + QStringLiteral("md%1 : active raid1 sdb%1[1] sda%1[0]\n      7808").arg(arrays - 1).size());
    // Before the last array was added the text was within the cap, and the part of it that remains
    // is shorter than 200 characters.
    QVERIFY(text.size() <= quorrin::remote::kCaptureCap + 200);

    const MdStatus status = readMdstat(text);
    QVERIFY(status.readable);
    QVERIFY(!status.complete);
    // The cut array is counted as well: its header line arrived in full, so it is read and not
    // thrown away.
    QCOMPARE(status.arrays.size(), arrays);
    QCOMPARE(status.arrays.first().bitmap, QStringLiteral("bitmap: 0/1 pages [0KB], 65536KB chunk"));
    // arrays - 2 is the last array that arrived whole, so the reader kept its accuracy up to the
    // cut.
    QCOMPARE(status.arrays.at(arrays - 2).slotMap, QStringLiteral("UU"));
    const MdArray& cut = status.arrays.last();
    QCOMPARE(cut.device, QStringLiteral("md%1").arg(arrays - 1));
    // -1 means that no block count was read. Taking 7808 would report a size a thousand times too
    // small, since a cut number looks like any other number.
    QCOMPARE(cut.blocks, -1);
    // Kept with its indentation, exactly as it stood in the text.
    QCOMPARE(cut.unknownLines, QStringList{QStringLiteral("      7808")});
    // Without its [2/2] the cut array is judged by the two members in its header, neither marked
    // as failed.
    QCOMPARE(serverHealth(status), MdHealth::Healthy);
    QVERIFY(unhealthyArrayLines(status).isEmpty());
}

// The three texts serve different places: one line for each unhealthy array, a summary that names
// healthy arrays too, and a reason that joins the faults into one sentence. The last one is empty
// when there is nothing to report.
void TestMdstatReader::describesArrays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("unhealthyLines");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("reason");

    // The container is inactive but healthy, so it appears in the summary, as "container" instead
    // of with disk counts, and in neither of the other texts.
    QTest::newRow("two healthy mirrors and a container") << kPersonalities
            + QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n\n"
                             "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n"
                             "      bitmap: 0/1 pages [0KB], 65536KB chunk\n\n"
                             "md127 : inactive sdc[1](S) sdd[0](S)\n      5032 blocks super external:imsm\n\n")
            + kEnd << QStringList() << "md0 raid1 2/2, md1 raid1 2/2, md127 container"
                                                         << QString();
    // Checking is a health of its own but not one a person is told about: no line, no reason, and
    // the summary does not mention the check.
    QTest::newRow("a check is healthy") << oneArray(
        QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      1048512 blocks super 1.2 [2/2] [UU]\n"
                       "      [==>..................]  check = 12.6% (132096/1048512) finish=0.9min "
                       "speed=16512K/sec\n"))
                                        << QStringList() << "md0 raid1 2/2" << QString();
    // finish=17.1min is rounded to "about 17 min left". The line gives level and disk counts, 1 of
    // 2; the reason drops both to stay short but keeps the failed disk and the progress.
    QTest::newRow("recovery beside a failed member") << oneArray(QStringLiteral(
        "md6 : active raid1 sdc2[2] sdb2[1](F) sda2[0]\n      975585280 blocks super 1.2 [2/1] [U_]\n"
        "      [=>...................]  recovery =  8.5% (82935424/975585280) finish=17.1min speed=86738K/sec\n"))
                                                     << QStringList{"md6 raid1: degraded, 1 of 2 disks, sdb2 failed, "
                                                                    "recovery 8.5 %, about 17 min left"}
                                                     << "md6 raid1 1/2"
                                                     << "md6 degraded, sdb2 failed, recovery 8.5 %, about 17 min left";
    // md1 is healthy and shows up in the summary alone. The reason joins the two other arrays with
    // a semicolon, because commas already separate the parts within one array. A waiting resync
    // has no percent or time, so it reads "resync delayed".
    QTest::newRow("degraded and syncing arrays") << kPersonalities
            + QStringLiteral("md0 : active raid1 sdb1[1](F) sda1[0]\n      1048512 blocks super 1.2 [2/1] [U_]\n\n"
                             "md1 : active raid1 sdb2[1] sda2[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n\n"
                             "md2 : active raid1 sdb3[1] sda3[0]\n      7808000 blocks super 1.2 [2/2] [UU]\n"
                             "      \tresync=DELAYED\n\n")
            + kEnd
                                                 << QStringList{"md0 raid1: degraded, 1 of 2 disks, sdb1 failed",
                                                                "md2 raid1: syncing, 2 of 2 disks, resync delayed"}
                                                 << "md0 raid1 1/2, md1 raid1 2/2, md2 raid1 2/2"
                                                 << "md0 degraded, sdb1 failed; md2 syncing, resync delayed";
    // An inactive array without a level has no counts worth showing, 0 of 0, so its line tells how
    // many disks are listed. The level is left out along with the space before it.
    QTest::newRow("inactive array") << oneArray(
        QStringLiteral("md5 : inactive sdb1[1](S) sda1[0](S)\n      1953259520 blocks super 1.2\n"))
                                    << QStringList{"md5: inactive, 2 disks listed"} << "md5 inactive"
                                    << "md5 inactive";
}

// The three texts come from one and the same status, so they cannot disagree because of a second
// reading.
void TestMdstatReader::describesArrays()
{
    QFETCH(QString, text);
    QFETCH(QStringList, unhealthyLines);
    QFETCH(QString, summary);
    QFETCH(QString, reason);
    const MdStatus status = readMdstat(text);
    QCOMPARE(unhealthyArrayLines(status), unhealthyLines);
    QCOMPARE(arraysSummary(status), summary);
    QCOMPARE(unhealthyArraysReason(status), reason);
}

// The rows climb from Healthy over Checking, Syncing, Rebuilding and Degraded to Inactive. In the
// mixed rows the worst array is never the last, and in two of them it stands in the middle, so
// neither the last nor the first array can pass for the worst.
void TestMdstatReader::serverHealthIsTheWorstArray_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("health");
    QTest::addColumn<bool>("fault");

    // The pieces are joined into texts with several arrays, so each ends with its empty line and
    // uses a device number of its own.
    const QString healthy = QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n      1048512 blocks [2/2] [UU]\n\n");
    // The progress bar is shorter than the kernel's, which the reader must not mind: the action
    // comes from the words and numbers behind it.
    const QString checking = QStringLiteral("md1 : active raid1 sdb2[1] sda2[0]\n      1048512 blocks [2/2] [UU]\n"
                                            "      [>....]  check =  1.0% (1/2) finish=1.0min speed=1K/sec\n\n");
    const QString syncing = QStringLiteral("md2 : active raid1 sdb3[1] sda3[0]\n      1048512 blocks [2/2] [UU]\n"
                                           "      [>....]  resync =  1.0% (1/2) finish=1.0min speed=1K/sec\n\n");
    // 1 of 2 disks is active and none is marked as failed, so the running recovery makes this
    // rebuilding. Without that line it would be degraded, like the next piece.
    const QString rebuilding = QStringLiteral("md3 : active raid1 sdc4[2] sda4[0]\n      1048512 blocks [2/1] [U_]\n"
                                              "      [>....]  recovery =  1.0% (1/2) finish=1.0min speed=1K/sec\n\n");
    const QString degraded = QStringLiteral("md4 : active raid1 sda5[0]\n      1048512 blocks [2/1] [U_]\n\n");
    const QString inactive = QStringLiteral("md5 : inactive sda6[0](S)\n      1048512 blocks super 1.2\n\n");
    // With no array at all the worst health is Healthy, the starting point of the comparison.
    QTest::newRow("none") << kPersonalities + kEnd << int(MdHealth::Healthy) << false;
    QTest::newRow("healthy") << kPersonalities + healthy + kEnd << int(MdHealth::Healthy) << false;
    QTest::newRow("checking") << kPersonalities + checking + healthy + kEnd << int(MdHealth::Checking) << false;
    QTest::newRow("syncing") << kPersonalities + checking + syncing + healthy + kEnd << int(MdHealth::Syncing) << false;
    // The fault flag changes at this step. Checking and syncing arrays have their full number of
    // disks, while a rebuilding one is still short of a disk.
    QTest::newRow("rebuilding") << kPersonalities + rebuilding + syncing + kEnd << int(MdHealth::Rebuilding) << true;
    QTest::newRow("degraded") << kPersonalities + syncing + degraded + rebuilding + kEnd << int(MdHealth::Degraded)
                              << true;
    // Inactive ranks above degraded: a degraded array still runs, an inactive one does not.
    QTest::newRow("inactive") << kPersonalities + inactive + degraded + kEnd << int(MdHealth::Inactive) << true;
}

// The health is compared as a number because the table carries it as an int. The fault flag is
// checked on the worst health, so one row covers the ranking and the line between notice and
// fault.
void TestMdstatReader::serverHealthIsTheWorstArray()
{
    QFETCH(QString, text);
    QFETCH(int, health);
    QFETCH(bool, fault);
    const MdHealth worst = serverHealth(readMdstat(text));
    QCOMPARE(int(worst), health);
    QCOMPARE(isFault(worst), fault);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output follows because
// the class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMdstatReader)
#include "tst_mdstatreader.moc"
