// ReadCapture's rules and how RunCommand fills a capture file.

#include "remote/CaptureFile.h"
#include "remote/ProcessRunner.h"
#include "remote/RemoteAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorrin::remote;

class CaptureFileTest : public QObject {
    Q_OBJECT

private slots:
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

private:
    QTemporaryDir m_dir;
};

void CaptureFileTest::init()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void CaptureFileTest::readCapture_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("file missing") << false << QByteArray() << false << QByteArray();
    QTest::newRow("empty file") << true << QByteArray() << false << QByteArray();
    QTest::newRow("CR LF only: empty answer") << true << QByteArray("\r\n") << true << QByteArray("");
    QTest::newRow("two LF lines kept whole") << true << QByteArray("93784\n0\n") << true << QByteArray("93784\n0\n");
    QTest::newRow("CRLF lines: first line only")
        << true << QByteArray("first\r\nsecond\r\n") << true << QByteArray("first");
    QTest::newRow("no line end") << true << QByteArray("12345") << true << QByteArray("12345");
    QTest::newRow("LF lines, then a CR") << true << QByteArray("a\nb\n\rc\n") << true << QByteArray("a\nb\n");
    QTest::newRow("lone CR ends the text") << true << QByteArray("a\rb") << true << QByteArray("a");
    QTest::newRow("every byte is a character")
        << true << QByteArray("caf\xe9\x00\xff\n", 7) << true << QByteArray("caf\xe9\x00\xff\n", 7);
}

void CaptureFileTest::readCapture()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(bool, answers);
    QFETCH(QByteArray, text);
    const QString file = captureFile(Probe::Status);
    if (exists) {
        QFile capture(file);
        QVERIFY(capture.open(QIODevice::WriteOnly));
        QCOMPARE(capture.write(content), content.size());
    }

    const std::optional<QByteArray> answer = ReadCapture(file);

    QCOMPARE(answer.has_value(), answers);
    if (answers)
        QCOMPARE(*answer, text);
    QVERIFY(!QFile::exists(file));
}

void CaptureFileTest::unreadableCaptureGivesNoAnswer()
{
    // A directory where the capture file should be: it can be neither read nor removed.
    QVERIFY(QDir().mkdir(captureFile(Probe::Raid)));
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::nullopt);
    QVERIFY(QDir().rmdir(captureFile(Probe::Raid)));
}

void CaptureFileTest::runCommandDeliversEachArgumentUnchanged()
{
    const QString marker = m_dir.path() + QStringLiteral("/marker");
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

    RunCommand(QStringLiteral("printf"), QStringList{QStringLiteral("[%s]")} + arguments, captureFile(Probe::Status));

    QByteArray expected;
    for (const QString& argument : arguments)
        expected += '[' + argument.toUtf8() + ']';
    QCOMPARE(ReadCapture(captureFile(Probe::Status)), std::optional<QByteArray>(expected));
    QVERIFY(!QFile::exists(marker));
    QVERIFY(!QFile::exists(m_dir.path() + QStringLiteral("/out")));
}

void CaptureFileTest::runCommandCapturesStandardOutputOnly()
{
    // Error output is dropped; standard input is empty, so a reader of it ends at once.
    RunCommand(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("printf 'out\\n'; printf 'err\\n' >&2; cat; printf 'end\\n'")},
               captureFile(Probe::Raid));
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::optional<QByteArray>("out\nend\n"));
}

void CaptureFileTest::runCommandReplacesAStaleCapture_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("program prints less than the stale file held")
        << "printf" << QStringList{QStringLiteral("new")} << true << QByteArray("new");
    QTest::newRow("program prints nothing") << "true" << QStringList() << false << QByteArray();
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
    if (program.endsWith(QStringLiteral("/not-executable"))) {
        QFile plain(program);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("#!/bin/sh\necho should not run\n");
    }
    const QString file = captureFile(Probe::Status);
    QFile stale(file);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale capture from an earlier run\n");
    stale.close();

    RunCommand(program, arguments, file);

    QVERIFY(QFile::exists(file));
    const std::optional<QByteArray> answer = ReadCapture(file);
    QCOMPARE(answer.has_value(), answers);
    if (answers)
        QCOMPARE(*answer, text);
}

void CaptureFileTest::captureThatCannotBeCreatedGivesNoAnswer()
{
    const QString file = QStringLiteral("no-such-directory/") + captureFile(Probe::Status);
    const QString marker = m_dir.path() + QStringLiteral("/started");
    const std::optional<CaptureError> error = RunCommand(QStringLiteral("touch"), {marker}, file).captureError;
    QCOMPARE(ReadCapture(file), std::nullopt);
    QVERIFY(!QFile::exists(marker));
    QVERIFY(error.has_value());
    QCOMPARE(error->file, m_dir.path() + QStringLiteral("/no-such-directory/~mirl.tmp"));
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
                          << "a FIFO";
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
    QVERIFY(::lstat(native.constData(), &before) == 0);

    const QString marker = m_dir.path() + QStringLiteral("/started");
    const std::optional<CaptureError> error =
        RunCommand(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("touch started; echo probe output")},
                   file)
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
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    if (planted == QLatin1String("link")) {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), precious);
    }
    if (planted == QLatin1String("dangling"))
        QVERIFY(!QFile::exists(target));
    if (planted == QLatin1String("foreign")) {
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), precious);
    }
    if (planted == QLatin1String("folder"))
        QVERIFY(QDir().rmdir(file));
    else
        QVERIFY(::unlink(native.constData()) == 0);
    QFile::remove(target);
}

void CaptureFileTest::newCaptureIsPrivateWhateverTheUmask()
{
    const mode_t saved = ::umask(0);
    // The program reports the mode of the capture it writes into.
    const std::optional<CaptureError> error =
        RunCommand(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a %U"), captureFile(Probe::Raid)},
                   captureFile(Probe::Raid))
            .captureError;
    ::umask(saved);
    QCOMPARE(error.has_value(), false);
    const QByteArray user = QFileInfo(m_dir.path()).owner().toUtf8();
    QCOMPARE(ReadCapture(captureFile(Probe::Raid)), std::optional<QByteArray>("600 " + user + "\n"));
}

void CaptureFileTest::onlyTheCreatedFileIsReadBack_data()
{
    QTest::addColumn<QString>("swap");  // what replaces the capture while the program runs

    QTest::newRow("another file of ours") << "echo planted > ~mirl.tmp";
    QTest::newRow("a link to a file of ours") << "echo planted > elsewhere; ln -s elsewhere ~mirl.tmp";
    QTest::newRow("a FIFO") << "mkfifo ~mirl.tmp";
}

// The capture is swapped for something else while its program runs: what is there afterwards is
// not the file that was made, so it is not read (nor waited for) and not removed.
void CaptureFileTest::onlyTheCreatedFileIsReadBack()
{
    QFETCH(QString, swap);
    const QString file = captureFile(Probe::Status);
    const std::optional<CaptureError> error =
        RunCommand(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("rm ~mirl.tmp; %1; echo real").arg(swap)}, file)
            .captureError;
    QVERIFY(!error.has_value());

    QCOMPARE(ReadCapture(file), std::nullopt);
    QFileInfo left(file);
    QVERIFY(left.exists() || left.isSymLink());
    QVERIFY(::unlink(QFile::encodeName(file).constData()) == 0);
    QFile::remove(QStringLiteral("elsewhere"));
}

QTEST_GUILESS_MAIN(CaptureFileTest)
#include "tst_capturefile.moc"
