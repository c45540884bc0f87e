// The settings file: generated on first start with the exact forms and mode 0600, read back
// unchanged, and a file with a missing or malformed cipher value refused and left as it is.
#include "app/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorrin;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned fileMode(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Cipher values of the proper form, made up here.
const QByteArray kKey = QByteArray("k3y").repeated(25) + "zz";
const QByteArray kPrefix = "prefixa";
const QByteArray kSuffix = "suffixabc";

QByteArray iniFile(const QByteArray& keyLine, const QByteArray& prefixLine, const QByteArray& suffixLine,
                   const QByteArray& extra = QByteArray())
{
    QByteArray text = "[General]\n";
    for (const QByteArray& line : {keyLine, prefixLine, suffixLine, extra}) {
        if (!line.isEmpty())
            text += line + "\n";
    }
    return text;
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void firstStartGeneratesSettings();
    void existingFileIsRead_data();
    void existingFileIsRead();
    void malformedFileIsRefused_data();
    void malformedFileIsRefused();
    void fileOthersMayHaveChangedIsRefused_data();
    void fileOthersMayHaveChangedIsRefused();

private:
    // Writes the file as another program would. Each file gets a modification time of its own,
    // so that a reader never takes it for a file of the same size that it read before.
    void writeFile(const QByteArray& content);

    QTemporaryDir m_dir;
    QString m_path;
    int m_generation = 0;
};

void SettingsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A folder that does not exist yet: the first start creates it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    m_path = m_dir.filePath(QStringLiteral("config/Quorrin/RemoteServerMonitor.ini"));
    QCOMPARE(app::settingsFilePath(), m_path);
    QVERIFY(!QFile::exists(m_path));
}

void SettingsTest::cleanup()
{
    QFile::remove(m_path);
}

void SettingsTest::writeFile(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    // The user's own private file, whatever the umask of the run.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100000 + ++m_generation),
                             QFileDevice::FileModificationTime));
    file.close();
}

void SettingsTest::firstStartGeneratesSettings()
{
    const app::Settings first = app::loadOrCreateSettings();

    QVERIFY(QFile::exists(m_path));
    QCOMPARE(fileMode(m_path), 0600u);
    QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9]{77}$"))
                .match(QString::fromLatin1(first.cipher.cipherKey))
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{7}$"))
                .match(QString::fromLatin1(first.cipher.passwordPrefix))
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{9}$"))
                .match(QString::fromLatin1(first.cipher.passwordSuffix))
                .hasMatch());
    QCOMPARE(first.programs.plinkProgram, QStringLiteral("plink"));
    QCOMPARE(first.programs.puttyProgram, QStringLiteral("putty"));
    QCOMPARE(first.programs.consoleTerminal, QString());

    // The values are in the file itself.
    {
        QSettings file(m_path, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("CipherKey")).toString().toLatin1(), first.cipher.cipherKey);
        QCOMPARE(file.value(QStringLiteral("PasswordPrefix")).toString().toLatin1(), first.cipher.passwordPrefix);
        QCOMPARE(file.value(QStringLiteral("PasswordSuffix")).toString().toLatin1(), first.cipher.passwordSuffix);
    }

    // The next start reads the same values and leaves the file as it was.
    const QByteArray bytes = readAll(m_path);
    const QDateTime modified = QFileInfo(m_path).lastModified();
    const app::Settings next = app::loadOrCreateSettings();
    QCOMPARE(next.cipher.cipherKey, first.cipher.cipherKey);
    QCOMPARE(next.cipher.passwordPrefix, first.cipher.passwordPrefix);
    QCOMPARE(next.cipher.passwordSuffix, first.cipher.passwordSuffix);
    QCOMPARE(readAll(m_path), bytes);
    QCOMPARE(QFileInfo(m_path).lastModified(), modified);
    QCOMPARE(fileMode(m_path), 0600u);

    // Another installation gets values of its own.
    QVERIFY(QFile::remove(m_path));
    const app::Settings other = app::loadOrCreateSettings();
    QVERIFY(other.cipher.cipherKey != first.cipher.cipherKey);
    QVERIFY(other.cipher.passwordPrefix != first.cipher.passwordPrefix);
    QVERIFY(other.cipher.passwordSuffix != first.cipher.passwordSuffix);
}

void SettingsTest::existingFileIsRead_data()
{
    QTest::addColumn<QByteArray>("programLines");
    QTest::addColumn<QString>("plink");
    QTest::addColumn<QString>("putty");
    QTest::addColumn<QString>("terminal");

    QTest::newRow("program names absent") << QByteArray() << "plink"
                                          << "putty"
                                          << "";
    QTest::newRow("program names given") << QByteArray(
        "PlinkProgram=/opt/putty/bin/plink\nPuttyProgram=/opt/putty/bin/putty\n"
        "ConsoleTerminal=konsole") << "/opt/putty/bin/plink"
                                         << "/opt/putty/bin/putty"
                                         << "konsole";
}

void SettingsTest::existingFileIsRead()
{
    QFETCH(QByteArray, programLines);
    QFETCH(QString, plink);
    QFETCH(QString, putty);
    QFETCH(QString, terminal);

    const QByteArray content = iniFile("CipherKey=" + kKey, "PasswordPrefix=" + kPrefix, "PasswordSuffix=" + kSuffix,
                                       programLines);
    writeFile(content);
    const app::Settings settings = app::loadOrCreateSettings();
    QCOMPARE(settings.cipher.cipherKey, kKey);
    QCOMPARE(settings.cipher.passwordPrefix, kPrefix);
    QCOMPARE(settings.cipher.passwordSuffix, kSuffix);
    QCOMPARE(settings.programs.plinkProgram, plink);
    QCOMPARE(settings.programs.puttyProgram, putty);
    QCOMPARE(settings.programs.consoleTerminal, terminal);
    QCOMPARE(readAll(m_path), content);
}

void SettingsTest::malformedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("badValue");  // must not be repeated in the message

    const QByteArray key = "CipherKey=" + kKey;
    const QByteArray prefix = "PasswordPrefix=" + kPrefix;
    const QByteArray suffix = "PasswordSuffix=" + kSuffix;
    const QByteArray wrongKey = kKey.left(76) + "A";

    QTest::newRow("empty file") << QByteArray() << "CipherKey" << QByteArray();
    QTest::newRow("key missing") << iniFile({}, prefix, suffix) << "CipherKey" << QByteArray();
    QTest::newRow("key empty") << iniFile("CipherKey=", prefix, suffix) << "CipherKey" << QByteArray();
    QTest::newRow("key of 76") << iniFile("CipherKey=" + kKey.left(76), prefix, suffix) << "CipherKey" << kKey.left(76);
    QTest::newRow("key of 78") << iniFile(key + "a", prefix, suffix) << "CipherKey" << kKey + "a";
    QTest::newRow("key with upper case") << iniFile("CipherKey=" + wrongKey, prefix, suffix) << "CipherKey" << wrongKey;
    QTest::newRow("key with a non-ASCII letter")
        << iniFile("CipherKey=" + kKey.left(76) + "\xc3\xa9", prefix, suffix) << "CipherKey" << kKey.left(76);
    QTest::newRow("key as a list") << iniFile("CipherKey=" + kKey.left(40) + "," + kKey.mid(41), prefix, suffix)
                                   << "CipherKey" << kKey.left(40);
    QTest::newRow("key in another group")
        << QByteArray("[Other]\n" + key + "\n[General]\n" + prefix + "\n" + suffix + "\n") << "CipherKey"
        << QByteArray();
    QTest::newRow("prefix missing") << iniFile(key, {}, suffix) << "PasswordPrefix" << QByteArray();
    QTest::newRow("prefix of 8") << iniFile(key, prefix + "b", suffix) << "PasswordPrefix" << kPrefix + "b";
    QTest::newRow("prefix with a digit") << iniFile(key, "PasswordPrefix=prefix1", suffix) << "PasswordPrefix"
                                         << QByteArray("prefix1");
    QTest::newRow("suffix missing") << iniFile(key, prefix, {}) << "PasswordSuffix" << QByteArray();
    QTest::newRow("suffix of 8") << iniFile(key, prefix, "PasswordSuffix=" + kSuffix.left(8)) << "PasswordSuffix"
                                 << kSuffix.left(8);
    QTest::newRow("suffix with upper case")
        << iniFile(key, prefix, "PasswordSuffix=suffixABC") << "PasswordSuffix" << QByteArray("suffixABC");
}

void SettingsTest::malformedFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QByteArray, badValue);

    writeFile(content);
    const QDateTime modified = QFileInfo(m_path).lastModified();
    const unsigned mode = fileMode(m_path);

    QString message;
    try {
        app::loadOrCreateSettings();
        QFAIL("a malformed settings file was accepted");
    } catch (const app::SettingsError& error) {
        message = error.message();
    }
    QVERIFY2(message.contains(key), qPrintable(message));
    QVERIFY2(message.contains(m_path), qPrintable(message));
    if (!badValue.isEmpty())
        QVERIFY2(!message.contains(QString::fromLatin1(badValue)), qPrintable(message));

    QCOMPARE(readAll(m_path), content);
    QCOMPARE(QFileInfo(m_path).lastModified(), modified);
    QCOMPARE(fileMode(m_path), mode);
}

void SettingsTest::fileOthersMayHaveChangedIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("said");  // in the message; empty: the file is used

    QTest::newRow("private file") << "file" << 0600 << "";
    QTest::newRow("others may read it") << "file" << 0644 << "";
    QTest::newRow("owner may only read it") << "file" << 0400 << "";
    QTest::newRow("group may write") << "file" << 0620 << "chmod go-w";
    QTest::newRow("others may write") << "file" << 0602 << "chmod go-w";
    QTest::newRow("everybody may write") << "file" << 0666 << "chmod go-w";
    QTest::newRow("another user's file") << "foreign" << 0644 << "belongs to another user";
    QTest::newRow("another user's private file") << "foreign" << 0600 << "belongs to another user";
    QTest::newRow("symbolic link to a good file") << "link" << 0600 << "a symbolic link";
    QTest::newRow("FIFO") << "fifo" << 0600 << "a FIFO";
    QTest::newRow("folder") << "folder" << 0700 << "a folder";
}

void SettingsTest::fileOthersMayHaveChangedIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, said);
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");

    const QByteArray content = iniFile("CipherKey=" + kKey, "PasswordPrefix=" + kPrefix, "PasswordSuffix=" + kSuffix,
                                       "PlinkProgram=/tmp/someone-elses-plink");
    const QByteArray nativePath = QFile::encodeName(m_path);
    const QString target = m_dir.filePath(QStringLiteral("elsewhere.ini"));
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(nativePath.constData(), 0600) == 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(m_path));
    } else if (kind == QLatin1String("link")) {
        QFile good(target);
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write(content);
        good.close();
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link(target, m_path));
    } else {
        writeFile(content);
        // A user made up for the test: no account has this id.
        if (kind == QLatin1String("foreign"))
            QVERIFY(::chown(nativePath.constData(), 54321, 54321) == 0);
        QVERIFY(::chmod(nativePath.constData(), mode_t(mode)) == 0);
    }

    QString message;
    try {
        const app::Settings settings = app::loadOrCreateSettings();
        QCOMPARE(settings.programs.plinkProgram, QStringLiteral("/tmp/someone-elses-plink"));
    } catch (const app::SettingsError& error) {
        message = error.message();
    }
    if (said.isEmpty()) {
        QCOMPARE(message, QString());
    } else {
        QVERIFY2(message.contains(said), qPrintable(message));
        QVERIFY2(message.contains(m_path), qPrintable(message));
    }
    // Refused or not, the file is left as it was.
    if (kind == QLatin1String("file") || kind == QLatin1String("foreign")) {
        QCOMPARE(readAll(m_path), content);
        QCOMPARE(fileMode(m_path), unsigned(mode));
    }
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(m_path).removeRecursively());
    QFile::remove(target);
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
