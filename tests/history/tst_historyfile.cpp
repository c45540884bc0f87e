// The history file: what it records of changes, cycles, states and uptimes, its mode, how it goes
// on after a restart, a file locked by another program and a full disk (each said once, the
// memory going on meanwhile), and the cutoff at HistoryDays. Every test reads the real SQLite
// file through a connection of its own.

#include "history/History.h"
#include "support/HistoryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorrin;

namespace {

// Set by main: this test process has a mount namespace of its own, for a small tmpfs.
bool privateMounts = false;

// Taken once, so that the expected rows can be worked out from it to the millisecond, and recent
// enough that a history of 90 days removes nothing.
const QDateTime kStart = QDateTime::currentDateTime().addSecs(-3600);

using testsupport::sqliteRows;
using testsupport::WriteLock;

// The defaults make the short form a fine state with neither reason nor detail. The texts are read
// as Latin-1, so they should stay plain ASCII.
history::Seen seen(const char* state, bool bad = false, const char* reason = "", const char* detail = "")
{
    return {QLatin1String(state), bad, QLatin1String(reason), QLatin1String(detail)};
}

// Collects what a History reports. The function it hands out keeps a pointer to this object, so a
// Reports must be declared before the History that uses it, in order to outlive it, and must not
// be moved.
struct Reports {
    QStringList lines;
    history::History::Report function()
    {
        return [this](const QString& line) { lines << line; };
    }
};

// An account that is not this process's, for folders and files planted by someone else.
constexpr uid_t kOtherUid = 65534;

// Gives the permission bits with the set-id and sticky bits, or -1 if the file cannot be looked
// at, which equals no expected mode and so fails the comparison.
int mode(const QString& path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

}  // namespace

class HistoryFileTest : public QObject {
    Q_OBJECT

private slots:
    void recordsChangesCyclesStatesAndUptimes();
    void fileIsItsOwnersAlone_data();
    void fileIsItsOwnersAlone();
    void restartKeepsSinceAndUptimes();
    void foreignFolderOrFileIsRefused_data();
    void foreignFolderOrFileIsRefused();
    void fileOpenedLaterKeepsWhatItHolds();
    void failedWriteIsTriedOnAFreshConnection();
    void lockedFileIsSaidOnceAndWrittenLater();
    void memoryKeepsADayOfCycles();
    void fullDiskIsSaidOnceAndWrittenLater();
    void cutoffAtHistoryDays_data();
    void cutoffAtHistoryDays();

private:
    // Shared by all tests and data rows, so each of them takes a file or folder name of its own; a
    // reused name would bring in the rows of an earlier one. It is deleted with the test object.
    QTemporaryDir m_dir;
};

void HistoryFileTest::recordsChangesCyclesStatesAndUptimes()
{
    // The folder "records" does not exist yet: opening the history has to make it.
    const QString file = m_dir.filePath(QStringLiteral("records/history.sqlite"));
    Reports reports;
    {
        // The block ends the History before the file is read, so the rows below are what it left
        // behind.
        history::History history({file, 90, reports.function()});
        const QDateTime t1 = kStart;
        const QDateTime t2 = kStart.addSecs(300);
        const QDateTime t3 = kStart.addSecs(600);
        history.observe("web1", "status", seen("online"), t1);
        history.observe("web1", "raid", seen("matches"), t1);
        history.observe("db2", "status", seen("offline", true, "connection refused"), t1);
        history.noteUptime("web1", 1000, t1);
        history.recordCycle(t1, t1.addSecs(20));
        // Nothing changed: nothing recorded but the cycle and the uptime.
        history.observe("web1", "status", seen("online"), t2);
        history.observe("db2", "status", seen("offline", true, "connection refused"), t2);
        history.noteUptime("web1", 1300, t2);
        history.recordCycle(t2, t2.addSecs(20));
        // A change between two fine states, and another array at fault.
        history.observe("web1", "raid", seen("degraded", true, "md0 degraded", "md0 degraded"), t3);
        // The state is "degraded" before and after, yet this counts as a change because another
        // array is named. It moves the time since when the state holds to one second after t3.
        history.observe("web1", "raid", seen("degraded", true, "md1 degraded", "md1 degraded"), t3.addSecs(1));
        history.observe("db2", "status", seen("online", false, "the server answered"), t3);
        history.recordCycle(t3, t3.addSecs(20));
        QCOMPARE(*history.since("db2", "status"), t3);
        QCOMPARE(*history.since("web1", "status"), t1);
        // An aspect that was never observed has no time at all, rather than an invalid one.
        QVERIFY(!history.since("web1", "backup"));
    }
    QCOMPARE(reports.lines, QStringList());
    const auto ms = [](const QDateTime& time) { return QString::number(time.toMSecsSinceEpoch()); };
    // Ordered by rowid, the rows come as they were observed. That is why the db2 change at 600 s
    // stands after the web1 change at 601 s; ordering by time would swap them.
    QCOMPARE(sqliteRows(file,
                        "SELECT time, domain, aspect, old_state, old_bad, new_state, new_bad, reason FROM change "
                        "ORDER BY rowid"),
             (QStringList{
                 ms(kStart) + "|web1|status||0|online|0|",
                 ms(kStart) + "|web1|raid||0|matches|0|",
                 ms(kStart) + "|db2|status||0|offline|1|connection refused",
                 ms(kStart.addSecs(600)) + "|web1|raid|matches|0|degraded|1|md0 degraded",
                 ms(kStart.addSecs(601)) + "|web1|raid|degraded|1|degraded|1|md1 degraded",
                 ms(kStart.addSecs(600)) + "|db2|status|offline|1|online|0|the server answered",
             }));
    // Cycles are recorded even if nothing changed: three of them, the last from 600 to 620 s.
    QCOMPARE(sqliteRows(file, "SELECT count(*), min(started), max(ended) FROM cycle"),
             QStringList{"3|" + ms(kStart) + "|" + ms(kStart.addSecs(620))});
    // The state table has one row for each server and aspect, the latest. The status of web1 was
    // seen twice but still holds since the first time.
    QCOMPARE(sqliteRows(file, "SELECT domain, aspect, state, bad, detail, since FROM state ORDER BY domain, aspect"),
             (QStringList{"db2|status|online|0||" + ms(kStart.addSecs(600)),
                          "web1|raid|degraded|1|md1 degraded|" + ms(kStart.addSecs(601)),
                          "web1|status|online|0||" + ms(kStart)}));
    // The second uptime replaced the first. No uptime was noted for db2, so it has no row.
    QCOMPARE(sqliteRows(file, "SELECT domain, seconds, probed FROM uptime"),
             QStringList{"web1|1300.0|" + ms(kStart.addSecs(300))});
}

void HistoryFileTest::fileIsItsOwnersAlone_data()
{
    QTest::addColumn<int>("before");  // the mode of a file that exists already; -1: none
    QTest::newRow("made anew") << -1;
    QTest::newRow("readable by all before") << 0644;
    QTest::newRow("writable by the group before") << 0660;
}

void HistoryFileTest::fileIsItsOwnersAlone()
{
    QFETCH(int, before);
    const QString folder = m_dir.filePath(QStringLiteral("mode-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    const QString file = folder + QStringLiteral("/Quorrin/history.sqlite");
    // An empty file is a valid, empty SQLite database, so the history can take it over and has to
    // tighten its mode.
    if (before >= 0) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        // Set by chmod, since a mode given at creation would be narrowed by the umask.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(before)) == 0);
    }
    ::umask(022);
    // A umask of 022 leaves new files readable by others, so the modes checked below can only come
    // from the history itself.
    Reports reports;
    history::History history({file, 90, reports.function()});
    history.observe("web1", "status", seen("online"), kStart);
    // Brings the rows into the file while the History stays open. SQLite removes the write-ahead
    // log when the last connection closes, so its mode has to be read before that.
    QVERIFY(history.flush());
    QCOMPARE(reports.lines, QStringList());
    QCOMPARE(mode(file), 0600);
    // The write-ahead log holds the same rows: it is as private.
    QCOMPARE(mode(file + QStringLiteral("-wal")), 0600);
    // The folder's mode is checked only where the history made the folder; in the other rows
    // mkpath made it.
    if (before < 0)
        QCOMPARE(mode(QFileInfo(file).absolutePath()), 0700);
}

// After a restart the file gives back since when each state holds and each server's last
// uptime, with which the reboot rule compares the first uptime of the new run.
void HistoryFileTest::restartKeepsSinceAndUptimes()
{
    const QString file = m_dir.filePath(QStringLiteral("restart.sqlite"));
    const QDateTime before = kStart.addSecs(-7200);
    {
        history::History history({file, 90, {}});
        history.observe("web1", "status", seen("offline", true, "connection refused"), before);
        history.observe("web1", "status", seen("online"), kStart);
        history.noteUptime("web1", 93000, before);
        history.noteUptime("web1", 93784.25, kStart);
        QCOMPARE(history.lastUptime("web1")->seconds, 93784.25);
        history.recordCycle(kStart, kStart.addSecs(10));
    }
    history::History again({file, 90, {}});
    QCOMPARE(*again.since("web1", "status"), kStart);
    QCOMPARE(again.state("web1", "status")->state, QStringLiteral("online"));
    // The same state after the restart is no change.
    QVERIFY(!again.observe("web1", "status", seen("online"), kStart.addSecs(600)));
    const std::optional<history::UptimeMark> uptime = again.lastUptime("web1");
    QVERIFY(uptime);
    QCOMPARE(uptime->seconds, 93784.25);
    QCOMPARE(uptime->probed, kStart);
    QVERIFY(!again.lastUptime("db2"));
}

void HistoryFileTest::foreignFolderOrFileIsRefused_data()
{
    QTest::addColumn<bool>("foreignFolder");  // the folder belongs to another user
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("foreignFile");  // a file of another user waits in it
    QTest::addColumn<QString>("said");
    QTest::newRow("another user's folder, open to all, with their file") << true << 0777 << true << "belongs to";
    QTest::newRow("another user's private folder") << true << 0700 << false << "belongs to";
    QTest::newRow("my folder, writable by all") << false << 0777 << false << "others can write";
    QTest::newRow("my folder, writable by the group") << false << 0770 << false << "others can write";
    QTest::newRow("another user's file in my folder") << false << 0700 << true << "belongs to";
}

// A history in a folder or a file that another user owns, or in a folder that others may write,
// would let them read every change and feed states and uptimes: it is refused, said once, and
// the checks go on with the memory alone.
void HistoryFileTest::foreignFolderOrFileIsRefused()
{
    QFETCH(bool, foreignFolder);
    QFETCH(int, folderMode);
    QFETCH(bool, foreignFile);
    QFETCH(QString, said);
    if (::geteuid() != 0)
        QSKIP("a folder or a file of another user needs root to make");
    const QString folder = m_dir.filePath(QStringLiteral("foreign-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/history.sqlite");
    if (foreignFile) {
        QFile planted(file);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        QVERIFY(::chown(QFile::encodeName(file).constData(), kOtherUid, kOtherUid) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0666) == 0);
    }
    if (foreignFolder)
        QVERIFY(::chown(QFile::encodeName(folder).constData(), kOtherUid, kOtherUid) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

    Reports reports;
    history::History history({file, 90, reports.function()});
    for (int cycle = 0; cycle < 3; ++cycle) {
        const QDateTime time = kStart.addSecs(qint64(300) * cycle);
        history.observe("web1", "status", seen(cycle == 1 ? "offline" : "online", cycle == 1, "refused"), time);
        history.recordCycle(time, time.addSecs(10));
    }
    QVERIFY(!history.hasFile());
    QCOMPARE(reports.lines.size(), 1);
    QVERIFY2(reports.lines[0].contains(said), qPrintable(reports.lines[0]));
    QVERIFY2(reports.lines[0].contains(QStringLiteral("The checks go on")), qPrintable(reports.lines[0]));
    QCOMPARE(*history.since("web1", "status"), kStart.addSecs(600));
    QCOMPARE(history.read(kStart).changes.size(), 3);
    // Nothing of the run reached their file, and no file of ours was left in their folder.
    if (foreignFile)
        QCOMPARE(QFileInfo(file).size(), 0);
    else if (foreignFolder || folderMode != 0700)
        QVERIFY(!QFileInfo::exists(file) || QFileInfo(file).size() == 0);
}

// The file cannot be opened when the run begins (its folder is in the way) and can be later: the
// run's observations are merged after what the file holds, in order. A state the file already
// holds is no second "first checked" and keeps its "since"; a state that differs is a change
// from the file's; a reboot between the two runs is noticed.
void HistoryFileTest::fileOpenedLaterKeepsWhatItHolds()
{
    const QString folder = m_dir.filePath(QStringLiteral("later"));
    const QString file = folder + QStringLiteral("/history.sqlite");
    const QDateTime before = kStart.addSecs(-7200);
    {
        history::History history({file, 90, {}});
        history.observe("web1", "status", seen("online"), before);
        history.observe("web1", "raid", seen("matches"), before);
        history.observe("db2", "status", seen("online"), before);
        history.noteUptime("web1", 90000, before);
        history.recordCycle(before, before.addSecs(10));
    }
    const QString away = m_dir.filePath(QStringLiteral("later-away"));
    QVERIFY(QDir().rename(folder, away));
    {
        QFile blocker(folder);  // a plain file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    Reports reports;
    history::History history({file, 90, reports.function()});
    QVERIFY(!history.hasFile());
    history.observe("web1", "status", seen("online"), kStart);
    history.observe("web1", "raid", seen("degraded", true, "md0 degraded", "md0 degraded"), kStart);
    history.observe("db2", "status", seen("online"), kStart);
    history.noteUptime("web1", 600, kStart);  // up 10 min: it rebooted between the runs
    history.recordCycle(kStart, kStart.addSecs(10));
    history.observe("db2", "status", seen("offline", true, "refused"), kStart.addSecs(300));
    history.recordCycle(kStart.addSecs(300), kStart.addSecs(310));
    QCOMPARE(reports.lines.size(), 1);

    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().rename(away, folder));
    history.recordCycle(kStart.addSecs(600), kStart.addSecs(610));
    QVERIFY(history.hasFile());
    QVERIFY(history.problem().isEmpty());

    QCOMPARE(*history.since("web1", "status"), before);
    QCOMPARE(*history.since("web1", "raid"), kStart);
    QCOMPARE(*history.since("db2", "status"), kStart.addSecs(300));
    const auto ms = [](const QDateTime& time) { return QString::number(time.toMSecsSinceEpoch()); };
    QCOMPARE(sqliteRows(file, "SELECT time, domain, aspect, old_state, new_state FROM change ORDER BY time, rowid"),
             (QStringList{
                 ms(before) + "|web1|status||online",
                 ms(before) + "|web1|raid||matches",
                 ms(before) + "|db2|status||online",
                 ms(kStart) + "|web1|raid|matches|degraded",
                 ms(kStart) + "|web1|uptime|running|rebooted",
                 ms(kStart.addSecs(300)) + "|db2|status|online|offline",
             }));
    QCOMPARE(
        sqliteRows(file, "SELECT domain, aspect, since FROM state ORDER BY domain, aspect"),
        (QStringList{"db2|status|" + ms(kStart.addSecs(300)), "web1|raid|" + ms(kStart), "web1|status|" + ms(before)}));
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle"), QStringList{"4"});
}

// A write that fails on the connection (a named pipe where the write-ahead log goes) is tried
// again on a fresh connection at the next cycle, once the pipe is gone: nothing of the run is
// lost.
void HistoryFileTest::failedWriteIsTriedOnAFreshConnection()
{
    const QString file = m_dir.filePath(QStringLiteral("fifo/history.sqlite"));
    {
        history::History history({file, 90, {}});
        history.observe("web1", "status", seen("online"), kStart.addSecs(-600));
        history.recordCycle(kStart.addSecs(-600), kStart.addSecs(-590));
    }
    const QString wal = file + QStringLiteral("-wal");
    QVERIFY(!QFileInfo::exists(wal));
    QVERIFY(::mkfifo(QFile::encodeName(wal).constData(), 0600) == 0);

    Reports reports;
    history::History history({file, 90, reports.function()});
    for (int cycle = 0; cycle < 3; ++cycle) {
        const QDateTime time = kStart.addSecs(qint64(300) * cycle);
        history.observe("web1", "status", seen(cycle % 2 ? "offline" : "online", cycle % 2, "refused"), time);
        history.recordCycle(time, time.addSecs(10));
    }
    QCOMPARE(reports.lines.size(), 1);
    QVERIFY(QFile::remove(wal));
    history.recordCycle(kStart.addSecs(900), kStart.addSecs(910));
    QVERIFY2(history.problem().isEmpty(), qPrintable(history.problem()));
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle"), QStringList{"5"});
    QCOMPARE(sqliteRows(file, "SELECT new_state FROM change ORDER BY time"),
             (QStringList{"online", "offline", "online"}));
}

void HistoryFileTest::lockedFileIsSaidOnceAndWrittenLater()
{
    const QString file = m_dir.filePath(QStringLiteral("locked.sqlite"));
    Reports reports;
    history::History history({file, 90, reports.function()});
    history.observe("web1", "status", seen("online"), kStart);
    history.recordCycle(kStart, kStart.addSecs(10));
    {
        WriteLock lock(file);
        QVERIFY(lock.held());
        for (int cycle = 1; cycle <= 3; ++cycle) {
            const QDateTime time = kStart.addSecs(qint64(300) * cycle);
            history.observe("web1", "status", seen(cycle % 2 ? "offline" : "online", cycle % 2, "refused"), time);
            history.recordCycle(time, time.addSecs(10));
        }
        QCOMPARE(reports.lines.size(), 1);
        QVERIFY2(reports.lines[0].contains(QStringLiteral("locked")), qPrintable(reports.lines[0]));
        QVERIFY(reports.lines[0].contains(QDir::toNativeSeparators(file)));
        QVERIFY(!history.problem().isEmpty());
        // The memory goes on: since when web1 is offline is known without the file.
        QCOMPARE(*history.since("web1", "status"), kStart.addSecs(900));
        QCOMPARE(history.read(kStart).cycles.size(), 4);
    }
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle"), QStringList{"1"});
    history.recordCycle(kStart.addSecs(1200), kStart.addSecs(1210));
    QCOMPARE(reports.lines.size(), 1);
    QVERIFY(history.problem().isEmpty());
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle"), QStringList{"5"});
    QCOMPARE(sqliteRows(file, "SELECT new_state FROM change ORDER BY time"),
             (QStringList{"online", "offline", "online", "offline"}));
}

// While the file stays locked, every cycle of the last day waits in memory; older ones are
// dropped, which is said once, and what is kept is written once the lock is gone.
void HistoryFileTest::memoryKeepsADayOfCycles()
{
    const QString file = m_dir.filePath(QStringLiteral("day.sqlite"));
    Reports reports;
    history::History history({file, 90, reports.function()});
    const QDateTime first = kStart.addDays(-2);
    history.observe("web1", "status", seen("online"), first);
    history.recordCycle(first, first.addSecs(10));
    {
        WriteLock lock(file);
        QVERIFY(lock.held());
        // One cycle an hour for 30 hours, web1 changing every time.
        for (int hour = 1; hour <= 30; ++hour) {
            const QDateTime time = first.addSecs(qint64(3600) * hour);
            history.observe("web1", "status", seen(hour % 2 ? "offline" : "online", hour % 2, "refused"), time);
            history.recordCycle(time, time.addSecs(10));
        }
        QCOMPARE(reports.lines.size(), 2);
        QVERIFY2(reports.lines[1].contains(QStringLiteral("dropped")), qPrintable(reports.lines[1]));
    }
    history.recordCycle(first.addSecs(qint64(3600) * 31), first.addSecs(qint64(3600) * 31 + 10));
    QCOMPARE(reports.lines.size(), 2);
    QVERIFY(history.problem().isEmpty());
    // The first cycle, then hours 7 to 31: the day before the last cycle's end.
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle"), QStringList{QString::number(1 + 25)});
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM change"), QStringList{QString::number(1 + 24)});
}

void HistoryFileTest::fullDiskIsSaidOnceAndWrittenLater()
{
    if (!privateMounts)
        QSKIP("a full disk is a small tmpfs in a mount namespace of this test's own, which needs root");
    testsupport::SmallDisk disk(m_dir.filePath(QStringLiteral("small")));
    QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));
    const QString file = disk.path() + QStringLiteral("/history.sqlite");
    Reports reports;
    {
        history::History history({file, 90, reports.function()});
        history.observe("web1", "status", seen("online"), kStart);
        history.recordCycle(kStart, kStart.addSecs(10));
        QCOMPARE(reports.lines, QStringList());

        QVERIFY(disk.fill());
        // Enough rows that the write-ahead log must grow.
        for (int cycle = 1; cycle <= 40; ++cycle) {
            const QDateTime time = kStart.addSecs(qint64(60) * cycle);
            for (int server = 0; server < 50; ++server)
                history.observe(QStringLiteral("server%1").arg(server), "status",
                                seen(cycle % 2 ? "offline" : "online", cycle % 2, "a reason long enough to fill pages"),
                                time);
            history.recordCycle(time, time.addSecs(10));
        }
        QCOMPARE(reports.lines.size(), 1);
        QVERIFY2(reports.lines[0].contains(QStringLiteral("full")), qPrintable(reports.lines[0]));
        QCOMPARE(*history.since("server3", "status"), kStart.addSecs(qint64(60) * 40));

        QVERIFY(disk.free());
        history.recordCycle(kStart.addSecs(3000), kStart.addSecs(3010));
        QVERIFY(history.problem().isEmpty());
    }
    QCOMPARE(reports.lines.size(), 1);
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle"), QStringList{"42"});
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM change"), QStringList{QString::number(1 + 40 * 50)});
}

// The changes are 100, 10 and 0 days old, so each limit cuts at another place: 5 days keep one, 90
// keep two and 365 keep all three.
void HistoryFileTest::cutoffAtHistoryDays_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QStringList>("kept");  // the reasons of the changes kept
    QTest::addColumn<int>("cycles");
    QTest::newRow("90 days") << 90 << QStringList{"10 days ago", "today"} << 2;
    QTest::newRow("5 days") << 5 << QStringList{"today"} << 1;
    QTest::newRow("one year") << 365 << QStringList{"100 days ago", "10 days ago", "today"} << 3;
}

void HistoryFileTest::cutoffAtHistoryDays()
{
    QFETCH(int, days);
    QFETCH(QStringList, kept);
    QFETCH(int, cycles);
    const QString file = m_dir.filePath(QStringLiteral("cutoff-%1.sqlite").arg(days));
    const QDateTime now = QDateTime::currentDateTime();
    {
        // Ten years, so that this first History does not itself remove the old rows it is there to
        // write.
        history::History history({file, 3650, {}});
        const QList<std::pair<int, const char*>> past{{100, "100 days ago"}, {10, "10 days ago"}, {0, "today"}};
        for (const auto& [ago, reason] : past) {
            // One minute past the full day, so that no change lies right on a limit, and today's
            // is not in the future.
            const QDateTime time = now.addDays(-ago).addSecs(-60);
            // The state alternates online, offline, online, so each of the three is recorded as a
            // change with its own reason.
            history.observe("web1", "status", seen(ago == 10 ? "offline" : "online", ago == 10, reason), time);
            history.observe("db2", "raid", seen("matches", false, reason), time);  // held for 100 days
            history.recordCycle(time, time.addSecs(10));
        }
    }
    // Opening the file with the shorter limit is enough to remove the old rows: nothing else is
    // called before they are counted.
    history::History history({file, days, {}});
    // Only web1 is asked for, because the single raid change of db2 is 100 days old and would blur
    // the comparison.
    QStringList reasons = sqliteRows(file, "SELECT reason FROM change WHERE domain = 'web1' ORDER BY time");
    QCOMPARE(reasons, kept);
    QCOMPARE(sqliteRows(file, "SELECT count(*) FROM cycle"), QStringList{QString::number(cycles)});
    // A state held longer than the history keeps its changes still knows since when.
    QCOMPARE(history.since("db2", "raid")->date(), now.addDays(-100).addSecs(-60).date());
    // The changes come back as far as they are kept, even from before the time asked for: with 90
    // days the one of 10 days ago is among them. The raid change of db2 adds one where the limit
    // reaches back 100 days.
    QCOMPARE(history.read(now.addDays(-7)).changes.size(), kept.size() + (days >= 100 ? 1 : 0));
}

// Takes the place of Qt Test's ready-made main, which leaves no room for a step before the
// application object. If the namespace cannot be had, only the full disk test is skipped.
int main(int argc, char** argv)
{
    // A mount namespace of this process's own, made before any thread starts: the full disk is a
    // small tmpfs mounted there, which nothing outside sees.
    privateMounts = testsupport::enterPrivateMounts();
    QCoreApplication application(argc, argv);
    HistoryFileTest test;
    // The result is 0 if all tests passed, which makes it the exit status as well.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historyfile.moc"
