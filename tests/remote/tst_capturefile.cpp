// ReadCapture's rules and how RunCommand fills a capture file.

#include "remote/CaptureFile.h"
#include "remote/ProcessRunner.h"
#include "remote/RemoteAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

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
    RunCommand(QStringLiteral("touch"), {marker}, file);
    QCOMPARE(ReadCapture(file), std::nullopt);
    QVERIFY(!QFile::exists(marker));
}

QTEST_GUILESS_MAIN(CaptureFileTest)
#include "tst_capturefile.moc"
