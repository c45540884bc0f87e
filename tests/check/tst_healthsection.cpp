// The health section of a status probe as real servers print it, through the reader and the
// judgement; the RAID status in front of it cut exactly as without the section; and the status
// command itself run by this machine's POSIX shell.

#include "check/HealthJudgement.h"
#include "check/HealthReader.h"
#include "check/ProbeJudgement.h"
#include "check/StatusProbe.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Invocations.h"
#include "remote/ProbeCommands.h"
#include "remote/StatusCommand.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorrin;

namespace {

// The uptime, then the backup report's status and time, as the probe prints them ahead of the RAID
// status. Its closing line feed matters: one row of raidStatusEndsAtTheMarker_data leaves it off
// on purpose.
const QByteArray kHead = "93784\n0\n03:00\n";
// Doubles as the baseline the RAID verdict is compared with, so the expected bytes run up to and
// include the last line feed.
const QByteArray kMdstat = "Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                           "      1046528 blocks super 1.2 [2/2] [UU]\n\nunused devices: <none>\n";

// Nothing but their header lines separates the blocks table from the inodes table, so the reader
// has to tell from the header which numbers follow and whether there is a Type column.
const QByteArray kDfHeader = "Filesystem     Type 1024-blocks     Used Available Capacity Mounted on\n";
const QByteArray kInodesHeader = "Filesystem     Type   Inodes  IUsed    IFree IUse% Mounted on\n";
// head prints each file behind a line with its name.
const QByteArray kMeminfo = "==> /proc/meminfo <==\nMemTotal:       16314444 kB\nMemFree:         1218040 kB\n"
                            "MemAvailable:    9301428 kB\nBuffers:          402112 kB\n"
                            "PageTables:        61204 kB\nHugePages_Total:       0\n\n";
// 0-3 stands for four processors, and the third load figure, 0.59, is the one the load rule looks
// at, far below any limit.
const QByteArray kLoad =
    "==> /sys/devices/system/cpu/online <==\n0-3\n\n==> /proc/loadavg <==\n0.52 0.58 0.59 1/467 12345\n";

// Builds a complete capture in the order the probe prints it, so that tests using it also exercise
// the search for the marker.
QByteArray capture(const QByteArray& section)
{
    return kHead + kMdstat + remote::kHealthMarker + "\n" + section;
}

// The extra rows land directly under the blocks header, so they must be rows of df, each with its
// line feed. The root row is 20511312 KiB, which is 19.6 GiB, with 10401904 KiB or 9.9 GiB free;
// many expected texts below repeat these figures.
QByteArray rootOnly(const QByteArray& more = QByteArray())
{
    return kDfHeader + "/dev/sda1      ext4    20511312 9044448  10401904      47% /\n" + more;
}

// Healthy values for what follows the blocks table, so that a row built on it is judged by its
// disks alone: 27 % of the inodes used, 9301428 of 16314444 kB of memory available (57 %), and a
// load of 0.59 on four processors.
QByteArray standardRest()
{
    return kInodesHeader + "/dev/sda1      ext4   1310720 345210   965510   27% /\n" + kMeminfo + kLoad;
}

}  // namespace

// Most slots feed fixed text to the reader and the judgement; the last one produces its text by
// running the real command. Qt Test calls a slot once for each row of the _data slot of the same
// name, and a failed check leaves the slot for that row, so later checks may rely on earlier ones.
class HealthSectionTest : public QObject {
    Q_OBJECT

private slots:
    void sectionsAreReadAndJudged_data();
    void sectionsAreReadAndJudged();
    void fieldsOfAFilesystemAreRead();
    void raidStatusEndsAtTheMarker_data();
    void raidStatusEndsAtTheMarker();
    void capInTheSectionLeavesTheRaidStatusJudged();
    void commandWithoutHealthChecksIsTheOldOne();
    void commandRunsInAPosixShell_data();
    void commandRunsInAPosixShell();
};

// The expected texts hold for the default thresholds, since the test passes HealthThresholds{}. A
// change of a default therefore shows up here, in the limits quoted by the reasons as well as in
// the states.
void HealthSectionTest::sectionsAreReadAndJudged_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("cell");  // empty: not judged
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("filesystems");
    QTest::addColumn<QString>("firstLine");  // of the description
    QTest::addColumn<QString>("reason");

    const auto ok = int(check::HealthState::Ok);
    const auto warning = int(check::HealthState::Warning);
    const auto critical = int(check::HealthState::Critical);

    // The 0 behind @end is the exit status of systemctl: it answered and listed no failed unit.
    // That differs from the bare @end used by most rows, where units are not judged.
    QTest::newRow("healthy, systemd without failed units")
        << rootOnly() + standardRest() + "@units\n\n@end0\n"
        << "OK" << ok << 1 << "/ 47 % used of 19.6 GiB (9.9 GiB free), inodes 27 %"
        << "healthy";
    // Device and mount point can both hold unusual text, so a row cannot be split by column
    // position. The 95 % mount is critical and leads the cell, the description and the reason
    // although root is listed first; /var at 94 % is a mere warning and becomes the "1 more".
    QTest::newRow("GNU df: a long device name and a mount point with spaces, 94 %")
        << rootOnly("/dev/mapper/vg--archive-lv--media--library--2019--to--2026 ext4 103081248 96896373 "
                    "5184875 95% /srv/Media Library\n/dev/sdb1 xfs 1000 940 60 94% /var\n")
            + standardRest() + "@end\n"
        << "/srv/Media Library 95 %" << critical << 3 << "/srv/Media Library 95 % used of 98.3 GiB (4.9 GiB free)"
        << "/srv/Media Library 95 % (critical at 95 %) and 1 more";
    QTest::newRow("no systemd, no reboot-required: neither is judged")
        << rootOnly() + standardRest() + "@end\n"
        << "OK" << ok << 1 << "/ 47 % used of 19.6 GiB (9.9 GiB free), inodes 27 %"
        << "healthy";
    // At 70 % these overlays would raise no warning if they were kept, so the expected count of
    // one filesystem is what proves that the reader drops them, along with the tmpfs row added
    // below.
    QByteArray overlays;
    for (int n = 0; n < 300; ++n)
        overlays += "overlay overlay 61255492 40111032 18002504 70% /var/lib/docker/overlay2/" + QByteArray::number(n)
            + "a1b2c3/merged\n";
    QTest::newRow("a container host whose df took no -x: hundreds of overlays left out")
        << rootOnly(overlays + "shm tmpfs 65536 0 65536 0% /dev/shm\n") + standardRest() + "@end\n"
        << "OK" << ok << 1 << "/ 47 % used of 19.6 GiB (9.9 GiB free), inodes 27 %"
        << "healthy";
    // The text stops inside an inodes row. Both filesystems of the blocks table are still read,
    // yet /var at 99 % must not raise an alarm, because a section without its end line is not
    // judged. The state stays Ok, and the last two columns are not compared.
    QTest::newRow("cut at the cap: no end line, not judged")
        << rootOnly("/dev/sdb1 xfs 1000 990 10 99% /var\n") + kInodesHeader + "/dev/sda1 ext4 13"
        << "" << ok << 2 << ""
        << "healthy";
    // Each of the two invalid bytes becomes one replacement character and the rest of the name
    // survives. Sizes below 1 GiB are shown in whole MiB: 1000 KiB rounds to 1 MiB and 40 KiB to 0
    // MiB.
    QTest::newRow("invalid UTF-8 in a mount point")
        << rootOnly(QByteArray("/dev/sdc1 ext4 1000 960 40 96% /data/\xff\xfe old\n")) + standardRest() + "@end\n"
        << QStringLiteral("/data/\uFFFD\uFFFD old 96 %") << critical << 2
        << QStringLiteral("/data/\uFFFD\uFFFD old 96 % used of 1 MiB (0 MiB free)")
        << QStringLiteral("/data/\uFFFD\uFFFD old 96 % (critical at 95 %)");
    // 1284506 of 1310720 inodes are used, 98 %, while the blocks stand at 47 %. The inodes alone
    // make the filesystem critical, and the cell and reason have to say that inodes are meant.
    QTest::newRow("inodes fuller than blocks")
        << rootOnly() + kInodesHeader + "/dev/sda1 ext4 1310720 1284506 26214 98% /\n" + kMeminfo + kLoad + "@end\n"
        << "/ inodes 98 %" << critical << 1 << "/ 47 % used of 19.6 GiB (9.9 GiB free), inodes 98 %"
        << "/ inodes 98 % (critical at 95 %)";
    // 30000 of 1000000 kB is 3 %, below the critical 5 %, so memory comes before /var, whose 91 %
    // is a warning and counts as "1 more". In MiB the figures are 30000 / 1024 = 29 and 1000000 /
    // 1024 = 977.
    QTest::newRow("memory nearly gone outranks a disk warning")
        << rootOnly("/dev/sdb1 xfs 1000 910 90 91% /var\n")
            + "==> /proc/meminfo <==\nMemTotal: 1000000 kB\nMemAvailable: 30000 kB\n" + kLoad + "@end\n"
        << "memory 3 %" << critical << 2 << "memory 3 % available (29 MiB of 977 MiB)"
        << "memory available 3 % (critical below 5 %) and 1 more";
    // Without MemAvailable the reader falls back on the sum of MemFree, Buffers and Cached: 50000
    // + 10000 + 20000 = 80000 kB, which is 8 % or 78 MiB.
    QTest::newRow("an older kernel without MemAvailable")
        << rootOnly()
            + "==> /proc/meminfo <==\nMemTotal: 1000000 kB\nMemFree: 50000 kB\nBuffers: 10000 kB\nCached: 20000 kB\n"
            + kLoad + "@end\n"
        << "memory 8 %" << warning << 1 << "memory 8 % available (78 MiB of 977 MiB)"
        << "memory available 8 % (warning below 10 %)";
    // The 15-minute figure is judged, so a short peak does not warn: 7.93 is above 2 processors
    // times 2, or 4.0. The cell rounds it to 7.9, while the description keeps the three figures as
    // printed.
    QTest::newRow("load above 2 per processor")
        << rootOnly()
            + "==> /sys/devices/system/cpu/online <==\n0-1\n\n==> /proc/loadavg <==\n9.10 8.40 7.93 3/120 999\n@end\n"
        << "load 7.9" << warning << 1 << "load 9.10 8.40 7.93 (1, 5, 15 minutes) on 2 processors"
        << "load 7.9 on 2 processors (warning above 4.0)";
    // Eight processors raise the limit to 16.0, so 7.93 is no warning and the description opens
    // with the disk again.
    QTest::newRow("the same load on eight processors") << rootOnly()
            + "==> /sys/devices/system/cpu/online <==\n0-7\n\n==> /proc/loadavg <==\n9.10 8.40 7.93 3/120 999\n@end\n"
                                                       << "OK" << ok << 1 << "/ 47 % used of 19.6 GiB (9.9 GiB free)"
                                                       << "healthy";
    QTest::newRow("two failed units, one marked as older systemd marks it")
        << rootOnly()
            + "@units\nnginx.service loaded failed failed A high performance web server\n"
              "\xe2\x97\x8f backup@nightly.timer loaded failed failed Nightly backup\n@end0\n"
        << "2 failed units" << warning << 1 << "failed units: nginx.service, backup@nightly.timer"
        << "2 failed units: nginx.service, backup@nightly.timer";
    // Three package lines yield two names, in the order of their first appearance. The bare @end
    // shows that a pending reboot is judged without systemd too.
    QTest::newRow("a pending reboot with its packages, each once")
        << rootOnly()
            + "==> /var/run/reboot-required <==\n*** System restart required ***\n\n"
              "==> /var/run/reboot-required.pkgs "
              "<==\nlinux-image-6.1.0-18-amd64\nlibc6\nlinux-image-6.1.0-18-amd64\n@end\n"
        << "reboot" << warning << 1 << "reboot required by linux-image-6.1.0-18-amd64, libc6"
        << "reboot required by linux-image-6.1.0-18-amd64, libc6";
    // With no Type column, tmpfs can be recognised only by the name in the device column; kept,
    // its 100 % would outrank root. The header of the inodes table differs from GNU df's as well
    // and must still be matched to the same mount.
    QTest::newRow("BusyBox: a plain df -P without types, its tmpfs by name")
        << QByteArray("Filesystem           1024-blocks    Used Available Capacity Mounted on\n"
                      "/dev/root               1998672   1934496     64176  97% /\ntmpfs 10240 10240 0 100% /dev\n"
                      "Filesystem Inodes Used Available Use% Mounted on\n/dev/root 128000 1000 127000 1% /\n"
                      "@end\n")
        << "/ 97 %" << critical << 1 << "/ 97 % used of 1.9 GiB (63 MiB free), inodes 1 %"
        << "/ 97 % (critical at 95 %)";
    // Root appears in both listings but must count once. The loop mount is full by nature, and at
    // 100 % it would turn the server critical if the second listing let it in.
    QTest::newRow("GNU df failed on one mount, then the plain df listed everything again")
        << rootOnly()
            + "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
              "/dev/sda1 20511312 9044448 10401904 47% /\n"
              "/dev/loop3 56832 56832 0 100% /snap/core18/2796\n@end\n"
        << "OK" << ok << 1 << "/ 47 % used of 19.6 GiB (9.9 GiB free)"
        << "healthy";
    // Zero inodes and a dash mean that the filesystem keeps no such count, so the description
    // leaves the inodes out instead of claiming 0 %.
    QTest::newRow("btrfs: no inode count")
        << kDfHeader + "/dev/nvme0n1p2 btrfs 976224256 800000000 170000000 83% /home\n" + kInodesHeader
            + "/dev/nvme0n1p2 btrfs 0 0 0 - /home\n@end\n"
        << "OK" << ok << 1 << "/home 83 % used of 931.0 GiB (162.1 GiB free)"
        << "healthy";
    // 127 is the shell's exit status for a command it cannot find. The end line did arrive, so the
    // section is judged, and with nothing found the result is OK with no description lines.
    QTest::newRow("every tool missing: whole, nothing to judge")
        << QByteArray("@units\n@end127\n") << "OK" << ok << 0 << ""
        << "healthy";
}

// An empty cell doubles as the expectation that the section is not judged; description and reason
// are compared only for judged rows.
void HealthSectionTest::sectionsAreReadAndJudged()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, cell);
    QFETCH(int, state);
    QFETCH(int, filesystems);
    QFETCH(QString, firstLine);
    QFETCH(QString, reason);

    const check::HealthSection read = check::readHealthSection(capture(section));
    QVERIFY(read.present);
    QCOMPARE(read.filesystems.size(), filesystems);
    const check::HealthJudgement judged = check::judgeHealth(read, app::HealthThresholds{});
    QCOMPARE(judged.judged, !cell.isEmpty());
    QCOMPARE(judged.cellText(), cell);
    QCOMPARE(int(judged.state), state);
    if (judged.judged) {
        QCOMPARE(judged.lines().value(0), firstLine);
        QCOMPARE(judged.reason(), reason);
    }
}

// The NAS row has a space in both its device and its mount point, so the type and numbers between
// them must be found without counting words.
void HealthSectionTest::fieldsOfAFilesystemAreRead()
{
    const check::HealthSection read = check::readHealthSection(
        capture(rootOnly("//nas/share name cifs 2048 1024 1024 50% /mnt/nas share\n") + kInodesHeader
                + "/dev/sda1 ext4 1310720 345210 965510 27% /\n" + kLoad + "@end\n"));
    // Filesystems keep the order of df's rows, which the fixed indexes below depend on.
    QCOMPARE(read.filesystems.size(), 2);
    const check::Filesystem& nas = read.filesystems[1];
    QCOMPARE(nas.device, QStringLiteral("//nas/share name"));
    QCOMPARE(nas.type, QStringLiteral("cifs"));
    QCOMPARE(nas.mountPoint, QStringLiteral("/mnt/nas share"));
    // df counts in blocks of 1024 bytes and the reader stores bytes, so 2048 blocks become
    // 2097152.
    QCOMPARE(nas.sizeBytes, qint64(2048) * 1024);
    QCOMPARE(nas.availBytes, qint64(1024) * 1024);
    QCOMPARE(nas.files, qint64(-1));  // the inodes part did not list it
    const check::Filesystem& root = read.filesystems[0];
    QCOMPARE(root.files, qint64(1310720));
    // The free inodes come from the IFree column, not from IUsed, which holds 345210 here.
    QCOMPARE(root.filesFree, qint64(965510));
    QCOMPARE(read.load1, 0.52);
    QCOMPARE(read.load15, 0.59);
    QCOMPARE(read.cpus, 4);
    // The kernel's list of the processors online, with gaps; anything else is not known.
    QCOMPARE(check::readHealthText("==> /sys/devices/system/cpu/online <==\n0-3,6,8-9\n@end\n").cpus, 7);
    // A lone 0 is the number of one processor, so the count is 1 and not 0.
    QCOMPARE(check::readHealthText("==> /sys/devices/system/cpu/online <==\n0\n@end\n").cpus, 1);
    // A range that runs backwards is rejected with -1; plain subtraction would give 3-1 a count of
    // -1 as well, but 5-1 would then come out as a false number.
    QCOMPARE(check::readHealthText("==> /sys/devices/system/cpu/online <==\n3-1\n@end\n").cpus, -1);
    QCOMPARE(check::readHealthText("==> /sys/devices/system/cpu/online <==\nfour\n@end\n").cpus, -1);
    QVERIFY(!read.systemd);
    QVERIFY(!read.rebootRequired);

    // The failed units count only where systemctl answered; a packages file without the flag
    // file is what a reboot already made leaves behind.
    const QByteArray units = "@units\nnginx.service loaded failed failed Web\n";
    const check::HealthSection systemd = check::readHealthText(units + "@end0\n");
    QVERIFY(systemd.systemd);
    QCOMPARE(systemd.failedUnits, QStringList{QStringLiteral("nginx.service")});
    // The end line makes the section whole whatever systemctl returned. A nonzero status discards
    // the unit lines, even well-formed ones.
    const check::HealthSection noSystemd = check::readHealthText(units + "@end1\n");
    QVERIFY(noSystemd.whole);
    QVERIFY(!noSystemd.systemd);
    QVERIFY(noSystemd.failedUnits.isEmpty());
    const check::HealthSection stale = check::readHealthText("==> /var/run/reboot-required.pkgs <==\nlibc6\n@end\n");
    QVERIFY(!stale.rebootRequired);
    QVERIFY(stale.rebootPackages.isEmpty());
}

void HealthSectionTest::raidStatusEndsAtTheMarker_data()
{
    QTest::addColumn<QByteArray>("older");  // what the command without the section prints
    QTest::addColumn<QByteArray>("mdstat");

    QTest::newRow("a mirror") << kHead + kMdstat << kMdstat;
    // /proc/meminfo's "PageTables" and "HugePages" lines must not become a RAID status.
    QTest::newRow("no md driver: no RAID status at all") << kHead << QByteArray();
    QTest::newRow("no backup report, no md driver") << QByteArray("93784\n") << QByteArray();
    // Here the output reads "03:00Personalities", so the start of the RAID status cannot be sought
    // at the beginning of a line.
    QTest::newRow("a backup report without its line feed") << QByteArray("93784\n0\n03:00") + kMdstat << kMdstat;
}

// Judges the same output with and without the section and demands equal results, so that switching
// the health checks on does not invalidate baselines already accepted.
void HealthSectionTest::raidStatusEndsAtTheMarker()
{
    QFETCH(QByteArray, older);
    QFETCH(QByteArray, mdstat);
    const QByteArray withHealth = older + remote::kHealthMarker + "\n" + rootOnly() + standardRest() + "@end\n";

    // The RAID status, byte for byte what a baseline accepted from the older command holds.
    QCOMPARE(check::mdstatBytes(withHealth), mdstat);
    const check::StatusJudgement before = check::judgeStatusCapture(older);
    const check::StatusJudgement after = check::judgeStatusCapture(withHealth);
    QCOMPARE(after.result.MdstatText, before.result.MdstatText);
    QCOMPARE(after.result.BackupStatus, before.result.BackupStatus);
    QCOMPARE(after.result.BackupTime, before.result.BackupTime);
    QCOMPARE(after.result.UptimeDisplay, before.result.UptimeDisplay);
    QVERIFY(!before.health.present);
    QVERIFY(after.health.whole);
    // Rows without an md driver have no baseline to compare with.
    if (!mdstat.isEmpty()) {
        QCOMPARE(check::judgeRaidStatus(after.mdstatBytes, mdstat).verdict, check::RaidVerdict::Clean);
    }
}

// An answer that hit the cap is not worthless: the marker comes after the RAID status, so seeing
// it proves that the status arrived in full, and just the section is given up.
void HealthSectionTest::capInTheSectionLeavesTheRaidStatusJudged()
{
    remote::ProbeOutcome outcome;
    outcome.kind = remote::ProbeOutcome::AnswerTooLong;
    const QByteArray cut = capture(rootOnly() + kInodesHeader + "/dev/sda1 ext4 13107");
    const check::StatusJudgement judged = check::judgeStatusProbe(outcome, cut);
    QVERIFY(judged.raidWhole);
    QCOMPARE(judged.mdstatBytes, kMdstat);
    QVERIFY(!check::judgeHealth(judged.health, {}).judged);

    // Cut before the marker: the RAID status is not whole, and there is no section.
    const check::StatusJudgement early = check::judgeStatusProbe(outcome, kHead + kMdstat.first(30));
    // The first 30 bytes of kMdstat end right behind "md0 : ", in the middle of the array's header
    // line.
    QVERIFY(!early.raidWhole);
    QVERIFY(!early.health.present);

    // A whole section that arrived with the cap reached is still not judged: the cap says it
    // may have been cut anywhere.
    const check::StatusJudgement full = check::judgeStatusProbe(outcome, capture(rootOnly() + "@end\n"));
    // Here the @end line did arrive, so the probe's outcome is the sole reason not to judge.
    QVERIFY(!check::judgeHealth(full.health, {}).judged);
}

void HealthSectionTest::commandWithoutHealthChecksIsTheOldOne()
{
    QCOMPARE(remote::statusCommand(false), QString::fromLatin1(remote::kStatusCommand));
    // With the section, the command stays short enough for one segment of plink's exec request.
    QVERIFY(remote::statusCommand(true).size() < 310);

    // The invocations carry the command the setting chooses, with either client.
    for (const remote::SshClient client : {remote::SshClient::Plink, remote::SshClient::OpenSsh}) {
        for (const bool health : {false, true}) {
            remote::ProgramSettings programs;
            programs.sshClient = client;
            programs.healthChecks = health;
            store::LoginCredentials credentials;
            credentials.host = QStringLiteral("127.0.0.1");
            credentials.port = QStringLiteral("22");
            credentials.user = QStringLiteral("root");
            credentials.password = QStringLiteral("pw");
            const std::unique_ptr<remote::Client> sshClient = remote::makeClient(programs);
            const remote::ServerLogin login{credentials.host, QString(), QString()};
            const remote::Invocation invocation = sshClient->probeInvocation(remote::Probe::Status, credentials, login,
                                                                             QStringLiteral("/tmp/channel"), 60);
            // contains() looks for one element equal to the whole command, so the client must pass
            // it as a single argument, neither split nor quoted.
            QVERIFY2(invocation.arguments.contains(remote::statusCommand(health)),
                     qPrintable(invocation.arguments.join(QLatin1Char(' '))));
        }
    }
}

void HealthSectionTest::commandRunsInAPosixShell_data()
{
    QTest::addColumn<bool>("allTools");
    QTest::newRow("with the tools on PATH") << true;
    // Only what the RAID and backup command itself runs: no df, grep or systemctl.
    QTest::newRow("with cat and cut alone") << false;
}

void HealthSectionTest::commandRunsInAPosixShell()
{
    // dash, where there is one: the strictest of the shells a server's login may run.
    QFETCH(bool, allTools);
    QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    // Declared outside the branch because its destructor removes the directory, and the links must
    // exist until the shell has finished.
    QTemporaryDir few;
    if (!allTools) {
        QVERIFY(few.isValid());
        for (const char* tool : {"cat", "cut"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            QVERIFY(!found.isEmpty());
            QVERIFY(QFile::link(found, few.filePath(QString::fromLatin1(tool))));
        }
        // This directory becomes the whole PATH, which hides the other tools. The shell itself is
        // started by its absolute path and is not affected.
        path = few.path();
    }
    const QString shell = QFile::exists(QStringLiteral("/bin/dash")) ? QStringLiteral("/bin/dash")
                                                                     : QStringLiteral("/bin/sh");
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), path);
    run.setProcessEnvironment(environment);
    run.start(shell, {QStringLiteral("-c"), remote::statusCommand(true)});
    QVERIFY(run.waitForFinished(30000));
    const QByteArray output = run.readAllStandardOutput();
    // Missing tools must not show in the exit status, so 0 is expected in both rows.
    QCOMPARE(run.exitCode(), 0);
    const check::HealthSection section = check::readHealthSection(output);
    QVERIFY2(section.present && section.whole, output.constData());
    // /proc and /sys are this machine's own; without grep and df their parts are just absent.
    QCOMPARE(section.memTotalBytes > 0, allTools);
    // Zero is a valid load on an idle machine, so the test is for not negative; a processor count,
    // in contrast, has to be above zero.
    QCOMPARE(section.load15 >= 0, allTools);
    QCOMPARE(section.cpus > 0, allTools);
    // With the tools present, at least one mount of this machine must remain after the reader has
    // dropped overlays and tmpfs.
    QCOMPARE(section.filesystems.isEmpty(), !allTools);
    // The uptime, as the older command prints it.
    QVERIFY(output.first(output.indexOf('\n')).toLongLong() > 0);
    // What the parser takes for the RAID status never reaches into the section.
    QVERIFY(!check::mdstatBytes(output).contains("MemTotal"));
}

// The class is declared in a .cpp file, so the output of moc has to be included after it; without
// that, the meta object behind Q_OBJECT would be missing when linking.
QTEST_MAIN(HealthSectionTest)
#include "tst_healthsection.moc"
