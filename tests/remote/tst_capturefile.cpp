// ReadCapture's rules and how RunCommand fills a capture file.

#include "remote/CaptureCap.h"
#include "remote/CaptureFile.h"
#include "remote/ProcessRunner.h"
#include "remote/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorrin::remote;

// Runs RunCommand and ReadCapture against real programs, files, links and pipes in a temporary
// folder. Most tests pass a path from captureFile to RunCommand and then give the same path to
// ReadCapture, which yields bytes or nullopt and removes a file it accepts as a capture. Those
// paths are relative, so init() has to make m_dir the working directory first. The folder and
// m_session are shared by all rows, so a test that leaves behind something ReadCapture does not
// remove has to delete it before the next row runs.
class CaptureFileTest : public QObject {
    Q_OBJECT

    quorrin::remote::Session m_session;  // this test's own

private slots:
    // Qt Test calls this before each data row, and a failed check here keeps that row's test body
    // from running.
    void init();

    void readCapture_data();
    void readCapture();
    void unreadableCaptureGivesNoAnswer();

    void runCommandDeliversEachArgumentUnchanged();
    void runCommandCapturesStandardOutputOnly();
    void runCommandReplacesAStaleCapture_data();
    void runCommandReplacesAStaleCapture();
    void captureThatCannotBeCreatedGivesNoAnswer();
    void plantedFileIsNeitherFollowedNorRemoved_data();
    void plantedFileIsNeitherFollowedNorRemoved();
    void newCaptureIsPrivateWhateverTheUmask();
    void onlyTheCreatedFileIsReadBack_data();
    void onlyTheCreatedFileIsReadBack();
    void anAnswerPastTheCapEndsItsClient_data();
    void anAnswerPastTheCapEndsItsClient();
    void aFullFilesystemIsFoundBeforeAnythingStarts();

private:
    // Created with the test object and deleted with it, not per row, so leftovers of one row are
    // visible to the next.
    QTemporaryDir m_dir;
};

void CaptureFileTest::init()
{
    QVERIFY(m_dir.isValid());
    // Shell scripts below name the capture and their marker files without a folder, so they rely
    // on this directory as well.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

// When exists is false no file is written and content is ignored; text is compared only when
// answers is true.
void CaptureFileTest::readCapture_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("file missing") << false << QByteArray() << false << QByteArray();
    QTest::newRow("empty file") << true << QByteArray() << false << QByteArray();
    // The carriage return at index 0 cuts the text to nothing, yet the file held bytes, so the
    // result is an empty array and not nullopt.
    QTest::newRow("CR LF only: empty answer") << true << QByteArray("\r\n") << true << QByteArray("");
    // A line feed does not end the text; only a carriage return does. That is why both lines come
    // back here, while the CRLF row below stops after "first".
    QTest::newRow("two LF lines kept whole") << true << QByteArray("93784\n0\n") << true << QByteArray("93784\n0\n");
    QTest::newRow("CRLF lines: first line only")
        << true << QByteArray("first\r\nsecond\r\n") << true << QByteArray("first");
    QTest::newRow("no line end") << true << QByteArray("12345") << true << QByteArray("12345");
    // The carriage return sits at index 4, so the four bytes before it are the answer, line feeds
    // included.
    QTest::newRow("LF lines, then a CR") << true << QByteArray("a\nb\n\rc\n") << true << QByteArray("a\nb\n");
    QTest::newRow("lone CR ends the text") << true << QByteArray("a\rb") << true << QByteArray("a");
    // The length 7 is given explicitly because the literal holds a zero byte, at which the plain
    // constructor would stop after four characters.
    QTest::newRow("every byte is a character")
        << true << QByteArray("caf\xe9\x00\xff\n", 7) << true << QByteArray("caf\xe9\x00\xff\n", 7);
    const QByteArray cap(kCaptureCap, 'x');
    QTest::newRow("exactly the cap") << true << cap << true << cap;
    // The excess is dropped, not reported, and the test still expects the whole file to be
    // removed.
    QTest::newRow("longer than the cap: the cap is read")
        << true << QByteArray(3 * kCaptureCap + 5, 'x') << true << cap;
    // Here the carriage return has index kCaptureCap, one past the last byte read. In the next row
    // it has index kCaptureCap - 1, the last byte read, and shortens the answer by one. The two
    // rows together pin the boundary exactly.
    QTest::newRow("a carriage return past the cap is not reached") << true << cap + QByteArray("\rrest") << true << cap;
    QTest::newRow("a carriage return just inside the cap")
        << true << cap.first(kCaptureCap - 1) + QByteArray("\rrest") << true << cap.first(kCaptureCap - 1);
}

void CaptureFileTest::readCapture()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(bool, answers);
    QFETCH(QByteArray, text);
    const QString file = captureFile(Probe::Status);
    // The QFile lives only inside this block: its destructor flushes and closes the file, so
    // ReadCapture below sees the full content.
    if (exists) {
        QFile capture(file);
        QVERIFY(capture.open(QIODevice::WriteOnly));
        QCOMPARE(capture.write(content), content.size());
    }

    const std::optional<QByteArray> answer = ReadCapture(file);

    // QCOMPARE returns from the test on a mismatch, so the dereference below is not reached with
    // an empty optional.
    QCOMPARE(answer.has_value(), answers);
    if (answers)
        QCOMPARE(*answer, text);
    // Holds for rows with and without an answer: an empty capture is removed as well.
    QVERIFY(!QFile::exists(file));
}

void CaptureFileTest::unreadableCaptureGivesNoAnswer()
{
    // A directory where the capture file should be: it can be neither read nor removed.
    QVERIFY(QDir().mkdir(captureFile(Probe::Raid)));
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::nullopt);
    // rmdir succeeding shows the directory survived the read, and it frees the name for later
    // tests that capture under Probe::Raid.
    QVERIFY(QDir().rmdir(captureFile(Probe::Raid)));
}

// printf reuses its format until the arguments run out, so "[%s]" puts brackets around each one.
// Output then shows the boundaries: one argument "two words" prints [two words], whereas a split
// would print [two][words].
void CaptureFileTest::runCommandDeliversEachArgumentUnchanged()
{
    const QString marker = m_dir.path() + QStringLiteral("/marker");
    // If a shell interpreted these, the touch entries would create the marker and ">out" would
    // create a file named out. The empty string must survive as [], and "-P" must not be dropped
    // or taken as an option.
    const QStringList arguments{QStringLiteral("two words"),
                                QStringLiteral("\"quoted\""),
                                QStringLiteral("a&b"),
                                QStringLiteral("c|d"),
                                QStringLiteral("50%PATH%"),
                                QStringLiteral("^caret"),
                                QStringLiteral("<in"),
                                QStringLiteral(">out"),
                                QStringLiteral("$(touch ") + marker + QLatin1Char(')'),
                                QStringLiteral("`touch ") + marker + QLatin1Char('`'),
                                QStringLiteral(";touch ") + marker,
                                QString(),
                                QStringLiteral("-P")};

    // The format goes first, so printf treats what follows, "-P" included, as data.
    RunCommand(m_session, QStringLiteral("printf"), QStringList{QStringLiteral("[%s]")} + arguments,
               captureFile(Probe::Status));

    QByteArray expected;
    for (const QString& argument : arguments)
        expected += '[' + argument.toUtf8() + ']';
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::optional<QByteArray>(expected));
    // The output could match even if a substitution had also run, so the side effects are checked
    // separately.
    QVERIFY(!QFile::exists(marker));
    QVERIFY(!QFile::exists(m_dir.path() + QStringLiteral("/out")));
}

void CaptureFileTest::runCommandCapturesStandardOutputOnly()
{
    // Error output is dropped; standard input is empty, so a reader of it ends at once.
    RunCommand(m_session, QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("printf 'out\\n'; printf 'err\\n' >&2; cat; printf 'end\\n'")},
               captureFile(Probe::Raid));
    // The missing "err" shows error output was dropped, and "end" directly after "out" shows cat
    // met end of input without adding anything.
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::optional<QByteArray>("out\nend\n"));
}

void CaptureFileTest::runCommandReplacesAStaleCapture_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("text");

    // Three bytes replace a longer file. Without truncation the answer would read "newle capture
    // from an earlier run".
    QTest::newRow("program prints less than the stale file held")
        << "printf" << QStringList{QStringLiteral("new")} << true << QByteArray("new");
    QTest::newRow("program prints nothing") << "true" << QStringList() << false << QByteArray();
    // A program that cannot start gives the same result as one that prints nothing: an empty
    // capture and thus no answer.
    QTest::newRow("program missing") << "/nonexistent/quorrin-plink" << QStringList() << false << QByteArray();
    QTest::newRow("program not executable")
        << m_dir.path() + QStringLiteral("/not-executable") << QStringList() << false << QByteArray();
}

void CaptureFileTest::runCommandReplacesAStaleCapture()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, answers);
    QFETCH(QByteArray, text);
    // QFile creates the script without execute permission, so starting it has to fail; the echo
    // would reveal itself in the capture if it ran.
    if (program.endsWith(QStringLiteral("/not-executable"))) {
        QFile plain(program);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("#!/bin/sh\necho should not run\n");
    }
    const QString file = captureFile(Probe::Status);
    QFile stale(file);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale capture from an earlier run\n");
    // Closing flushes the stale text to disk before RunCommand; left buffered, it could be written
    // over the new capture later.
    stale.close();

    RunCommand(m_session, program, arguments, file);

    // The capture is expected even for the rows whose program never starts, which shows that the
    // file is made independently of the start.
    QVERIFY(QFile::exists(file));
    const std::optional<QByteArray> answer = ReadCapture(file);
    QCOMPARE(answer.has_value(), answers);
    if (answers)
        QCOMPARE(*answer, text);
}

void CaptureFileTest::captureThatCannotBeCreatedGivesNoAnswer()
{
    const QString file = QStringLiteral("no-such-directory/") + captureFile(Probe::Status);
    // touch would create this file, so its absence proves that the failed capture kept the program
    // from starting.
    const QString marker = m_dir.path() + QStringLiteral("/started");
    const std::optional<CaptureError> error =
        RunCommand(m_session, QStringLiteral("touch"), {marker}, file).captureError;
    QCOMPARE(ReadCapture(file), std::nullopt);
    QVERIFY(!QFile::exists(marker));
    QVERIFY(error.has_value());
    // A relative path was passed in, but the error carries the absolute one.
    QCOMPARE(error->file, m_dir.path() + QStringLiteral("/no-such-directory/~mirl.tmp"));
    // The trailing space matters: the folder must be named by itself, and its appearance as the
    // front part of the file's path would not match.
    QVERIFY2(error->message().contains(m_dir.path() + QStringLiteral("/no-such-directory ")),
             qPrintable(error->message()));
}

void CaptureFileTest::plantedFileIsNeitherFollowedNorRemoved_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("said");  // what the error says the file is

    QTest::newRow("link to another file") << "link"
                                          << "a symbolic link";
    QTest::newRow("link to nowhere") << "dangling"
                                     << "a symbolic link";
    QTest::newRow("FIFO") << "fifo"
                          << "a named pipe";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("another user's file") << "foreign"
                                         << "belongs to another user";
}

// Someone who can write to the store's folder planted something under the capture's name before
// the probe: it is not followed, not written, not waited for, not removed, and nothing starts.
void CaptureFileTest::plantedFileIsNeitherFollowedNorRemoved()
{
    QFETCH(QString, planted);
    QFETCH(QString, said);
    if (planted == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const QString file = captureFile(Probe::Status);
    const QByteArray native = QFile::encodeName(file);
    const QString target = m_dir.path() + QStringLiteral("/precious");
    const QByteArray precious("what the link's owner keeps\n");
    // For "link" the content goes into the file pointed at, for "foreign" into the capture's own
    // name. The other kinds are created without content, and "dangling" needs its target to be
    // absent.
    if (planted == QLatin1String("link") || planted == QLatin1String("foreign")) {
        QFile keep(planted == QLatin1String("link") ? target : file);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write(precious);
        keep.close();
    }
    if (planted == QLatin1String("link") || planted == QLatin1String("dangling"))
        QVERIFY(QFile::link(target, file));
    else if (planted == QLatin1String("fifo"))
        QVERIFY(::mkfifo(native.constData(), 0666) == 0);
    else if (planted == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(file));
    else if (planted == QLatin1String("foreign"))
        QVERIFY(::chown(native.constData(), 54321, 54321) == 0);  // a user made up for the test
    struct stat before { };
    // lstat describes the entry itself. stat would follow a link, and would fail for the one that
    // leads nowhere.
    QVERIFY(::lstat(native.constData(), &before) == 0);

    const QString marker = m_dir.path() + QStringLiteral("/started");
    const std::optional<CaptureError> error =
        RunCommand(m_session, QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("touch started; echo probe output")}, file)
            .captureError;

    QVERIFY(error.has_value());
    QCOMPARE(error->file, m_dir.path() + QStringLiteral("/~mirl.tmp"));
    QVERIFY2(error->reason.contains(said), qPrintable(error->reason));
    QVERIFY2(error->message().contains(error->file), qPrintable(error->message()));
    QVERIFY2(error->message().contains(QStringLiteral("folder ") + m_dir.path() + QLatin1Char(' ')),
             qPrintable(error->message()));
    QVERIFY(!QFile::exists(marker));
    // Reading it neither waits nor takes it for an answer, and it stays as it was.
    QCOMPARE(ReadCapture(file), std::nullopt);
    struct stat after { };
    QVERIFY(::lstat(native.constData(), &after) == 0);
    // An unchanged inode and mode rule out that the entry was replaced or had its permissions
    // altered.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    if (planted == QLatin1String("link")) {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), precious);
    }
    // Opening the link with permission to create would have made the target appear.
    if (planted == QLatin1String("dangling"))
        QVERIFY(!QFile::exists(target));
    if (planted == QLatin1String("foreign")) {
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), precious);
    }
    // A directory needs rmdir; unlink takes the other kinds and, for a link, removes the link but
    // not its target. The name must be free because the next row plants its own entry there.
    if (planted == QLatin1String("folder"))
        QVERIFY(QDir().rmdir(file));
    else
        QVERIFY(::unlink(native.constData()) == 0);
    // The "link" row leaves this file, and the "dangling" row after it requires that it not exist.
    // Other rows have no target, so the result is ignored.
    QFile::remove(target);
}

void CaptureFileTest::newCaptureIsPrivateWhateverTheUmask()
{
    // With a mask of 0 nothing is stripped from the requested mode, so 600 can only come from
    // RunCommand. The mask is process-wide and is restored before any check, since a failing check
    // would return early and leave it at 0.
    const mode_t saved = ::umask(0);
    // The program reports the mode of the capture it writes into.
    const std::optional<CaptureError> error =
        RunCommand(m_session, QStringLiteral("stat"),
                   {QStringLiteral("-c"), QStringLiteral("%a %U"), captureFile(Probe::Raid)}, captureFile(Probe::Raid))
            .captureError;
    ::umask(saved);
    QCOMPARE(error.has_value(), false);
    // This process created m_dir, so the folder's owner is the user the capture should belong to.
    const QByteArray user = QFileInfo(m_dir.path()).owner().toUtf8();
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::optional<QByteArray>("600 " + user + "\n"));
}

void CaptureFileTest::onlyTheCreatedFileIsReadBack_data()
{
    QTest::addColumn<QString>("swap");  // what replaces the capture while the program runs

    QTest::newRow("another file of ours") << "echo planted > ~mirl.tmp";
    QTest::newRow("a link to a file of ours") << "echo planted > elsewhere; ln -s elsewhere ~mirl.tmp";
    // Opening a FIFO for reading normally blocks until a writer appears, so a careless read would
    // hang here.
    QTest::newRow("a FIFO") << "mkfifo ~mirl.tmp";
}

// The capture is swapped for something else while its program runs: what is there afterwards is
// not the file that was made, so it is not read (nor waited for) and not removed.
void CaptureFileTest::onlyTheCreatedFileIsReadBack()
{
    QFETCH(QString, swap);
    const QString file = captureFile(Probe::Status);
    // The script deletes the capture's name, puts the swap in its place and then prints "real".
    // That output goes to the standard output opened earlier, not to whatever now bears the name.
    const std::optional<CaptureError> error =
        RunCommand(m_session, QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("rm ~mirl.tmp; %1; echo real").arg(swap)}, file)
            .captureError;
    // The capture was created properly, so the later swap is not reported as a capture error; it
    // shows only when reading.
    QVERIFY(!error.has_value());

    QCOMPARE(ReadCapture(file), std::nullopt);
    QFileInfo left(file);
    // exists() follows links, so isSymLink() is added to count a link whose target is gone.
    QVERIFY(left.exists() || left.isSymLink());
    QVERIFY(::unlink(QFile::encodeName(file).constData()) == 0);
    QFile::remove(QStringLiteral("elsewhere"));
}

void CaptureFileTest::anAnswerPastTheCapEndsItsClient_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<qint64>("read");  // bytes ReadCapture gives

    QTest::newRow("exactly the cap, then its end")
        << QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(kCaptureCap) << false << qint64(kCaptureCap);
    // The file may reach kCaptureCap + 1 bytes: that extra byte is what tells an answer past the
    // cap from one that exactly fills it.
    QTest::newRow("one byte over, then its end")
        << QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(kCaptureCap + 1) << true << qint64(kCaptureCap);
    // yes never stops by itself, so this row finishes only if RunCommand ends the program.
    QTest::newRow("without end") << QStringLiteral("yes answer") << true << qint64(kCaptureCap);
    // The shell records the process id of its background sleep, which lets the test check that a
    // descendant is ended too.
    QTest::newRow("past the cap, then waiting with a child")
        << QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x; sleep 300 & echo $! > child.pid; wait") << true
        << qint64(kCaptureCap);
}

// A client whose answer passes the cap is ended with its descendants, its capture never grows
// more than one byte past the cap, and the cap's worth of it is read back.
void CaptureFileTest::anAnswerPastTheCapEndsItsClient()
{
    QFETCH(QString, script);
    QFETCH(bool, tooLong);
    QFETCH(qint64, read);
    // A leftover id from an earlier row would otherwise be taken for this row's child.
    QFile::remove(QStringLiteral("child.pid"));
    const QString file = captureFile(Probe::Status);
    const CommandEnd end = RunCommand(m_session, QStringLiteral("sh"), {QStringLiteral("-c"), script}, file);
    QVERIFY(end.started);
    QCOMPARE(end.endedBy == CommandEnd::EndedBy::AnswerTooLong, tooLong);
    QVERIFY(end.wroteOutput);
    // Must come before ReadCapture, which removes the file whose size is measured.
    QVERIFY2(QFileInfo(file).size() <= kCaptureCap + 1, qPrintable(QString::number(QFileInfo(file).size())));
    const std::optional<QByteArray> answer = ReadCapture(file);
    QVERIFY(answer.has_value());
    QCOMPARE(answer->size(), read);
    QVERIFY(!QFile::exists(file));
    QFile child(QStringLiteral("child.pid"));
    // The file is optional: most rows start no background child, and the shell may be ended before
    // it gets to write the id.
    if (child.open(QIODevice::ReadOnly)) {
        const pid_t pid = pid_t(child.readAll().trimmed().toLongLong());
        // Unparsable text converts to 0, and kill with 0 would address the test's own process
        // group instead of a child.
        QVERIFY(pid > 0);
        // Signal 0 delivers nothing and only asks whether the process exists. The check is retried
        // because an ended child can linger until it is reaped; sleep lasts 300 seconds, far
        // beyond the retry period, so it cannot have finished by itself.
        QTRY_VERIFY(::kill(pid, 0) != 0);
    }
}

// The working directory lies on a full filesystem (a small tmpfs in a private mount namespace):
// the capture file is not made, nothing is started, and the error names the folder.
void CaptureFileTest::aFullFilesystemIsFoundBeforeAnythingStarts()
{
    // The test runs in two processes. The outer one sets this variable and starts the same
    // executable in a new mount namespace; the inner one finds it set, takes this branch and
    // returns before it could nest again.
    const QByteArray fullFolder = qgetenv("QUORRIN_FULL_FOLDER");
    if (!fullFolder.isEmpty()) {
        // Inside the namespace.
        const QString folder = QFile::decodeName(fullFolder);
        QVERIFY(QDir::setCurrent(folder));
        const QString marker = QFile::decodeName(qgetenv("QUORRIN_MARKER"));
        const CommandEnd end = RunCommand(m_session, QStringLiteral("touch"), {marker}, captureFile(Probe::Status));
        QVERIFY(end.captureError.has_value());
        QVERIFY2(end.captureError->reason.contains(QStringLiteral("no room")), qPrintable(end.captureError->reason));
        QVERIFY2(end.captureError->message().contains(QStringLiteral("folder ") + folder + QLatin1Char(' ')),
                 qPrintable(end.captureError->message()));
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!QFile::exists(captureFile(Probe::Status)));
        return;
    }
    if (::geteuid() != 0)
        QSKIP("a private mount namespace with a full filesystem needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("a private mount namespace needs unshare (util-linux), which is not on PATH");

    const QString folder = m_dir.path() + QStringLiteral("/full");
    QVERIFY(QDir().mkpath(folder));
    // The marker lies outside the full folder, so touch would have room to create it and its
    // absence really means touch was not started.
    const QString marker = m_dir.path() + QStringLiteral("/started");
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORRIN_FULL_FOLDER"), folder);
    environment.insert(QStringLiteral("QUORRIN_MARKER"), marker);
    inner.setProcessEnvironment(environment);
    // Merging the channels puts mount's error text into the skip or failure message.
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // Private propagation keeps the mount from showing outside the namespace. In the script $1 is
    // the folder and $2 this executable; the "sh" before them fills $0. Writing 1M into a 256k
    // tmpfs fills it, and head's complaint is discarded. exec replaces the shell, so the exit code
    // is the inner test's own, and the argument limits it to this one function.
    inner.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 97\n"
                                "head -c 1M /dev/zero > \"$1/filler\" 2>/dev/null\n"
                                "exec \"$2\" aFullFilesystemIsFoundBeforeAnythingStarts"),
                 QStringLiteral("sh"), folder, QCoreApplication::applicationFilePath()});
    QVERIFY(inner.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(inner.readAll());
    // The script exits with 97 only when mount fails, which sets an unsuitable machine apart from
    // a failed test.
    if (inner.exitCode() == 97)
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + output));
    QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, qPrintable(output));
    // Exit code 0 is not enough, because a skipped test also yields it; the PASS line shows the
    // inner checks ran to their end.
    QVERIFY2(output.contains(QStringLiteral("PASS   : CaptureFileTest::aFullFilesystemIsFoundBeforeAnythingStarts()")),
             qPrintable(output));
    QVERIFY(!QFile::exists(marker));
}

// Provides a QCoreApplication without needing a display; applicationFilePath() above depends on
// it.
QTEST_GUILESS_MAIN(CaptureFileTest)
#include "tst_capturefile.moc"
