// The server store: cursor operations, failure numbers and sharing the file with other programs.

#include "store/ServerCursor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace quorrin::store;

namespace {

// Starts the sqlite3 shell on the file with a script that makes the flag once it holds its lock,
// and returns once the flag is there (false when it never came).
bool holdInShell(QProcess& holder, const QString& file, const QString& script, const QString& flag)
{
    // A flag left over from an earlier call would end the wait below at once, before this shell
    // has its lock.
    QFile::remove(flag);
    holder.start(QStringLiteral("sqlite3"), {file});
    if (!holder.waitForStarted())
        return false;
    holder.write(script.toUtf8());
    // No event loop runs here, so the script has to be pushed out by hand. Closing the channel
    // then gives the shell its end of input, so it exits after the last command and the callers'
    // waitForFinished can return.
    holder.waitForBytesWritten();
    holder.closeWriteChannel();
    // Polls at most 200 times with 25 ms between, so about 5 seconds. The flag is looked at once
    // more on return, because the loop also ends when the tries run out.
    for (int i = 0; i < 200 && !QFile::exists(flag); ++i)
        QThread::msleep(25);
    return QFile::exists(flag);
}

// Runs the sqlite3 command-line program on the store, as another program would.
QByteArray sqlite(const QString& file, const QString& script)
{
    // The file may be the absolute m_file or a bare name, which the shell resolves in the current
    // directory set by initTestCase. The call returns after the shell has exited, so the changes
    // it committed are in the file by then.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file});
    process.write(script.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(30000);
    // Only standard output is handed back. The shell writes its error messages to standard error,
    // so a failed statement shows up as missing text in the caller's comparison.
    return process.readAllStandardOutput();
}

// Sets just the Domain and the password; tests that read ServerHost or RAID_Status of such a
// record expect them empty. A StoreError from Update passes to the caller, as the read-only test
// uses when it adds "third".
void addServer(ServerCursor& cursor, const QString& domain, const QByteArray& password = "x")
{
    cursor.AddNew();
    cursor.write(Field::Domain, domain);
    cursor.write(Field::ServerPassword, password);
    cursor.Update();
}

// Turns a thrown StoreError into its number so that failures can be compared with QCOMPARE; 0
// means the step went through. Other exceptions are not caught and pass on to the test.
int failureNumber(const std::function<void()>& step)
{
    try {
        step();
    } catch (const StoreError& error) {
        return error.number();
    }
    return 0;
}

// Walks the cursor from its first record to the end and so leaves it at AtEOF: a test that needs a
// current record afterwards must move or search again.
QStringList domainsInOrder(ServerCursor& cursor)
{
    QStringList domains;
    // MoveFirst fails on a cursor without records, so an empty store gives an empty list here
    // instead of an exception.
    if (failureNumber([&] { cursor.MoveFirst(); }) != 0)
        return domains;
    while (!cursor.AtEOF()) {
        domains << cursor.text(Field::Domain);
        cursor.MoveNext();
    }
    return domains;
}

}  // namespace

// The tests share one temporary directory, which is also the current directory, but each starts
// with a new, empty store from init(). Files with other names stay there until a test removes them
// or the directory goes.
class TestServerCursor : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Full path of the store that init() creates under its relative name; the sqlite3 shell is
    // given this path, while the cursors use the default name.
    QString m_file;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, not just this function; most of
        // them need the shell to play the other program.
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 program is missing (scripts/install-deps installs it)");
        QVERIFY(m_dir.isValid());
        // The default store name is relative, so without this the tests would remove and create a
        // store in whatever directory they were started from.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the records of the one before.
    void init()
    {
        // The old store has to go first, because createStore refuses a file that exists, as
        // createRefusesAnExistingFile checks.
        QFile::remove(QString::fromLatin1(kDefaultStoreFile));
        createStore(QString::fromLatin1(kDefaultStoreFile));
        m_file = QDir(m_dir.path()).filePath(QString::fromLatin1(kDefaultStoreFile));
    }

    // With no records the cursor is at the end right after open, and each step that needs a
    // current record reports NoCurrentRecord. domainsInOrder relies on this failure from
    // MoveFirst.
    void emptyTable()
    {
        ServerCursor cursor;
        cursor.open();
        QVERIFY(cursor.AtEOF());
        QCOMPARE(failureNumber([&] { cursor.MoveFirst(); }), StoreErrorNumber::NoCurrentRecord);
        QCOMPARE(failureNumber([&] { cursor.MoveLast(); }), StoreErrorNumber::NoCurrentRecord);
        QCOMPARE(failureNumber([&] { cursor.text(Field::Domain); }), StoreErrorNumber::NoCurrentRecord);
        QCOMPARE(failureNumber([&] { cursor.Edit(); }), StoreErrorNumber::NoCurrentRecord);
        QCOMPARE(failureNumber([&] { cursor.Delete(); }), StoreErrorNumber::NoCurrentRecord);
    }

    void storeOrderIsStableAndAddedRecordsAreVisited()
    {
        ServerCursor cursor;
        cursor.open();
        addServer(cursor, QStringLiteral("zulu"));
        addServer(cursor, QStringLiteral("alpha"));
        addServer(cursor, QStringLiteral("mike"));
        // The names are deliberately not in alphabetical order, so a cursor that sorted by Domain
        // would give alpha, mike, zulu and fail. Reading twice shows that MoveFirst starts the
        // same walk over.
        const QStringList expected{QStringLiteral("zulu"), QStringLiteral("alpha"), QStringLiteral("mike")};
        QCOMPARE(domainsInOrder(cursor), expected);
        QCOMPARE(domainsInOrder(cursor), expected);

        cursor.MoveLast();
        QCOMPARE(cursor.text(Field::Domain), QStringLiteral("mike"));
        // One step past the last record is a legal place to stand; only the next MoveNext from
        // there fails. The loop in domainsInOrder depends on that difference.
        cursor.MoveNext();
        QVERIFY(cursor.AtEOF());
        QCOMPARE(failureNumber([&] { cursor.MoveNext(); }), StoreErrorNumber::NoCurrentRecord);

        // A second cursor loads its records on its own, so the order is shown to belong to the
        // store and not to the cursor that added them.
        ServerCursor other;
        other.open();
        QCOMPARE(domainsInOrder(other), expected);
    }

    void duplicateDomainIsRefusedAndStaysPending_data()
    {
        QTest::addColumn<bool>("constraint");  // the table has the UNIQUE constraint on Domain
        QTest::newRow("store with the constraint") << true;
        QTest::newRow("store made by another program, without it") << false;
    }

    void duplicateDomainIsRefusedAndStaysPending()
    {
        QFETCH(bool, constraint);
        if (!constraint) {
            // The table is replaced before any cursor opens the file. The count of 0 then proves
            // that no UNIQUE is left in the schema, so in this row the refusal must come from the
            // cursor's own check and not from SQLite.
            sqlite(m_file,
                   QStringLiteral("DROP TABLE Server; CREATE TABLE Server (Domain TEXT, ServerHost TEXT, "
                                  "SSHPort TEXT, ServerPassword BLOB, RAID_Status TEXT);"));
            QCOMPARE(sqlite(m_file, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%UNIQUE%';")),
                     QByteArray("0\n"));
        }
        ServerCursor cursor;
        cursor.open();
        addServer(cursor, QStringLiteral("web1"), "first");
        cursor.AddNew();
        cursor.write(Field::Domain, QStringLiteral("web1"));
        cursor.write(Field::ServerPassword, QByteArray("second"));
        // A refused Update must leave the new record pending and the stored one untouched: the
        // table still has one row, with the password "first".
        QCOMPARE(failureNumber([&] { cursor.Update(); }), StoreErrorNumber::DuplicateKey);
        QVERIFY(cursor.isPending());
        QCOMPARE(sqlite(m_file, QStringLiteral("SELECT count(*), ServerPassword FROM Server;")),
                 QByteArray("1|first\n"));

        // Only the Domain is written again; the rest of the pending record was kept, so Update can
        // now store it as web2 without another AddNew.
        cursor.write(Field::Domain, QStringLiteral("web2"));
        cursor.Update();
        QVERIFY(!cursor.isPending());
        QCOMPARE(sqlite(m_file, QStringLiteral("SELECT Domain FROM Server ORDER BY rowid;")),
                 QByteArray("web1\nweb2\n"));

        // Renaming a record onto another's Domain is refused the same way.
        QVERIFY(cursor.FindFirst(QStringLiteral("web2")));
        cursor.Edit();
        cursor.write(Field::Domain, QStringLiteral("web1"));
        QCOMPARE(failureNumber([&] { cursor.Update(); }), StoreErrorNumber::DuplicateKey);
        // The refused edit would otherwise stay pending on web2; cancelling drops it, and the file
        // still has both names as before.
        cursor.CancelUpdate();
        QCOMPARE(sqlite(m_file, QStringLiteral("SELECT Domain FROM Server ORDER BY rowid;")),
                 QByteArray("web1\nweb2\n"));
    }

    void domainIsHandledAsAValue_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::newRow("single quote") << QStringLiteral("o'brien.example");
        QTest::newRow("double quote") << QStringLiteral("say\"hi\".example");
        // Pasted into SQL text, this value would close the string and add a condition that is true
        // for each row, so a lookup, edit or delete could hit records other than its own.
        QTest::newRow("sql comment and quote") << QStringLiteral("x' OR '1'='1' --");
        QTest::newRow("percent and underscore") << QStringLiteral("100%_sure");
        QTest::newRow("backslash") << QStringLiteral("back\\slash");
    }

    void domainIsHandledAsAValue()
    {
        QFETCH(QString, domain);
        ServerCursor cursor;
        cursor.open();
        addServer(cursor, QStringLiteral("before"));
        addServer(cursor, domain);
        addServer(cursor, QStringLiteral("after"));
        // A pattern-like domain matches itself only.
        addServer(cursor, domain + QStringLiteral("x"));

        QVERIFY(cursor.FindFirst(domain));
        QCOMPARE(cursor.text(Field::Domain), domain);
        cursor.Edit();
        cursor.write(Field::ServerHost, QStringLiteral("changed.example"));
        cursor.Update();

        // A separate cursor checks the edit from outside, and that it reached one record only:
        // "before" still has an empty ServerHost.
        ServerCursor reader;
        reader.open();
        QVERIFY(reader.FindFirst(domain));
        QCOMPARE(reader.text(Field::ServerHost), QStringLiteral("changed.example"));
        QVERIFY(reader.FindFirst(QStringLiteral("before")));
        QCOMPARE(reader.text(Field::ServerHost), QString());

        QVERIFY(cursor.FindFirst(domain));
        cursor.Delete();
        // Four records were added and one deleted. The neighbour with an "x" appended must
        // survive, which it would not if the domain were matched by its beginning.
        QCOMPARE(domainsInOrder(cursor),
                 (QStringList{QStringLiteral("before"), QStringLiteral("after"), domain + QStringLiteral("x")}));
        QVERIFY(!cursor.FindFirst(domain));
        QVERIFY(cursor.noMatch());
    }

    void valuesComeBackUnchanged()
    {
        // Holds each byte value from 0 to 255 once. A store that stopped at the zero byte or
        // passed the password through a text encoding would give back something else.
        QByteArray allBytes;
        for (int code = 0; code < 256; ++code)
            allBytes.append(char(code));
        QString raid;
        for (int i = 0; i < 40; ++i)
            raid += QStringLiteral(
                        "md%1 : active raid1 sda%1[0] sdb%1[1]\n      976630336 blocks super 1.2 [2/2] [UU]\n")
                        .arg(i);
        // Entries 0 to 9 have 79 characters and entries 10 to 39 have 82, so the text is 790 +
        // 2460 = 3250 characters long, with line breaks inside.
        QVERIFY(raid.size() > 3000);

        {
            ServerCursor cursor;
            cursor.open();
            cursor.AddNew();
            cursor.write(Field::Domain, QStringLiteral("bytes"));
            cursor.write(Field::ServerPassword, allBytes);
            cursor.write(Field::RAID_Status, raid);
            cursor.write(Field::SSHPort, QStringLiteral("2222"));
            cursor.Update();
        }
        // The writing cursor has gone out of scope, so what is compared below was read by a cursor
        // that never held the written values.
        ServerCursor cursor;
        cursor.open();
        cursor.MoveFirst();
        QCOMPARE(cursor.bytes(Field::ServerPassword), allBytes);
        QCOMPARE(cursor.text(Field::RAID_Status), raid);
        QCOMPARE(cursor.text(Field::SSHPort), QStringLiteral("2222"));
        QCOMPARE(cursor.record().serverPassword, allBytes);
        // The record handed out carries the RAID status as text and bytes alike, from the cursor's
        // rows, by its bookmark and while it is edited.
        QCOMPARE(cursor.record().raidStatus, raid);
        QCOMPARE(cursor.record().raidStatusBytes, raid.toUtf8());
        QCOMPARE(cursor.recordAt(cursor.bookmark()).raidStatus, raid);
        cursor.Edit();
        QCOMPARE(cursor.text(Field::RAID_Status), raid);
        QCOMPARE(cursor.record().raidStatus, raid);
        // Only the port is changed in this edit, so Update must carry the long RAID status through
        // unharmed, along with the other fields that were not written.
        cursor.write(Field::SSHPort, QStringLiteral("2223"));
        cursor.Update();
        QCOMPARE(cursor.text(Field::RAID_Status), raid);
        QCOMPARE(cursor.record().raidStatus, raid);
    }

    void absentAndEmptyFieldsReadAlike()
    {
        // The values are given by position: Domain, ServerHost, SSHPort, ServerPassword,
        // RAID_Status. The password x'41' is the single byte "A".
        sqlite(m_file,
               QStringLiteral("INSERT INTO Server VALUES ('nulls', NULL, NULL, x'41', NULL);"
                              "INSERT INTO Server VALUES ('empties', '', '', x'41', '');"
                              "INSERT INTO Server VALUES ('numeric', 'host', 2200, x'41', 'md');"));
        ServerCursor cursor;
        cursor.open();
        for (const QString& domain : {QStringLiteral("nulls"), QStringLiteral("empties")}) {
            QVERIFY(cursor.FindFirst(domain));
            // A null QString equals an empty one, so this holds whichever of the two the cursor
            // returns for NULL and for ''.
            QCOMPARE(cursor.text(Field::ServerHost), QString());
            QCOMPARE(cursor.text(Field::SSHPort), QString());
            QCOMPARE(cursor.text(Field::RAID_Status), QString());
            QVERIFY(cursor.record().serverHost.isEmpty());
        }
        // A port stored as a number reads as its decimal digits.
        QVERIFY(cursor.FindFirst(QStringLiteral("numeric")));
        QCOMPARE(cursor.text(Field::SSHPort), QStringLiteral("2200"));
    }

    void anotherProgramsChangesShowAfterRefresh()
    {
        ServerCursor cursor;
        cursor.open();
        addServer(cursor, QStringLiteral("kept"));
        addServer(cursor, QStringLiteral("removed"));
        // The shell commits both changes before sqlite() returns, while the cursor is still open
        // on the records it loaded earlier.
        sqlite(m_file,
               QStringLiteral("INSERT INTO Server (Domain, ServerPassword) VALUES ('added', x'41');"
                              "DELETE FROM Server WHERE Domain = 'removed';"));
        // Until the next Refresh the cursor yields what existed at its last one ...
        QCOMPARE(domainsInOrder(cursor), (QStringList{QStringLiteral("kept"), QStringLiteral("removed")}));
        // ... but a lookup never finds a removed record, and never stands on another in its place.
        QVERIFY(!cursor.FindFirst(QStringLiteral("removed")));
        // After the failed lookup the cursor has no current record, although "kept" is still among
        // its rows. Edit and Delete therefore fail instead of changing the wrong server.
        QCOMPARE(failureNumber([&] { cursor.text(Field::Domain); }), StoreErrorNumber::NoCurrentRecord);
        QCOMPARE(failureNumber([&] { cursor.Edit(); }), StoreErrorNumber::NoCurrentRecord);
        QCOMPARE(failureNumber([&] { cursor.Delete(); }), StoreErrorNumber::NoCurrentRecord);

        cursor.Refresh();
        QCOMPARE(domainsInOrder(cursor), (QStringList{QStringLiteral("kept"), QStringLiteral("added")}));
    }

    void aChangeShowsThroughTheOtherCursorsAtOnce()
    {
        ServerCursor writer;
        writer.open();
        addServer(writer, QStringLiteral("one"));
        addServer(writer, QStringLiteral("two"));
        ServerCursor iterating;
        iterating.open();
        // Puts the second cursor on "two", the record that the writer is about to change.
        iterating.MoveFirst();
        iterating.MoveNext();
        QVERIFY(writer.FindFirst(QStringLiteral("two")));
        writer.Edit();
        writer.write(Field::RAID_Status, QStringLiteral("accepted"));
        writer.Update();
        // The other cursor keeps its place and shows the stored value.
        QCOMPARE(iterating.text(Field::Domain), QStringLiteral("two"));
        // No Refresh comes before this: a change stored through one cursor of this program reaches
        // the others directly, unlike the changes of another program in the test above.
        QCOMPARE(iterating.text(Field::RAID_Status), QStringLiteral("accepted"));
    }

    // A cursor for lookups holds only the record it found, and stores through it as any cursor
    // does; it stays so when it is refreshed or opened again.
    void lookupCursorHoldsOnlyTheRecordFound()
    {
        ServerCursor writer;
        writer.open();
        for (const char* domain : {"one", "two", "three"})
            addServer(writer, QString::fromLatin1(domain));
        ServerCursor lookups;
        // The store has three records at this point, but none is loaded: the count is 0 and the
        // cursor starts at the end, so FindFirst has to come before reading or editing.
        lookups.openForLookups();
        QCOMPARE(lookups.recordCount(), 0);
        QVERIFY(lookups.AtEOF());

        QVERIFY(lookups.FindFirst(QStringLiteral("two")));
        QCOMPARE(lookups.recordCount(), 1);
        QCOMPARE(lookups.text(Field::Domain), QStringLiteral("two"));
        lookups.Edit();
        lookups.write(Field::RAID_Status, QByteArray("md0 : active\n"));
        lookups.Update();
        // The writer is not refreshed either; it must show what the lookup cursor stored for the
        // record they have in common.
        writer.MoveFirst();
        writer.MoveNext();
        QCOMPARE(writer.text(Field::Domain), QStringLiteral("two"));
        QCOMPARE(writer.bytes(Field::RAID_Status), QByteArray("md0 : active\n"));

        QVERIFY(lookups.FindFirst(QStringLiteral("three")));
        // The count stays 1 because the new find replaces "two" instead of joining it.
        QCOMPARE(lookups.recordCount(), 1);
        QCOMPARE(lookups.record().domain, QStringLiteral("three"));
        QVERIFY(!lookups.FindFirst(QStringLiteral("four")));
        // A failed lookup also lets go of "three", so an Edit cannot fall on the record found
        // before.
        QCOMPARE(failureNumber([&] { lookups.Edit(); }), StoreErrorNumber::NoCurrentRecord);

        addServer(lookups, QStringLiteral("four"));
        // The added record takes the place of the found one, so the count is 1 although the table
        // now has four records.
        QCOMPARE(lookups.recordCount(), 1);
        writer.Refresh();
        QCOMPARE(domainsInOrder(writer),
                 (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                              QStringLiteral("four")}));

        lookups.Refresh();
        QCOMPARE(lookups.recordCount(), 0);
        lookups.close();
        // An ordinary cursor would have 4 records after this. The count of 0 shows that the cursor
        // still works for lookups after close and reopening, and the next FindFirst works as
        // before.
        lookups.openOrRefresh();
        QCOMPARE(lookups.recordCount(), 0);
        QVERIFY(lookups.FindFirst(QStringLiteral("one")));
        QCOMPARE(lookups.text(Field::Domain), QStringLiteral("one"));
    }

    // A bookmark names a record while the cursor stands elsewhere: the record as the cursor shows
    // it now, with what another cursor of this program stored since, also when another program
    // removed it; until a Refresh without it.
    void bookmarkReadsARecordWhileTheCursorStandsElsewhere()
    {
        ServerCursor writer;
        writer.open();
        addServer(writer, QStringLiteral("first"));
        addServer(writer, QStringLiteral("second"));
        addServer(writer, QStringLiteral("third"));
        ServerCursor cursor;
        cursor.open();
        cursor.MoveFirst();
        // A bookmark can be taken only while the cursor stands on the record, so both are
        // collected on the way to "third".
        const qint64 first = cursor.bookmark();
        cursor.MoveNext();
        const qint64 second = cursor.bookmark();
        QVERIFY(first != second);
        cursor.MoveNext();
        QCOMPARE(cursor.recordAt(first).domain, QStringLiteral("first"));
        QCOMPARE(cursor.recordAt(second).domain, QStringLiteral("second"));
        QCOMPARE(cursor.text(Field::Domain), QStringLiteral("third"));  // the cursor has not moved

        QVERIFY(writer.FindFirst(QStringLiteral("first")));
        writer.Edit();
        // The byte 0xff cannot occur in UTF-8. Comparing raidStatusBytes shows that the status
        // comes back as raw bytes, without having been decoded to text and encoded again.
        writer.write(Field::RAID_Status, QByteArray("md0 : \xff\n"));
        writer.Update();
        QCOMPARE(cursor.recordAt(first).raidStatusBytes, QByteArray("md0 : \xff\n"));
        QCOMPARE(cursor.text(Field::Domain), QStringLiteral("third"));

        sqlite(m_file, QStringLiteral("DELETE FROM Server WHERE Domain = 'second';"));
        QCOMPARE(cursor.recordAt(second).domain, QStringLiteral("second"));
        cursor.Refresh();
        // The Refresh drops "second", so its bookmark reports NoCurrentRecord instead of naming a
        // neighbour, while the bookmark of "first" still works afterwards.
        QCOMPARE(failureNumber([&] { cursor.recordAt(second); }), StoreErrorNumber::NoCurrentRecord);
        QCOMPARE(cursor.recordAt(first).domain, QStringLiteral("first"));

        cursor.MoveLast();
        cursor.MoveNext();
        // Past the end there is no record to name, and a new record begun there has no bookmark
        // before it is stored.
        QCOMPARE(failureNumber([&] { cursor.bookmark(); }), StoreErrorNumber::NoCurrentRecord);
        cursor.AddNew();
        QCOMPARE(failureNumber([&] { cursor.bookmark(); }), StoreErrorNumber::NoCurrentRecord);
        cursor.CancelUpdate();
    }

    void changingARecordRemovedElsewhereFails()
    {
        ServerCursor cursor;
        cursor.open();
        addServer(cursor, QStringLiteral("gone"));
        addServer(cursor, QStringLiteral("other"));
        cursor.Refresh();
        cursor.MoveFirst();
        cursor.Edit();
        // The removal falls between Edit and Update on purpose: the cursor still stands on the
        // record, and only storing the edit can find out that its row is gone.
        sqlite(m_file, QStringLiteral("DELETE FROM Server WHERE Domain = 'gone';"));
        cursor.write(Field::RAID_Status, QStringLiteral("baseline"));
        QCOMPARE(failureNumber([&] { cursor.Update(); }), StoreErrorNumber::RecordDeleted);
        // The row "other" still has an empty status and "gone" has not come back, so the edit was
        // neither put on another record nor stored as a new one.
        QCOMPARE(sqlite(m_file, QStringLiteral("SELECT Domain, RAID_Status FROM Server;")), QByteArray("other|\n"));
    }

    void briefLockWaitsLongLockFailsAndLosesNothing()
    {
        const QString flag = QDir(m_dir.path()).filePath(QStringLiteral("locked"));
        // BEGIN EXCLUSIVE takes the lock at once, and the shell runs the script in order, so the
        // flag appears only while the lock is held. It is held for the given seconds and released
        // by COMMIT.
        auto holdLock = [&](QProcess& holder, const QString& seconds) {
            QVERIFY(holdInShell(
                holder, m_file,
                QStringLiteral("BEGIN EXCLUSIVE;\n.shell touch '%1'\n.shell sleep %2\nCOMMIT;\n").arg(flag, seconds),
                flag));
        };

        ServerCursor cursor;
        cursor.open();
        {
            QProcess holder;
            holdLock(holder, QStringLiteral("0.5"));
            addServer(cursor, QStringLiteral("waited"));  // waits for the lock instead of failing
            holder.waitForFinished(10000);
        }
        {
            QProcess holder;
            // These 6 seconds must stay longer than the time a cursor waits for a lock, or Update
            // would succeed here. AddNew and write go through meanwhile; Update is the step that
            // needs the file.
            holdLock(holder, QStringLiteral("6"));
            cursor.AddNew();
            cursor.write(Field::Domain, QStringLiteral("patient"));
            cursor.write(Field::ServerPassword, QByteArray("x"));
            QString message;
            int number = 0;
            try {
                cursor.Update();
            } catch (const StoreError& error) {
                number = error.number();
                message = error.message();
            }
            // SQLite keeps the primary result code in the low byte and details above it: an
            // extended code such as 261 is 5 + 256, and masking gives 5 again.
            QCOMPARE(number & 0xff, 5);  // SQLITE_BUSY
            QVERIFY2(message.contains(QStringLiteral("locked")), qPrintable(message));
            QVERIFY(message.contains(QString::fromLatin1(kDefaultStoreFile)));
            QVERIFY(cursor.isPending());
            // The shell has committed and exited when this returns, so the second Update finds the
            // file unlocked and needs no new AddNew or write.
            holder.waitForFinished(20000);
            cursor.Update();  // the pending record was kept and is stored now
        }
        QCOMPARE(sqlite(m_file, QStringLiteral("SELECT Domain FROM Server ORDER BY rowid;")),
                 QByteArray("waited\npatient\n"));
    }

    void badFilesGiveDistinctErrors_data()
    {
        QTest::addColumn<bool>("readOnly");  // opened by openReadOnly, not open
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("number");
        QTest::newRow("missing") << false << QByteArray() << false << int(StoreErrorNumber::FileNotFound);
        // The repeated text is 28 × 20 = 560 bytes, more than the 100 bytes of an SQLite header,
        // so it is refused for its content and not for being too short.
        QTest::newRow("not sqlite") << false << QByteArray("Domain,ServerHost\nweb1,host\n").repeated(20) << true
                                    << int(StoreErrorNumber::NotADatabase);
        QByteArray jet(4096, '\0');
        // The length is given because the literal has zero bytes in it, and QByteArray would
        // otherwise stop at the first. Replacing 4 + 15 = 19 bytes by 19 keeps the size at 4096.
        jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
        QTest::newRow("jet") << false << jet << true << int(StoreErrorNumber::JetDatabase);
        QByteArray ace = jet;
        // Overwrites the 15 characters after the first four bytes with as many others, so the two
        // files differ only in this name.
        ace.replace(4, 15, QByteArray("Standard ACE DB"));
        QTest::newRow("ace") << false << ace << true << int(StoreErrorNumber::JetDatabase);
        // A read-only cursor keeps the file checks, and makes no table in an empty file.
        QTest::newRow("read-only, missing") << true << QByteArray() << false << int(StoreErrorNumber::FileNotFound);
        QTest::newRow("read-only, jet") << true << jet << true << int(StoreErrorNumber::JetDatabase);
        // SQLite takes a file of zero bytes for a database without tables, so the file check
        // passes and the missing table is what gets reported.
        QTest::newRow("read-only, empty file") << true << QByteArray() << true << int(StoreErrorNumber::TableNotFound);
    }

    void badFilesGiveDistinctErrors()
    {
        QFETCH(bool, readOnly);
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(int, number);
        const QString name = QStringLiteral("bad.mdb");
        // init() renews only the default store, so the file of the previous row has to be removed
        // here, or the "missing" rows would find it.
        QFile::remove(name);
        if (exists) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        ServerCursor cursor(name);
        QString message;
        // Stays 0 when opening succeeds, so a bad file that is accepted fails the comparison with
        // the expected number.
        int got = 0;
        try {
            if (readOnly)
                cursor.openReadOnly();
            else
                cursor.open();
        } catch (const StoreError& error) {
            got = error.number();
            message = error.message();
        }
        QCOMPARE(got, number);
        QVERIFY2(message.contains(QStringLiteral("bad.mdb")), qPrintable(message));
        // A failed open must leave the cursor closed, not half open on a file it has refused.
        QVERIFY(!cursor.isOpen());
        QCOMPARE(QFile::exists(name), exists);  // never created
        if (exists) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);  // never changed: no table was made
        }
    }

    void fileWithoutTheTable()
    {
        // This file is a proper SQLite database that belongs to something else. Opening it must
        // fail without adding a Server table, so the listing afterwards still names Customers
        // alone.
        sqlite(QStringLiteral("other.mdb"), QStringLiteral("CREATE TABLE Customers (Name TEXT);"));
        ServerCursor cursor(QStringLiteral("other.mdb"));
        QCOMPARE(failureNumber([&] { cursor.open(); }), StoreErrorNumber::TableNotFound);
        QCOMPARE(sqlite(QStringLiteral("other.mdb"), QStringLiteral(".tables")).trimmed(), QByteArray("Customers"));
    }

    void readOnlyCursorReadsAndNeverWrites()
    {
        {
            ServerCursor writer;
            writer.open();
            addServer(writer, QStringLiteral("first"));
            addServer(writer, QStringLiteral("second"));
        }
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Takes the whole file as it is after the writer has gone; the same bytes are expected at
        // the end, which also rules out changes that no query would show.
        const QByteArray before = file.readAll();
        file.close();

        ServerCursor reader;
        reader.openReadOnly();
        QCOMPARE(domainsInOrder(reader), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(reader.FindFirst(QStringLiteral("second")));
        // Edit and write work on a read-only cursor, because they only prepare the record; the
        // refusal comes when Update or Delete goes to the file.
        reader.Edit();
        reader.write(Field::RAID_Status, QStringLiteral("changed"));
        const int update = failureNumber([&] { reader.Update(); });
        QCOMPARE(update & 0xff, 8);  // SQLITE_READONLY
        QCOMPARE(failureNumber([&] { reader.Delete(); }) & 0xff, 8);
        reader.openOrRefresh();
        QCOMPARE(domainsInOrder(reader).size(), 2);
        reader.close();
        // The cursor remembers how it was first opened: neither openOrRefresh nor close followed
        // by a plain open makes it writable.
        reader.open();  // still read-only
        QCOMPARE(failureNumber([&] { addServer(reader, QStringLiteral("third")); }) & 0xff, 8);
        reader.close();

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // SQLite keeps its rollback journal beside the database under this name during a change,
        // so none may be left behind by the refused ones.
        QVERIFY(!QFile::exists(m_file + QStringLiteral("-journal")));
    }

    void readOnlyCursorReadsBesideAWriterAndWaitsForItsCommit()
    {
        ServerCursor writer;
        writer.open();
        addServer(writer, QStringLiteral("kept"));
        // Another program is in the middle of a change: readers still read the committed records.
        const QString flag = QDir(m_dir.path()).filePath(QStringLiteral("writing"));
        QProcess holder;
        // BEGIN IMMEDIATE shuts out other writers but still lets readers in, unlike the exclusive
        // lock used above. The row is inserted before the flag is made, so the reader opens while
        // the change is under way.
        QVERIFY(holdInShell(holder, m_file,
                            QStringLiteral("BEGIN IMMEDIATE;\nINSERT INTO Server (Domain) VALUES ('pending');\n"
                                           ".shell touch '%1'\n.shell sleep 0.5\nCOMMIT;\n")
                                .arg(flag),
                            flag));
        ServerCursor reader;
        reader.openReadOnly();
        QCOMPARE(domainsInOrder(reader), QStringList{QStringLiteral("kept")});
        QVERIFY(holder.waitForFinished(10000));
        // The shell has ended and its change is committed; the reader shows the new record only
        // after loading its records again.
        reader.Refresh();
        QCOMPARE(domainsInOrder(reader), (QStringList{QStringLiteral("kept"), QStringLiteral("pending")}));
    }

    void createRefusesAnExistingFile()
    {
        QFile file(QStringLiteral("precious.mdb"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        // Any failure number will do here; what counts is that the call fails and that the old
        // content is still there afterwards.
        QVERIFY(failureNumber([] { createStore(QStringLiteral("precious.mdb")); }) != 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServerCursor)
#include "tst_servercursor.moc"
