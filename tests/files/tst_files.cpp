// The toolkit the file-keeping layers share: the kind of a file in words, the whole-file write
// that never writes through what is at the path, and the statement's binding of empty values.
#include "files/FileKind.h"
#include "files/Statement.h"
#include "files/SystemError.h"
#include "files/WholeFile.h"
#include "support/FileContents.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorrin;

using testsupport::fileBytes;
using testsupport::fileMode;

// Tries the helpers on real objects: each table test makes a fresh temporary folder, puts one kind
// of object at a path, calls the helper and compares its words or the bytes on disk. The first
// column of each _data table is a keyword that the test's if chain turns into that object, so a
// new row needs a matching branch. The other two tests stand alone, one on error numbers and one
// on an in-memory SQLite database.
class FilesTest : public QObject {
    Q_OBJECT

private slots:
    void kindsInWords_data();
    void kindsInWords();
    void wholeFileWrite_data();
    void wholeFileWrite();
    void systemErrorText();
    void emptyValuesBindAsAsked();
};

void FilesTest::kindsInWords_data()
{
    // A word that no branch of kindsInWords names ends in its last else, the device case, so a
    // misspelt row would test /dev/null.
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "file"
                                  << "a regular file";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("named pipe") << "fifo"
                                << "a named pipe";
    QTest::newRow("symbolic link") << "link"
                                   << "a symbolic link";
    QTest::newRow("socket") << "socket"
                            << "a socket";
    QTest::newRow("device") << "device"
                            << "a device";
}

void FilesTest::kindsInWords()
{
    QFETCH(QString, make);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("thing"));
    const QByteArray native = QFile::encodeName(path);
    if (make == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (make == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (make == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (make == QLatin1String("link")) {
        // The target is never made. The link alone is enough because its own mode is read below.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), path));
    } else if (make == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so that the zeroed array keeps a zero byte after the copied path.
        QVERIFY(std::size_t(native.size()) < sizeof(address.sun_path));
        std::copy(native.begin(), native.end(), address.sun_path);
        // Binding is what creates the socket's entry in the folder. The entry outlives the
        // descriptor, so it is still there for lstat after the close.
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    } else {
        // Making a device node takes privileges, so an existing one is used.
        path = QStringLiteral("/dev/null");
    }
    struct stat info { };
    // lstat reports on the link itself; stat would follow it to the missing target and fail.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(files::fileKind(info.st_mode), kind);
    // The same words as fileKind, except that a regular file gives an empty text, which callers
    // can take as no objection.
    QCOMPARE(files::irregularKind(info.st_mode), make == QLatin1String("file") ? QString() : kind);
}

void FilesTest::wholeFileWrite_data()
{
    QTest::addColumn<QString>("before");   // what stands at the path
    QTest::addColumn<QString>("refusal");  // empty: written
    QTest::newRow("nothing: a new file") << "nothing" << QString();
    QTest::newRow("a file of 0640: replaced, its mode kept") << "file" << QString();
    QTest::newRow("a link to a file: not written through") << "link"
                                                           << "it is a symbolic link, not a regular file";
    QTest::newRow("a dangling link") << "dangling"
                                     << "it is a symbolic link, not a regular file";
    QTest::newRow("a named pipe: not opened") << "fifo"
                                              << "it is a named pipe, not a regular file";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a regular file";
    QTest::newRow("in a folder that is not there") << "no folder"
                                                   << "No such file or directory";
}

void FilesTest::wholeFileWrite()
{
    QFETCH(QString, before);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    // Serves as the link's target and as the source of the replaced file, and must keep its bytes
    // in every row.
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QString path = dir.filePath(QStringLiteral("out"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("untouched\n");
    }
    if (before == QLatin1String("file")) {
        QVERIFY(QFile::copy(victim, path));
        // Under the common umask 022 a new file gets 0644, so a replacement that did not carry the
        // old mode over would show.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    } else if (before == QLatin1String("link")) {
        QVERIFY(QFile::link(victim, path));
    } else if (before == QLatin1String("dangling")) {
        // Writing through this link would create "new", which is looked for after the refusal.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("new")), path));
    } else if (before == QLatin1String("fifo")) {
        // Nobody reads from this pipe, so a plain open for writing would block and hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (before == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (before == QLatin1String("no folder")) {
        path = dir.filePath(QStringLiteral("missing/out"));
    }

    // An empty optional means the file was written; otherwise it holds the reason for the refusal.
    const std::optional<QString> problem = files::writeWholeFile(path, "the whole text\n");
    if (refusal.isEmpty()) {
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QCOMPARE(fileBytes(path), QByteArray("the whole text\n"));
        if (before == QLatin1String("file"))
            QCOMPARE(fileMode(path), 0640u);
    } else {
        QVERIFY(problem);
        // Only a part of the message is compared, so it may say more around the reason.
        QVERIFY2(problem->contains(refusal), qPrintable(*problem));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new"))));
    }
    QCOMPARE(fileBytes(victim), QByteArray("untouched\n"));
    // No temporary file is left beside it.
    QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Hidden and System are in the filter because Qt otherwise leaves out dot files, broken links
    // and pipes, and a leftover could go unseen.
    left.removeAll(QStringLiteral("victim"));
    left.removeAll(QStringLiteral("out"));
    QCOMPARE(left, QStringList());
}

void FilesTest::systemErrorText()
{
    QCOMPARE(files::systemErrorText(ENOENT), QStringLiteral("No such file or directory"));
    // Set directly before the call, as the form without an argument reads errno and other calls in
    // between could change it.
    errno = EACCES;
    QCOMPARE(files::systemErrorText(), QStringLiteral("Permission denied"));
}

// An empty text is bound as an empty text, or as NULL when the caller says so.
void FilesTest::emptyValuesBindAsAsked()
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    {
        // typeof reports the storage class SQLite received, which tells an empty text from NULL.
        // The block ends the statement's life before sqlite3_close, which refuses while statements
        // are unfinalized.
        files::Statement kinds(db, "SELECT typeof(?1), typeof(?2), typeof(?3), typeof(?4), ?5, length(?6)");
        QVERIFY(kinds.prepared());
        kinds.bind(1, QString());
        kinds.bindOrNull(2, QString());
        kinds.bindRawTextOrNull(3, QByteArray());
        // The length is given because the data starts with a zero byte; measured as a C string it
        // would be empty.
        kinds.bindBlobOrNull(4, QByteArray("\0\1", 2));
        kinds.bind(5, QStringLiteral("Grüße"));
        // These bytes are not valid UTF-8. No continuation byte follows either 0xe9, so SQLite
        // counts three characters.
        kinds.bindRawTextOrNull(6, QByteArray("\xe9t\xe9"));
        // Parameters are numbered from 1 but result columns from 0, so ?1 is read back as column
        // 0.
        QCOMPARE(kinds.step(), SQLITE_ROW);
        QCOMPARE(kinds.text(0), QStringLiteral("text"));
        QCOMPARE(kinds.text(1), QStringLiteral("null"));
        QCOMPARE(kinds.text(2), QStringLiteral("null"));
        QCOMPARE(kinds.text(3), QStringLiteral("blob"));
        QCOMPARE(kinds.text(4), QStringLiteral("Grüße"));
        QCOMPARE(kinds.number(5), 3);
    }
    {
        files::Statement broken(db, "SELECT FROM nothing");
        QVERIFY(!broken.prepared());
        // The failed prepare is reported through the object, with SQLite's own code for the syntax
        // error.
        QCOMPARE(broken.prepareResult(), SQLITE_ERROR);
    }
    sqlite3_close(db);
}

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
