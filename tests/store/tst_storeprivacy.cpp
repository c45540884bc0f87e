// The store stays private: a new store is made with mode 0600 whatever the umask, the journal
// SQLite writes beside it too, and a store that others can read is named with its fix.

#include "store/ServerCursor.h"
#include "store/StorePrivacy.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

using namespace quorrin::store;
using quorrin::testsupport::fileMode;

namespace {

// Sets the umask for its lifetime.
class Umask {
public:
    // umask() sets the new mask and returns the old one in the same call. The mask belongs to the
    // whole process, so an object of this class should live only around the call under test.
    explicit Umask(mode_t mask) : m_saved(::umask(mask)) { }
    ~Umask() { ::umask(m_saved); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_saved;
};

}  // namespace

class TestStorePrivacy : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so all of them start with an
    // empty folder. Only the path of the store is set here; a test that needs the file calls
    // createStore itself.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_file = m_dir->filePath(QStringLiteral("Servers.mdb"));
    }

    void newStoreIsPrivateWhateverTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 077") << 077;
        // This mask would also cut down a file requested with 0600: 0600 & ~0277 is 0400. The row
        // therefore passes only if the final mode does not depend on the mode requested at
        // creation alone.
        QTest::newRow("umask 277 (owner cannot write)") << 0277;
    }

    void newStoreIsPrivateWhateverTheUmask()
    {
        QFETCH(int, mask);
        {
            // The inner block restores the umask before the checks, so the cursor below works
            // under the usual mask.
            const Umask restricted{mode_t(mask)};
            createStore(m_file);
        }
        QCOMPARE(fileMode(m_file), 0600u);
        QCOMPARE(readableByOthersWarning(m_file), QString());
        // The store works: a server can be stored and read back.
        ServerCursor cursor(m_file);
        cursor.open();
        cursor.AddNew();
        cursor.write(Field::Domain, QStringLiteral("alpha"));
        cursor.write(Field::ServerPassword, QByteArray("x"));
        cursor.Update();
        cursor.Refresh();
        QCOMPARE(cursor.text(Field::Domain), QStringLiteral("alpha"));
    }

    void journalBesideTheStoreIsPrivate()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("needs the sqlite3 program");
        createStore(m_file);
        // Another program, with a umask that gives everything away, holds a write transaction
        // open: its journal lies beside the store meanwhile.
        const QString flag = m_dir->filePath(QStringLiteral("writing"));
        // If a check below returns early, QProcess's destructor kills the program, so it does not
        // go on holding the store.
        QProcess writer;
        writer.setProgram(QStringLiteral("sh"));
        // The shell takes the argument after the command text as $0, so the path needs no escaping
        // inside the script. With exec, sqlite3 replaces the shell and kill() reaches it directly.
        writer.setArguments({QStringLiteral("-c"), QStringLiteral("umask 000; exec sqlite3 \"$0\""), m_file});
        writer.start();
        QVERIFY(writer.waitForStarted());
        // The insert makes SQLite create the journal, and the flag file is touched only after it.
        // Once the flag exists, the journal can be examined, while the sleep keeps COMMIT from
        // removing it.
        writer.write(QStringLiteral("BEGIN IMMEDIATE;\nINSERT INTO Server (Domain) VALUES ('w');\n"
                                    ".shell touch '%1'\n.shell sleep 30\nCOMMIT;\n")
                         .arg(flag)
                         .toUtf8());
        writer.closeWriteChannel();
        // The wait also runs the event loop, which delivers the queued text to the program.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(flag), 20000);
        const QString journal = m_file + QStringLiteral("-journal");
        QVERIFY(QFile::exists(journal));
        // SQLite gives a journal the permissions of its database, so 0600 is expected even under
        // the writer's umask of 000.
        QCOMPARE(fileMode(journal), 0600u);
        writer.kill();
        writer.waitForFinished();
    }

    void storeThatOthersCanReadIsNamed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("warned");
        QTest::newRow("0600") << 0600 << false;
        QTest::newRow("0400") << 0400 << false;
        // Only the read bits of group and others count: 0620 holds 020 but neither 040 nor 04.
        QTest::newRow("0620: group may write, not read") << 0620 << false;
        QTest::newRow("0640") << 0640 << true;
        QTest::newRow("0604") << 0604 << true;
        QTest::newRow("0644") << 0644 << true;
        QTest::newRow("0666") << 0666 << true;
    }

    void storeThatOthersCanReadIsNamed()
    {
        QFETCH(int, mode);
        QFETCH(bool, warned);
        createStore(m_file);
        // chmod ignores the umask, so the store gets exactly the mode of the row.
        QVERIFY(::chmod(QFile::encodeName(m_file).constData(), mode_t(mode)) == 0);
        const QString warning = readableByOthersWarning(m_file);
        QCOMPARE(!warning.isEmpty(), warned);
        if (warned) {
            QVERIFY2(warning.contains(QStringLiteral("chmod 600 ") + m_file), qPrintable(warning));
            // Octal, padded to four digits: 0640, which is 416 in decimal, must appear as "0640".
            QVERIFY2(warning.contains(QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'))), qPrintable(warning));
        }
    }

    void fixOfAnAwkwardPathCanBeCopied()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("it's a store")));
        const QString file = m_dir->filePath(QStringLiteral("it's a store/Servers.mdb"));
        createStore(file);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        const QString warning = readableByOthersWarning(file);
        // A shell cannot escape a single quote within single quotes, so the quoting is closed, an
        // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
        const QString quoted = QStringLiteral("'") + m_dir->path() + QStringLiteral("/it'\\''s a store/Servers.mdb'");
        QVERIFY2(warning.endsWith(QStringLiteral("chmod 600 ") + quoted), qPrintable(warning));
    }

    void missingStoreIsNoWarning() { QCOMPARE(readableByOthersWarning(m_file), QString()); }

    // The warning is handed to the program once per file, whichever way its name is written; a
    // private store gives none.
    void warningIsGivenOncePerFile()
    {
        createStore(m_file);
        QCOMPARE(readableByOthersWarningOnce(m_file), QString());
        QVERIFY(::chmod(QFile::encodeName(m_file).constData(), 0644) == 0);
        QCOMPARE(readableByOthersWarningOnce(m_file), readableByOthersWarning(m_file));
        QCOMPARE(readableByOthersWarningOnce(m_dir->filePath(QStringLiteral("./Servers.mdb"))), QString());
        const QString other = m_dir->filePath(QStringLiteral("Other.mdb"));
        createStore(other);
        QVERIFY(::chmod(QFile::encodeName(other).constData(), 0640) == 0);
        QVERIFY(!readableByOthersWarningOnce(other).isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

QTEST_GUILESS_MAIN(TestStorePrivacy)
#include "tst_storeprivacy.moc"
