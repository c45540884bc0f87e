// The settings file: generated on first start with the exact forms and mode 0600, read back
// unchanged, and a file with a missing or malformed cipher value, or a malformed probe time
// limit or number of concurrent probes, refused and left as it is.
#include "app/Settings.h"
#include "settings/SettingFile.h"
#include "settings/SettingTable.h"
#include "support/FileContents.h"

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
using testsupport::fileBytes;
using testsupport::fileMode;

namespace {

// Cipher values of the proper form, made up here.
const QByteArray kKey = QByteArray("k3y").repeated(25) + "zz";
// Seven letters from a to z, the exact length of a prefix, as the nine of kSuffix are for a
// suffix. kKey has 3 x 25 + 2 = 77 characters. Rows below break the rule by adding, cutting or
// changing one character, so these lengths must stay exact.
const QByteArray kPrefix = "prefixa";
const QByteArray kSuffix = "suffixabc";

// An empty argument leaves its line out, which makes the key absent. A key that is present without
// a value has to be passed as "CipherKey=". The extra argument may hold several lines joined by
// line breaks, since it is copied as it stands.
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

// A file with the cipher's three lines and the extra ones.
QByteArray cipherFile(const QByteArray& extra = QByteArray())
{
    return iniFile("CipherKey=" + kKey, "PasswordPrefix=" + kPrefix, "PasswordSuffix=" + kSuffix, extra);
}

// What the refusal of the settings file says; a null text when the file is read.
QString refusal()
{
    // The caller has to write the file first, because this load creates one when there is none.
    // Only a SettingsError is turned into a text; another exception leaves the helper and fails
    // the test.
    try {
        app::loadOrCreateSettings();
    } catch (const app::SettingsError& error) {
        return error.message();
    }
    return QString();
}

}  // namespace

// The tests share one settings file path inside a temporary folder. initTestCase() points the
// configuration folder there, a test writes its file with writeFile() or lets the load create it,
// and cleanup() removes it, so that the next test or data row starts without one. Refusals are
// checked by the message and by the file's bytes and modification time, which must be those from
// before the load.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void firstStartGeneratesSettings();
    void existingFileIsRead_data();
    void existingFileIsRead();
    void alertSettingsAreRead_data();
    void alertSettingsAreRead();
    void malformedFileIsRefused_data();
    void malformedFileIsRefused();
    void probeTimeLimitIsRead_data();
    void probeTimeLimitIsRead();
    void malformedProbeTimeLimitIsRefused_data();
    void malformedProbeTimeLimitIsRefused();
    void concurrentProbesIsRead_data();
    void concurrentProbesIsRead();
    void traySettingsAreRead_data();
    void traySettingsAreRead();
    void malformedConcurrentProbesIsRefused_data();
    void malformedConcurrentProbesIsRefused();
    void historyDaysIsRead_data();
    void historyDaysIsRead();
    void sshClientSettings_data();
    void sshClientSettings();
    void readOnlyLoadNeverCreatesAFile();
    void healthSettings_data();
    void healthSettings();
    void fileOthersMayHaveChangedIsRefused_data();
    void fileOthersMayHaveChangedIsRefused();
    void everyRowIsWrittenAndRead();
    void everyRowRefusesAMalformedValue_data();
    void everyRowRefusesAMalformedValue();
    void manualPageListsTheTable();
    void addedRowsAreWrittenReadAndChecked_data();
    void addedRowsAreWrittenReadAndChecked();

private:
    // Writes the file as another program would. Each file gets a modification time of its own,
    // so that a reader never takes it for a file of the same size that it read before.
    void writeFile(const QByteArray& content);
    // Writes cipherFile(extra) and returns it.
    QByteArray writeCipherFile(const QByteArray& extra);
    // The file is refused, and the message holds each of the words and the file's path.
    void verifyRefusal(const QStringList& words);
    // The file holds content still, and was not written since modified.
    void verifyUntouched(const QByteArray& content, const QDateTime& modified);
    // A file with the cipher's lines and key=value is refused: the message names the key, the
    // value as it stands (shown, in quotes), the file and the words; the file is left as it was.
    void verifyValueRefused(const QByteArray& key, const QByteArray& value, const QString& shown,
                            const QStringList& words = {});

    // Holds the configuration folder and the other files that tests make; it is deleted with its
    // contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_path;
    // Counts the files written in the whole run and is not reset between tests: writeFile()
    // derives each modification time from it.
    int m_generation = 0;
};

// The environment variable has to be set before the first call that asks for the settings path, or
// the tests would work on the configuration of the user who runs them.
void SettingsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A folder that does not exist yet: the first start creates it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    m_path = m_dir.filePath(QStringLiteral("config/Quorrin/RemoteServerMonitor.ini"));
    // If this comparison fails, Qt Test runs none of the test functions, so no test writes to a
    // settings file outside the temporary folder.
    QCOMPARE(app::settingsFilePath(), m_path);
    QVERIFY(!QFile::exists(m_path));
}

// Runs after each test function and after each data row, whether it passed or not. Removing a file
// that is not there just returns false. A symbolic link is removed itself, not its target, and a
// folder is not removed at all, so a test that makes either has to clear the rest away.
void SettingsTest::cleanup()
{
    QFile::remove(m_path);
}

void SettingsTest::writeFile(const QByteArray& content)
{
    // The folder is absent until a first start or this call makes it, and
    // readOnlyLoadNeverCreatesAFile() deletes it again; mkpath() succeeds as well when it is
    // already there.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    // Written out first: a flush after setting the time would set it to now again.
    QVERIFY(file.flush());
    // The user's own private file, whatever the umask of the run.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The first file is dated 99999 seconds before now, the next 99998 and so on, so the times
    // differ by at least a second even for files written within one tick of the clock. They also
    // lie more than a day in the past, so a load that rewrote the file would give it a visibly
    // newer time.
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100000 + ++m_generation),
                             QFileDevice::FileModificationTime));
    file.close();
}

QByteArray SettingsTest::writeCipherFile(const QByteArray& extra)
{
    // Returned so that the caller can compare the file with it after the load. QVERIFY cannot
    // stand in a function that returns a value, so the checks of the writing are in writeFile().
    QByteArray content = cipherFile(extra);
    writeFile(content);
    return content;
}

void SettingsTest::verifyRefusal(const QStringList& words)
{
    // The test for a null text comes first: an accepted file gives one, and the search for the
    // words would then blame the message instead of the load. The path is added to the words here,
    // so callers pass just what is particular to their case.
    const QString message = refusal();
    QVERIFY2(!message.isNull(), "a malformed settings file was accepted");
    for (const QString& word : words + QStringList{m_path})
        QVERIFY2(message.contains(word), qPrintable(message));
}

// The bytes alone would not show a file that was rewritten with the same content; the modification
// time does. The caller has to take that time after writing the file and before loading it.
void SettingsTest::verifyUntouched(const QByteArray& content, const QDateTime& modified)
{
    QCOMPARE(fileBytes(m_path), content);
    QCOMPARE(QFileInfo(m_path).lastModified(), modified);
}

// The value is expected in quotes, so that an empty one can be checked and a short one is not
// found by chance elsewhere in the message. The text shown can differ from what was written:
// QSettings reads 60,70 without quotes as a list, and the message is to show it as "60, 70".
void SettingsTest::verifyValueRefused(const QByteArray& key, const QByteArray& value, const QString& shown,
                                      const QStringList& words)
{
    const QByteArray content = writeCipherFile(key + '=' + value);
    // Taken between the writing and the load; read after the load, it would agree with a rewritten
    // file too.
    const QDateTime modified = QFileInfo(m_path).lastModified();
    verifyRefusal(QStringList{QString::fromLatin1(key), QLatin1Char('"') + shown + QLatin1Char('"')} + words);
    verifyUntouched(content, modified);
}

// Three starts in one test: the first generates the file, the second has to read the same values
// without touching it, and the third, after the file is removed, has to draw new cipher values.
void SettingsTest::firstStartGeneratesSettings()
{
    const app::Settings first = app::loadOrCreateSettings();

    QVERIFY(QFile::exists(m_path));
    // The exact mode is compared, so a file that the group or others could read fails as well: the
    // generated cipher values are in it.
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
    // From here on the values are the defaults as the program gets them; the block below checks
    // the same defaults as text in the file, so a changed default has to be changed in both
    // places.
    QCOMPARE(first.programs.plinkProgram, QStringLiteral("plink"));
    QCOMPARE(first.programs.puttyProgram, QStringLiteral("putty"));
    QCOMPARE(first.programs.consoleTerminal, QString());
    QCOMPARE(first.programs.keyFile, QString());
    QCOMPARE(first.alerts.desktopNotifications, true);
    QCOMPARE(first.alerts.alertCommand, QString());
    QCOMPARE(first.probeTimeLimit, 60);
    QCOMPARE(first.concurrentProbes, 1);
    QCOMPARE(first.trayIcon, true);
    QCOMPARE(first.closeToTray, false);

    // The values are in the file itself.
    {
        // Reads the file with a QSettings of the test's own, so a key that was written under
        // another name cannot go unnoticed because the load looks for that same name. The block
        // ends its life before the bytes are taken for the comparison with the next start.
        QSettings file(m_path, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("CipherKey")).toString().toLatin1(), first.cipher.cipherKey);
        QCOMPARE(file.value(QStringLiteral("PasswordPrefix")).toString().toLatin1(), first.cipher.passwordPrefix);
        QCOMPARE(file.value(QStringLiteral("PasswordSuffix")).toString().toLatin1(), first.cipher.passwordSuffix);
        // Every other key with its default, for the administrator to find and change.
        QCOMPARE(file.value(QStringLiteral("DesktopNotifications")), QVariant(QStringLiteral("1")));
        // An empty default needs this check besides the comparison: the key has to stand in the
        // file with no value, not be absent from it.
        QVERIFY(file.contains(QStringLiteral("AlertCommand")));
        QCOMPARE(file.value(QStringLiteral("AlertCommand")), QVariant(QString()));
        QCOMPARE(file.value(QStringLiteral("ProbeTimeLimit")).toString(), QStringLiteral("60"));
        QCOMPARE(file.value(QStringLiteral("ConcurrentProbes")).toString(), QStringLiteral("1"));
        QCOMPARE(file.value(QStringLiteral("TrayIcon")), QVariant(QStringLiteral("1")));
        QCOMPARE(file.value(QStringLiteral("CloseToTray")), QVariant(QStringLiteral("0")));
        QCOMPARE(file.value(QStringLiteral("HistoryDays")).toString(), QStringLiteral("90"));
        QVERIFY(file.contains(QStringLiteral("KeyFile")));
        QCOMPARE(file.value(QStringLiteral("KeyFile")), QVariant(QString()));
        QCOMPARE(file.value(QStringLiteral("SshClient")).toString(), QStringLiteral("plink"));
        QCOMPARE(file.value(QStringLiteral("SshProgram")).toString(), QStringLiteral("ssh"));
        QCOMPARE(file.value(QStringLiteral("ReuseConnections")).toString(), QStringLiteral("3600"));
        QCOMPARE(file.value(QStringLiteral("HealthChecks")).toString(), QStringLiteral("1"));
        QCOMPARE(file.value(QStringLiteral("DiskWarnPercent")).toString(), QStringLiteral("90"));
        QCOMPARE(file.value(QStringLiteral("DiskCriticalPercent")).toString(), QStringLiteral("95"));
        QCOMPARE(file.value(QStringLiteral("MemoryWarnPercent")).toString(), QStringLiteral("10"));
        QCOMPARE(file.value(QStringLiteral("MemoryCriticalPercent")).toString(), QStringLiteral("5"));
        QCOMPARE(file.value(QStringLiteral("LoadWarnPerCpu")).toString(), QStringLiteral("2"));
    }

    // The next start reads the same values and leaves the file as it was.
    const QByteArray bytes = fileBytes(m_path);
    // This file was written by the load and not by writeFile(), so its time is that of the first
    // start.
    const QDateTime modified = QFileInfo(m_path).lastModified();
    const app::Settings next = app::loadOrCreateSettings();
    QCOMPARE(next.cipher.cipherKey, first.cipher.cipherKey);
    QCOMPARE(next.cipher.passwordPrefix, first.cipher.passwordPrefix);
    QCOMPARE(next.cipher.passwordSuffix, first.cipher.passwordSuffix);
    QCOMPARE(next.probeTimeLimit, 60);
    QCOMPARE(next.concurrentProbes, 1);
    QCOMPARE(fileBytes(m_path), bytes);
    QCOMPARE(QFileInfo(m_path).lastModified(), modified);
    QCOMPARE(fileMode(m_path), 0600u);

    // Another installation gets values of its own.
    QVERIFY(QFile::remove(m_path));
    // With the file gone, this is a first start again. Even the shortest value, the prefix, has
    // 26^7, about 8 billion, possible forms, so equal values would mean that they are not drawn
    // anew, not that chance repeated them.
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
    QTest::addColumn<QString>("keyFile");

    QTest::newRow("program names absent") << QByteArray() << "plink"
                                          << "putty"
                                          << ""
                                          << "";
    // One argument carries all four lines; cipherFile() puts them after the three cipher lines as
    // they are.
    QTest::newRow("program names given") << QByteArray(
        "PlinkProgram=/opt/putty/bin/plink\nPuttyProgram=/opt/putty/bin/putty\n"
        "ConsoleTerminal=konsole\nKeyFile=/home/monitor/.ssh/monitor.ppk")
                                         << "/opt/putty/bin/plink"
                                         << "/opt/putty/bin/putty"
                                         << "konsole"
                                         << "/home/monitor/.ssh/monitor.ppk";
    // A key that is present but empty is accepted here and reads as no key file, the same as an
    // absent one. ProbeTimeLimit, by contrast, is refused when it is empty.
    QTest::newRow("key file empty") << QByteArray("KeyFile=") << "plink"
                                    << "putty"
                                    << ""
                                    << "";
}

// Both loads have to agree on the same file, and neither may change it: in the first row the
// program keys are absent, and the unchanged bytes show that their defaults are not added.
void SettingsTest::existingFileIsRead()
{
    QFETCH(QByteArray, programLines);
    QFETCH(QString, plink);
    QFETCH(QString, putty);
    QFETCH(QString, terminal);
    QFETCH(QString, keyFile);

    const QByteArray content = writeCipherFile(programLines);
    const app::Settings settings = app::loadOrCreateSettings();
    QCOMPARE(settings.cipher.cipherKey, kKey);
    QCOMPARE(settings.cipher.passwordPrefix, kPrefix);
    QCOMPARE(settings.cipher.passwordSuffix, kSuffix);
    QCOMPARE(settings.programs.plinkProgram, plink);
    QCOMPARE(settings.programs.puttyProgram, putty);
    QCOMPARE(settings.programs.consoleTerminal, terminal);
    QCOMPARE(settings.programs.keyFile, keyFile);
    QCOMPARE(fileBytes(m_path), content);

    // The read-only load gives the same settings.
    const app::Settings existing = app::loadExistingSettings();
    QCOMPARE(existing.cipher.cipherKey, kKey);
    QCOMPARE(existing.cipher.passwordPrefix, kPrefix);
    QCOMPARE(existing.cipher.passwordSuffix, kSuffix);
    QCOMPARE(existing.programs.plinkProgram, plink);
    QCOMPARE(existing.programs.consoleTerminal, terminal);
    QCOMPARE(existing.programs.keyFile, keyFile);
    QCOMPARE(fileBytes(m_path), content);
}

void SettingsTest::alertSettingsAreRead_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("notifications");
    QTest::addColumn<QString>("command");

    // An empty line adds nothing to the file, so both keys are absent and the expected values are
    // the defaults, not values that were read.
    QTest::newRow("an older file without them: the defaults") << QByteArray() << true << "";
    QTest::newRow("notifications off, a command")
        << QByteArray("DesktopNotifications=0\nAlertCommand=/usr/local/bin/alert-mail") << false
        << "/usr/local/bin/alert-mail";
    QTest::newRow("notifications on, no command") << QByteArray("DesktopNotifications=1\nAlertCommand=") << true << "";
    // The quotes belong to the syntax of the file and are not part of the value: the path is
    // expected without them, with its space.
    QTest::newRow("a command with a space in its path")
        << QByteArray("AlertCommand=\"/opt/my alerts/send\"") << true << "/opt/my alerts/send";
}

void SettingsTest::alertSettingsAreRead()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, notifications);
    QFETCH(QString, command);

    const QByteArray content = writeCipherFile(lines);
    const app::Settings settings = app::loadOrCreateSettings();
    QCOMPARE(settings.alerts.desktopNotifications, notifications);
    QCOMPARE(settings.alerts.alertCommand, command);
    QCOMPARE(fileBytes(m_path), content);
}

void SettingsTest::traySettingsAreRead_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("trayIcon");
    QTest::addColumn<bool>("closeToTray");

    QTest::newRow("an older file without them: the defaults") << QByteArray() << true << false;
    QTest::newRow("no tray icon") << QByteArray("TrayIcon=0\nCloseToTray=0") << false << false;
    QTest::newRow("close to the tray") << QByteArray("TrayIcon=1\nCloseToTray=1") << true << true;
    // Shows that the two switches are read apart: the absent TrayIcon takes its default, on, while
    // CloseToTray follows the file.
    QTest::newRow("close to the tray alone") << QByteArray("CloseToTray=1") << true << true;
}

void SettingsTest::traySettingsAreRead()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, trayIcon);
    QFETCH(bool, closeToTray);

    const QByteArray content = writeCipherFile(lines);
    const app::Settings settings = app::loadOrCreateSettings();
    QCOMPARE(settings.trayIcon, trayIcon);
    QCOMPARE(settings.closeToTray, closeToTray);
    QCOMPARE(fileBytes(m_path), content);
}

// Each row breaks one rule and names the key that the message must blame. An empty badValue means
// that nothing is searched for, as with a missing key, where there is no value to look for. Cipher
// values must not be repeated in a message; the value of a switch or a number has to be.
void SettingsTest::malformedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("badValue");  // must not be repeated in the message, unless:
    QTest::addColumn<bool>("valueNamed");      // a value that is no secret is named

    const QByteArray key = "CipherKey=" + kKey;
    const QByteArray prefix = "PasswordPrefix=" + kPrefix;
    const QByteArray suffix = "PasswordSuffix=" + kSuffix;
    // Still 77 characters, so the length is right and the capital letter is all that breaks the
    // rule.
    const QByteArray wrongKey = kKey.left(76) + "A";

    // A file that exists but is empty is not taken for a first start: it is refused at the cipher
    // key and not filled with new values.
    QTest::newRow("empty file") << QByteArray() << "CipherKey" << QByteArray() << false;
    QTest::newRow("key missing") << iniFile({}, prefix, suffix) << "CipherKey" << QByteArray() << false;
    QTest::newRow("key empty") << iniFile("CipherKey=", prefix, suffix) << "CipherKey" << QByteArray() << false;
    // With the row after it, this brackets the exact length: 76 and 78 characters are refused, 77
    // is what the other tests read.
    QTest::newRow("key of 76") << iniFile("CipherKey=" + kKey.left(76), prefix, suffix) << "CipherKey" << kKey.left(76)
                               << false;
    QTest::newRow("key of 78") << iniFile(key + "a", prefix, suffix) << "CipherKey" << kKey + "a" << false;
    QTest::newRow("key with upper case") << iniFile("CipherKey=" + wrongKey, prefix, suffix) << "CipherKey" << wrongKey
                                         << false;
    // The two bytes are one letter in UTF-8, so the value decodes to 76 + 1 = 77 characters. The
    // length fits, and the letter outside a to z and 0 to 9 has to be what refuses it.
    QTest::newRow("key with a non-ASCII letter")
        << iniFile("CipherKey=" + kKey.left(76) + "\xc3\xa9", prefix, suffix) << "CipherKey" << kKey.left(76) << false;
    // The comma takes the place of one character, 40 + 1 + 36 = 77, but QSettings reads a comma
    // without quotes as a separator and returns a list. The message is searched for the first 40
    // characters, since a list could be shown with its parts joined in another way.
    QTest::newRow("key as a list") << iniFile("CipherKey=" + kKey.left(40) + "," + kKey.mid(41), prefix, suffix)
                                   << "CipherKey" << kKey.left(40) << false;
    // In the section Other, the key is Other/CipherKey to QSettings, so the one that the load
    // looks for is missing although its line is in the file.
    QTest::newRow("key in another group")
        << QByteArray("[Other]\n" + key + "\n[General]\n" + prefix + "\n" + suffix + "\n") << "CipherKey"
        << QByteArray() << false;
    QTest::newRow("prefix missing") << iniFile(key, {}, suffix) << "PasswordPrefix" << QByteArray() << false;
    QTest::newRow("prefix of 8") << iniFile(key, prefix + "b", suffix) << "PasswordPrefix" << kPrefix + "b" << false;
    // Seven characters, the right length for a prefix, so the digit alone is at fault; a cipher
    // key may have digits, a prefix may not.
    QTest::newRow("prefix with a digit") << iniFile(key, "PasswordPrefix=prefix1", suffix) << "PasswordPrefix"
                                         << QByteArray("prefix1") << false;
    QTest::newRow("suffix missing") << iniFile(key, prefix, {}) << "PasswordSuffix" << QByteArray() << false;
    QTest::newRow("suffix of 8") << iniFile(key, prefix, "PasswordSuffix=" + kSuffix.left(8)) << "PasswordSuffix"
                                 << kSuffix.left(8) << false;
    QTest::newRow("suffix with upper case")
        << iniFile(key, prefix, "PasswordSuffix=suffixABC") << "PasswordSuffix" << QByteArray("suffixABC") << false;

    QTest::newRow("notifications switch yes") << iniFile(key, prefix, suffix, "DesktopNotifications=yes")
                                              << "DesktopNotifications" << QByteArray("yes") << true;
    // Searched for with its quotes, because a bare 2 could also occur in the path of the temporary
    // folder, which the message holds too.
    QTest::newRow("notifications switch 2") << iniFile(key, prefix, suffix, "DesktopNotifications=2")
                                            << "DesktopNotifications" << QByteArray("\"2\"") << true;
    QTest::newRow("notifications switch empty") << iniFile(key, prefix, suffix, "DesktopNotifications=")
                                                << "DesktopNotifications" << QByteArray("\"\"") << true;
    QTest::newRow("tray icon switch yes")
        << iniFile(key, prefix, suffix, "TrayIcon=yes") << "TrayIcon" << QByteArray("yes") << true;
    QTest::newRow("close to tray switch 2")
        << iniFile(key, prefix, suffix, "CloseToTray=2") << "CloseToTray" << QByteArray("\"2\"") << true;
    // This row and the next stand just outside the range: historyDaysIsRead() accepts 1 and 3650,
    // and here 0 and 3651 are refused.
    QTest::newRow("history kept for no day")
        << iniFile(key, prefix, suffix, "HistoryDays=0") << "HistoryDays" << QByteArray("\"0\"") << true;
    QTest::newRow("history kept longer than ten years")
        << iniFile(key, prefix, suffix, "HistoryDays=3651") << "HistoryDays" << QByteArray("\"3651\"") << true;
    QTest::newRow("history days in words")
        << iniFile(key, prefix, suffix, "HistoryDays=ninety") << "HistoryDays" << QByteArray("\"ninety\"") << true;
    // The comma makes the command a list of two texts. No value is searched for in this row, so
    // its last column plays no part.
    QTest::newRow("alert command as a list")
        << iniFile(key, prefix, suffix, "AlertCommand=/bin/alert, now") << "AlertCommand" << QByteArray() << false;
}

void SettingsTest::malformedFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QByteArray, badValue);
    QFETCH(bool, valueNamed);

    writeFile(content);
    // The time and the mode are taken before the load, so that the checks at the end compare the
    // file with its state before the refusal.
    const QDateTime modified = QFileInfo(m_path).lastModified();
    const unsigned mode = fileMode(m_path);

    const QString message = refusal();
    QVERIFY2(!message.isNull(), "a malformed settings file was accepted");
    QVERIFY2(message.contains(key), qPrintable(message));
    QVERIFY2(message.contains(m_path), qPrintable(message));
    // The comparison works both ways: a value that should be named has to be in the message, and a
    // secret one must not be. The wrong key of 78 characters fails the test if it appears, "yes"
    // for a switch fails it if it does not.
    if (!badValue.isEmpty())
        QVERIFY2(message.contains(QString::fromLatin1(badValue)) == valueNamed, qPrintable(message));

    verifyUntouched(content, modified);
    QCOMPARE(fileMode(m_path), mode);
}

void SettingsTest::probeTimeLimitIsRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("seconds");

    QTest::newRow("absent from an older file: the default") << QByteArray() << 60;
    // Zero is a value of its own, no limit, and not an error; concurrentProbes, by contrast,
    // starts at 1.
    QTest::newRow("no limit") << QByteArray("ProbeTimeLimit=0") << 0;
    QTest::newRow("one second") << QByteArray("ProbeTimeLimit=1") << 1;
    QTest::newRow("ten seconds") << QByteArray("ProbeTimeLimit=10") << 10;
    // 24 x 60 x 60 = 86400 seconds; the refusals below begin at 86401.
    QTest::newRow("a whole day, the most") << QByteArray("ProbeTimeLimit=86400") << 86400;
}

void SettingsTest::probeTimeLimitIsRead()
{
    QFETCH(QByteArray, line);
    QFETCH(int, seconds);
    const QByteArray content = writeCipherFile(line);
    const QDateTime modified = QFileInfo(m_path).lastModified();

    // The load result is used directly, and the file is compared afterwards. In the first row the
    // key is absent, so the check of the file shows that a default is used without being written.
    QCOMPARE(app::loadOrCreateSettings().probeTimeLimit, seconds);
    // Never rewritten, not even to add the missing key.
    verifyUntouched(content, modified);
}

void SettingsTest::malformedProbeTimeLimitIsRefused_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown");  // how the message quotes it

    // The line is "ProbeTimeLimit=" with nothing after it. That is refused, while a file without
    // the line reads as 60.
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("negative") << QByteArray("-1") << "-1";
    // The number 5 is within the range, so it is the sign that has to be refused; digits are what
    // the form allows.
    QTest::newRow("with a plus sign") << QByteArray("+5") << "+5";
    QTest::newRow("a second more than a day") << QByteArray("86401") << "86401";
    // Larger than a 32-bit int can hold (2147483647), so a conversion that cut the number down
    // instead of failing would show here.
    QTest::newRow("far too many digits") << QByteArray("99999999999") << "99999999999";
    QTest::newRow("a fraction") << QByteArray("1.5") << "1.5";
    QTest::newRow("with a unit") << QByteArray("60s") << "60s";
    QTest::newRow("hexadecimal") << QByteArray("0x10") << "0x10";
    QTest::newRow("words") << QByteArray("sixty") << "sixty";
    // QSettings splits this at the comma into two texts, and the message has to join them again
    // with a comma and a space.
    QTest::newRow("a list") << QByteArray("60,70") << "60, 70";
}

void SettingsTest::malformedProbeTimeLimitIsRefused()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    verifyValueRefused("ProbeTimeLimit", value, shown);
}

void SettingsTest::concurrentProbesIsRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("probes");

    QTest::newRow("absent from an older file: one after the other") << QByteArray() << 1;
    QTest::newRow("one") << QByteArray("ConcurrentProbes=1") << 1;
    QTest::newRow("two") << QByteArray("ConcurrentProbes=2") << 2;
    QTest::newRow("thirty-two") << QByteArray("ConcurrentProbes=32") << 32;
    QTest::newRow("sixty-four, the most") << QByteArray("ConcurrentProbes=64") << 64;
    // Read as decimal, 08 is 8. A conversion that took a leading zero for octal would fail on the
    // digit 8.
    QTest::newRow("with a leading zero") << QByteArray("ConcurrentProbes=08") << 8;
}

void SettingsTest::concurrentProbesIsRead()
{
    QFETCH(QByteArray, line);
    QFETCH(int, probes);
    const QByteArray content = writeCipherFile(line);
    const QDateTime modified = QFileInfo(m_path).lastModified();

    const app::Settings settings = app::loadOrCreateSettings();
    QCOMPARE(settings.concurrentProbes, probes);
    // A neighbouring number stays at its default, so a value stored in the wrong field would be
    // noticed.
    QCOMPARE(settings.probeTimeLimit, 60);
    // Never rewritten, not even to add the missing key.
    verifyUntouched(content, modified);
}

// One table serves both outcomes. A row with a refusedKey ends after the refusal, so its other
// expected values are fillers that are not compared.
void SettingsTest::sshClientSettings_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("openSsh");
    QTest::addColumn<QString>("sshProgram");
    QTest::addColumn<int>("reuse");
    QTest::addColumn<QString>("refusedKey");  // empty: the file is read

    QTest::newRow("absent from an older file: plink") << QByteArray() << false << "ssh" << 3600 << "";
    QTest::newRow("openssh, its program, no reuse")
        << QByteArray("SshClient=openssh\nSshProgram=/opt/ssh/bin/ssh\nReuseConnections=0") << true
        << "/opt/ssh/bin/ssh" << 0 << "";
    QTest::newRow("plink by name, a day of reuse")
        << QByteArray("SshClient=plink\nReuseConnections=86400") << false << "ssh" << 86400 << "";
    QTest::newRow("a client of another name") << QByteArray("SshClient=putty") << false << "" << 0 << "SshClient";
    // The names of the clients are compared with their case: openssh is accepted, OpenSSH is not.
    QTest::newRow("the client's name in capitals")
        << QByteArray("SshClient=OpenSSH") << false << "" << 0 << "SshClient";
    QTest::newRow("reuse past a day") << QByteArray("ReuseConnections=86401") << false << "" << 0 << "ReuseConnections";
    QTest::newRow("negative reuse") << QByteArray("ReuseConnections=-1") << false << "" << 0 << "ReuseConnections";
}

void SettingsTest::sshClientSettings()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, openSsh);
    QFETCH(QString, sshProgram);
    QFETCH(int, reuse);
    QFETCH(QString, refusedKey);
    writeCipherFile(lines);

    // Without this return, the load below would throw the same SettingsError again, outside any
    // handler.
    if (!refusedKey.isEmpty()) {
        verifyRefusal({refusedKey});
        return;
    }
    const app::Settings settings = app::loadOrCreateSettings();
    // Compared as a bool, so the table needs no column of the enum type: false stands for plink,
    // which the rows expect both by default and by name.
    QCOMPARE(settings.programs.sshClient == remote::SshClient::OpenSsh, openSsh);
    QCOMPARE(settings.programs.sshProgram, sshProgram);
    QCOMPARE(settings.programs.reuseConnections, reuse);
}

void SettingsTest::malformedConcurrentProbesIsRefused_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown");  // how the message quotes it

    QTest::newRow("empty") << QByteArray() << "";
    // Zero would mean that no probe runs, so it is refused here, though for the time limit it is a
    // proper value.
    QTest::newRow("zero") << QByteArray("0") << "0";
    QTest::newRow("negative") << QByteArray("-4") << "-4";
    QTest::newRow("one more than the most") << QByteArray("65") << "65";
    QTest::newRow("far too many") << QByteArray("1000000") << "1000000";
    QTest::newRow("with a plus sign") << QByteArray("+4") << "+4";
    QTest::newRow("a fraction") << QByteArray("2.5") << "2.5";
    QTest::newRow("words") << QByteArray("four") << "four";
    QTest::newRow("a list") << QByteArray("4,8") << "4, 8";
}

// Besides the quoted value, the message has to state the allowed range, for a list or a word as
// much as for a number outside it. A change of the maximum therefore means changing this text, the
// row for 64 and the row for 65.
void SettingsTest::malformedConcurrentProbesIsRefused()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    // The range too.
    verifyValueRefused("ConcurrentProbes", value, shown, {QStringLiteral("from 1 to 64")});
}

void SettingsTest::historyDaysIsRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("days");
    QTest::newRow("absent from an older file: 90") << QByteArray() << 90;
    QTest::newRow("one, the fewest") << QByteArray("HistoryDays=1") << 1;
    QTest::newRow("a year") << QByteArray("HistoryDays=365") << 365;
    // Ten years are counted as 10 x 365 = 3650 days, without leap days.
    QTest::newRow("ten years, the most") << QByteArray("HistoryDays=3650") << 3650;
}

void SettingsTest::historyDaysIsRead()
{
    QFETCH(QByteArray, line);
    QFETCH(int, days);
    writeCipherFile(line);
    QCOMPARE(app::loadOrCreateSettings().historyDays, days);
}

void SettingsTest::healthSettings_data()
{
    QTest::addColumn<QByteArray>("lines");
    // "health disk warn/critical memory warn/critical load" as read; empty when refused.
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("refusedKey");

    QTest::newRow("absent from an older file") << QByteArray() << "1 90/95 10/5 2"
                                               << "";
    // The lower and upper ends are allowed, and so is a critical threshold equal to its warning:
    // 1/1 for the disk is read, not refused. Memory takes the opposite ends, a warning at 100 and
    // critical at 0.
    QTest::newRow("off, with every threshold at its edge")
        << QByteArray("HealthChecks=0\nDiskWarnPercent=1\nDiskCriticalPercent=1\nMemoryWarnPercent=100\n"
                      "MemoryCriticalPercent=0\nLoadWarnPerCpu=0.1")
        << "0 1/1 100/0 0.1"
        << "";
    // The default critical thresholds would contradict these warnings: 95 is below the disk
    // warning of 97, and 5 is above the memory warning of 3. As the critical keys are absent, they
    // follow the warning and become 97 and 3; a critical value written in the file is refused
    // instead, as the rows below show.
    QTest::newRow("a warning alone moves the absent critical default with it")
        << QByteArray("DiskWarnPercent=97\nMemoryWarnPercent=3\nLoadWarnPerCpu=100") << "1 97/97 3/3 100"
        << "";
    QTest::newRow("a decimal load") << QByteArray("LoadWarnPerCpu=1.25") << "1 90/95 10/5 1.25"
                                    << "";
    QTest::newRow("health checks of another form") << QByteArray("HealthChecks=yes") << ""
                                                   << "HealthChecks";
    // Both values are in the file and within 1 to 100, so it is their order that is refused, and
    // the critical key is the one blamed.
    QTest::newRow("disk critical below its warning") << QByteArray("DiskWarnPercent=90\nDiskCriticalPercent=80") << ""
                                                     << "DiskCriticalPercent";
    // Memory runs the other way from the disk: its critical value must not be above its warning,
    // as the defaults 10 and 5 show.
    QTest::newRow("memory critical above its warning")
        << QByteArray("MemoryWarnPercent=5\nMemoryCriticalPercent=10") << ""
        << "MemoryCriticalPercent";
    QTest::newRow("disk warning of 0") << QByteArray("DiskWarnPercent=0") << ""
                                       << "DiskWarnPercent";
    QTest::newRow("disk critical past 100") << QByteArray("DiskCriticalPercent=101") << ""
                                            << "DiskCriticalPercent";
    QTest::newRow("memory warning past 100") << QByteArray("MemoryWarnPercent=101") << ""
                                             << "MemoryWarnPercent";
    QTest::newRow("load below 0.1") << QByteArray("LoadWarnPerCpu=0.05") << ""
                                    << "LoadWarnPerCpu";
    // The quotes keep QSettings from making a list of it, so the text 1,5 arrives whole and is
    // refused for its comma.
    QTest::newRow("load with a comma") << QByteArray("LoadWarnPerCpu=\"1,5\"") << ""
                                       << "LoadWarnPerCpu";
    // As a number this would be 10, within the range; it is refused for its form.
    QTest::newRow("load as an exponent") << QByteArray("LoadWarnPerCpu=1e1") << ""
                                         << "LoadWarnPerCpu";
}

void SettingsTest::healthSettings()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, read);
    QFETCH(QString, refusedKey);
    writeCipherFile(lines);
    if (!refusedKey.isEmpty()) {
        verifyRefusal({refusedKey});
        return;
    }
    const app::Settings settings = app::loadOrCreateSettings();
    const app::HealthThresholds& health = settings.health;
    // Six values are compared as one text, so a failure shows them side by side. Each arg() fills
    // the lowest marker left, so the order of the calls is the order of the text, and a double is
    // printed in its short form: 2 as "2", 0.1 as "0.1".
    QCOMPARE(QStringLiteral("%1 %2/%3 %4/%5 %6")
                 .arg(settings.programs.healthChecks ? 1 : 0)
                 .arg(health.diskWarnPercent)
                 .arg(health.diskCriticalPercent)
                 .arg(health.memoryWarnPercent)
                 .arg(health.memoryCriticalPercent)
                 .arg(health.loadWarnPerCpu),
             read);
}

// The mode matters for the kinds "file" and "foreign"; the link, the FIFO and the folder are made
// without it. What is refused is a write bit for the group (020) or for others (002), not a read
// bit: 0644 is used, 0620 and 0602 are not.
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
    // No one but the owner may write this file, so its mode gives no reason to refuse it and the
    // owner has to be the reason.
    QTest::newRow("another user's file") << "foreign" << 0644 << "belongs to another user";
    QTest::newRow("another user's private file") << "foreign" << 0600 << "belongs to another user";
    QTest::newRow("symbolic link to a good file") << "link" << 0600 << "a symbolic link";
    QTest::newRow("FIFO") << "fifo" << 0600 << "a named pipe";
    QTest::newRow("folder") << "folder" << 0700 << "a folder";
}

void SettingsTest::fileOthersMayHaveChangedIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, said);
    // Only root may give a file away with chown(). The skip covers this data row alone; the other
    // rows still run.
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");

    // The program path is a marker that no default has: finding it in the settings proves that
    // this file was really read.
    const QByteArray content = cipherFile("PlinkProgram=/tmp/someone-elses-plink");
    const QByteArray nativePath = QFile::encodeName(m_path);
    const QString target = m_dir.filePath(QStringLiteral("elsewhere.ini"));
    if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading waits for a writer, and there is none here, so a load that
        // opened it before looking at its kind would hang instead of failing.
        QVERIFY(::mkfifo(nativePath.constData(), 0600) == 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(m_path));
    } else if (kind == QLatin1String("link")) {
        QFile good(target);
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write(content);
        good.close();
        // The target is a private file of the user's own, which would be accepted in its own
        // right, so the link itself is the one reason left to refuse it.
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link(target, m_path));
    } else {
        writeFile(content);
        // A user made up for the test: no account has this id.
        if (kind == QLatin1String("foreign"))
            QVERIFY(::chown(nativePath.constData(), 54321, 54321) == 0);
        // Comes after writeFile(), which sets 0600 itself and has to open the file for writing,
        // something that an owner other than root could not do with 0400.
        QVERIFY(::chmod(nativePath.constData(), mode_t(mode)) == 0);
    }

    QString message;
    try {
        const app::Settings settings = app::loadOrCreateSettings();
        // Reached when the load accepts the file. For a row that expects a refusal, the message
        // then stays empty and the search for the expected words below fails.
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
        // Just the two kinds written by writeFile() are compared: a folder has no bytes to read,
        // and reading the FIFO would wait for a writer.
        QCOMPARE(fileBytes(m_path), content);
        QCOMPARE(fileMode(m_path), unsigned(mode));
    }
    // cleanup() removes files and not folders, so a folder left at this path would be in the way
    // of the next test's settings file.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(m_path).removeRecursively());
    // The link's target lies outside the path that cleanup() removes. For the other kinds it does
    // not exist, and the call does nothing.
    QFile::remove(target);
}

void SettingsTest::readOnlyLoadNeverCreatesAFile()
{
    // The whole folder goes, not just the file, so that the checks below can tell a load that
    // creates the folder from one that leaves the disk alone.
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("config"))).removeRecursively());
    QString message;
    try {
        app::loadExistingSettings();
        // QFAIL returns from the test function; it throws nothing, so the handler below does not
        // catch it.
        QFAIL("a missing settings file was not reported");
    } catch (const app::SettingsError& error) {
        message = error.message();
    }
    QVERIFY2(message.contains(m_path) && message.contains(QStringLiteral("does not exist")), qPrintable(message));
    QVERIFY(!QFile::exists(m_path));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("config"))));

    // A malformed file is refused as by the other load, and left as it is.
    const QByteArray content = iniFile("CipherKey=" + kKey, "PasswordPrefix=short", "PasswordSuffix=" + kSuffix);
    // Also makes the folder again, which was removed at the start of this test.
    writeFile(content);
    try {
        app::loadExistingSettings();
        QFAIL("a malformed settings file was accepted");
    } catch (const app::SettingsError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("PasswordPrefix")), qPrintable(error.message()));
    }
    QCOMPARE(fileBytes(m_path), content);
}

namespace {

QString text(std::string_view value)
{
    return settings::text(value);
}

// A value that the row must refuse, and the words of the row's rule its message must hold.
std::pair<QByteArray, QString> malformedValue(const settings::SettingDescriptor& row)
{
    // The value and the rule are both derived from the row, so a row added to the table is tested
    // without a change here; a new kind needs a case of its own. The value breaks just the one
    // rule of its kind, and the text returned is what the message has to contain.
    switch (row.kind) {
    // One letter too many, so the length is what is refused: a row of length 7 gets eight times
    // the letter a, and its rule has 7 put in.
    case settings::SettingKind::Cipher: return {QByteArray(row.length + 1, 'a'), text(row.form).arg(row.length)};
    case settings::SettingKind::Program:
    case settings::SettingKind::Text: return {"one, two", QStringLiteral("not a single text")};
    case settings::SettingKind::Switch: return {"2", QStringLiteral("must be 1 or 0")};
    case settings::SettingKind::Whole:
    case settings::SettingKind::Decimal: {
        // A bound taken from an earlier row is that row's default, named.
        const auto bound = [](double own, int from) {
            if (from == settings::kNoRow)
                return QString::number(own);
            // The index points into the same table. The file of this test holds the cipher rows
            // and the row under test and nothing else, so an earlier row that gives a bound stands
            // at its default, and the message is to show that number with the row's name, as in
            // "80 (TestWarn)".
            const settings::SettingDescriptor& other = settings::kSettings.at(std::size_t(from));
            return QStringLiteral("%1 (%2)").arg(QString::number(other.defaultNumber), text(other.name));
        };
        // One above the highest value: a row that ends at 64 gets 65. If the highest value comes
        // from another row, the rule still names that row's default as the bound.
        return {QByteArray::number(row.highest + 1),
                text(row.form).arg(bound(row.lowest, row.lowestFrom), bound(row.highest, row.highestFrom))};
    }
    // The first choice stands for the list: a message that names the allowed choices has to
    // contain it.
    case settings::SettingKind::Choice: return {"none-of-these", text(row.choices[0])};
    }
    return {};
}

}  // namespace

// A new file holds every row of the table with its default (a cipher value of its form), and the
// next start reads each of them back into the settings.
void SettingsTest::everyRowIsWrittenAndRead()
{
    const app::Settings first = app::loadOrCreateSettings();
    const app::Settings defaults;
    QSettings file(m_path, QSettings::IniFormat);
    // Together with the check in the loop that every row's key is there, the equal count shows
    // that the file holds no key outside the table.
    QCOMPARE(file.allKeys().size(), qsizetype(settings::kSettings.size()));
    for (const settings::SettingDescriptor& row : settings::kSettings) {
        const QString key = text(row.name);
        QVERIFY2(file.contains(key), qPrintable(key));
        const QString written = file.value(key).toString();
        switch (row.kind) {
        case settings::SettingKind::Cipher:
            QCOMPARE(written.size(), row.length);
            // The row's own check decides about the characters. The value was generated, so it can
            // be checked for its form but not compared with a fixed text.
            QVERIFY2(row.isValid(written.toLatin1()), qPrintable(key));
            break;
        case settings::SettingKind::Program:
        case settings::SettingKind::Text: QCOMPARE(written, text(row.defaultText)); break;
        case settings::SettingKind::Switch:
        case settings::SettingKind::Whole:
        // Compared as numbers, so the way a default is written does not matter; a switch is 1 or
        // 0.
        case settings::SettingKind::Decimal: QCOMPARE(written.toDouble(), row.defaultNumber); break;
        case settings::SettingKind::Choice:
            // For a choice, the default number is an index into the choices, and the file holds
            // the word at that index.
            QCOMPARE(written, text(row.choices.at(std::size_t(row.defaultNumber))));
            break;
        }
    }
    // Compares with a default-constructed Settings, so the defaults in the struct and those in the
    // table cannot drift apart unnoticed for these three.
    QCOMPARE(first.programs.sshClient, defaults.programs.sshClient);
    QCOMPARE(first.programs.reuseConnections, defaults.programs.reuseConnections);
    QCOMPARE(first.historyDays, defaults.historyDays);

    // Each value goes where it belongs: a file that sets every row to a value other than its
    // default reads back as a whole set of values different from the defaults.
    file.setValue(text(settings::setting(settings::Key::PlinkProgram).name), QStringLiteral("/opt/plink"));
    file.setValue(text(settings::setting(settings::Key::PuttyProgram).name), QStringLiteral("/opt/putty"));
    file.setValue(text(settings::setting(settings::Key::ConsoleTerminal).name), QStringLiteral("/opt/term"));
    file.setValue(text(settings::setting(settings::Key::KeyFile).name), QStringLiteral("/keys/id.ppk"));
    file.setValue(text(settings::setting(settings::Key::DesktopNotifications).name), QStringLiteral("0"));
    file.setValue(text(settings::setting(settings::Key::AlertCommand).name), QStringLiteral("/bin/alert"));
    file.setValue(text(settings::setting(settings::Key::ProbeTimeLimit).name), QStringLiteral("7"));
    file.setValue(text(settings::setting(settings::Key::ConcurrentProbes).name), QStringLiteral("8"));
    file.setValue(text(settings::setting(settings::Key::TrayIcon).name), QStringLiteral("0"));
    file.setValue(text(settings::setting(settings::Key::CloseToTray).name), QStringLiteral("1"));
    file.setValue(text(settings::setting(settings::Key::HistoryDays).name), QStringLiteral("9"));
    file.setValue(text(settings::setting(settings::Key::SshClient).name), QStringLiteral("openssh"));
    file.setValue(text(settings::setting(settings::Key::SshProgram).name), QStringLiteral("/opt/ssh"));
    file.setValue(text(settings::setting(settings::Key::ReuseConnections).name), QStringLiteral("10"));
    // QSettings keeps changes in memory until it writes them out, and the load below reads the
    // file, so the new values have to be on disk first.
    file.sync();
    const app::Settings read = app::loadOrCreateSettings();
    // The cipher values were not set again, so they have to come through the rewriting of the file
    // unchanged.
    QCOMPARE(read.cipher.cipherKey, first.cipher.cipherKey);
    QCOMPARE(read.cipher.passwordPrefix, first.cipher.passwordPrefix);
    QCOMPARE(read.cipher.passwordSuffix, first.cipher.passwordSuffix);
    QCOMPARE(read.programs.plinkProgram, QStringLiteral("/opt/plink"));
    QCOMPARE(read.programs.puttyProgram, QStringLiteral("/opt/putty"));
    QCOMPARE(read.programs.consoleTerminal, QStringLiteral("/opt/term"));
    QCOMPARE(read.programs.keyFile, QStringLiteral("/keys/id.ppk"));
    QCOMPARE(read.alerts.desktopNotifications, false);
    QCOMPARE(read.alerts.alertCommand, QStringLiteral("/bin/alert"));
    QCOMPARE(read.probeTimeLimit, 7);
    QCOMPARE(read.concurrentProbes, 8);
    QCOMPARE(read.trayIcon, false);
    QCOMPARE(read.closeToTray, true);
    QCOMPARE(read.historyDays, 9);
    QCOMPARE(read.programs.sshClient, remote::SshClient::OpenSsh);
    QCOMPARE(read.programs.sshProgram, QStringLiteral("/opt/ssh"));
    QCOMPARE(read.programs.reuseConnections, 10);
}

void SettingsTest::everyRowRefusesAMalformedValue_data()
{
    // The row is passed as its index into the table, and the test looks the descriptor up again.
    // The data rows are named after the keys, so a failure tells which setting it concerns.
    QTest::addColumn<int>("row");
    for (const settings::SettingDescriptor& row : settings::kSettings)
        QTest::newRow(row.name.data()) << settings::row(row.key);
}

// Every row refuses a value that breaks its rule with a message that names the key, the file and
// the rule, and the file stays as it was.
void SettingsTest::everyRowRefusesAMalformedValue()
{
    QFETCH(int, row);
    const settings::SettingDescriptor& descriptor = settings::kSettings.at(std::size_t(row));
    const auto [value, rule] = malformedValue(descriptor);
    QByteArray content = "[General]\n";
    // The other cipher rows get a proper value, the letter a repeated to their length, since a
    // missing one would be refused in place of the row under test. Rows of other kinds are left
    // out and take their defaults. The name is used through data(), which needs a name that ends
    // in a zero byte, as a string literal does.
    for (const settings::SettingDescriptor& other : settings::kSettings) {
        // Compares addresses, which works because both references point into the one table; a copy
        // of the descriptor would match no row.
        if (&other == &descriptor)
            content += other.name.data() + QByteArray("=") + value + "\n";
        else if (other.kind == settings::SettingKind::Cipher)
            content += other.name.data() + QByteArray("=") + QByteArray(other.length, 'a') + "\n";
    }
    writeFile(content);
    try {
        // The load that creates nothing is used, so the refusal has to come from the file just
        // written.
        app::loadExistingSettings();
        QFAIL("a malformed value was accepted");
    } catch (const app::SettingsError& error) {
        QVERIFY2(error.message().contains(text(descriptor.name)), qPrintable(error.message()));
        QVERIFY2(error.message().contains(m_path), qPrintable(error.message()));
        QVERIFY2(error.message().contains(rule), qPrintable(error.message()));
    }
    QCOMPARE(fileBytes(m_path), content);
}

// The manual page lists the keys of the settings file, and the table holds the same keys in the
// same order.
void SettingsTest::manualPageListsTheTable()
{
    // The source folder is a macro that expands to a string literal and is joined to the path by
    // the compiler, so the test reads the page in the source tree and not an installed one.
    QFile page(QStringLiteral(QUORRIN_SOURCE_DIR "/data/man/quorrin-monitor.1"));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString manual = QString::fromUtf8(page.readAll());
    // The search narrows down in three steps: the file's name at the end of a line, the next .RS
    // that opens an indented block, and the first .RE after it. A nested block inside the list
    // would end it too early, and the keys after it would be missing.
    const qsizetype file = manual.indexOf(QStringLiteral("RemoteServerMonitor.ini\n"));
    QVERIFY(file > 0);
    const qsizetype start = manual.indexOf(QStringLiteral("\n.RS\n"), file);
    const qsizetype end = manual.indexOf(QStringLiteral("\n.RE\n"), start);
    QVERIFY(start > 0 && end > start);
    // A key is the bold word on the line right after .TP. Each match takes in the line break
    // before .TP and the one after the key, so there has to be some text between two entries:
    // without it they would share a line break and the second would be passed over.
    static const QRegularExpression keyLine(QStringLiteral("\n\\.TP\n\\.B (\\S+)\n"));
    QStringList listed;
    // The + 1 takes in the line break that begins the closing .RE, so a key on the last line of
    // the block still has the line break that the pattern asks for.
    auto matches = keyLine.globalMatch(manual.mid(start, end - start + 1));
    while (matches.hasNext())
        listed << matches.next().captured(1);
    QStringList table;
    for (const settings::SettingDescriptor& row : settings::kSettings)
        table << text(row.name);
    // Compares the lists as they stand, so a key that is missing, added or in another place fails
    // the test.
    QCOMPARE(listed, table);
}

// Warn and critical depend on each other, and load stands alone. The refusals are whole messages
// with %1 for the path, which the test fills in; the numbers in those rows are fillers that are
// not compared.
void SettingsTest::addedRowsAreWrittenReadAndChecked_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<double>("load");
    QTest::addColumn<int>("warn");
    QTest::addColumn<int>("critical");
    QTest::addColumn<QString>("refusal");  // empty: read

    QTest::newRow("absent: the defaults") << QByteArray() << 1.5 << 80 << 95 << QString();
    // Critical may equal the warning: its lowest value is the 70 read for TestWarn, and 70 is not
    // below it.
    QTest::newRow("a decimal and both bounds")
        << QByteArray("TestLoad=0.25\nTestWarn=70\nTestCritical=70\n") << 0.25 << 70 << 70 << QString();
    QTest::newRow("the highest decimal") << QByteArray("TestLoad=64\n") << 64.0 << 80 << 95 << QString();
    // The bound is the value that the file gives for TestWarn, 90, and not its default of 80. 85
    // would pass against the default and is refused here.
    QTest::newRow("critical below warn")
        << QByteArray("TestWarn=90\nTestCritical=85\n") << 0.0 << 0 << 0
        << QStringLiteral("The setting TestCritical in the settings file %1 is \"85\"; it must be a whole "
                          "percentage from 90 (TestWarn) to 100.");
    // TestWarn is absent, so its default of 80 is the bound, and 79 is the first value below it.
    QTest::newRow("critical below the default warn")
        << QByteArray("TestCritical=79\n") << 0.0 << 0 << 0
        << QStringLiteral("The setting TestCritical in the settings file %1 is \"79\"; it must be a whole "
                          "percentage from 80 (TestWarn) to 100.");
    // The number lies between 0.01 and 64, so it is the count of four decimals that is refused,
    // though the message states the range as for the other rows.
    QTest::newRow("too many decimals")
        << QByteArray("TestLoad=1.2345\n") << 0.0 << 0 << 0
        << QStringLiteral("The setting TestLoad in the settings file %1 is \"1.2345\"; it must be a load per "
                          "processor from 0.01 to 64.");
    QTest::newRow("a decimal comma") << QByteArray("TestLoad=\"1,5\"\n") << 0.0 << 0 << 0
                                     << QStringLiteral("The setting TestLoad in the settings file %1 is \"1,5\"; "
                                                       "it must be a load per processor from 0.01 to 64.");
    QTest::newRow("below the lowest decimal")
        << QByteArray("TestLoad=0\n") << 0.0 << 0 << 0
        << QStringLiteral("The setting TestLoad in the settings file %1 is \"0\"; it must be a load per processor "
                          "from 0.01 to 64.");
}

// A table of a test's own, with a decimal and a cross-check between two keys, goes through the
// same loops: a new file holds its defaults, and a file is read and refused by each row's rule.
void SettingsTest::addedRowsAreWrittenReadAndChecked()
{
    QFETCH(QByteArray, lines);
    QFETCH(double, load);
    QFETCH(int, warn);
    QFETCH(int, critical);
    // Hides the helper refusal() within this function; here the name is the expected message.
    QFETCH(QString, refusal);

    using settings::SettingDescriptor;
    using settings::SettingKind;
    // The rows belong to no real key, so all three carry Key::Count and their values are found by
    // position: 0 is the load, 1 the warning, 2 the critical value. The lowestFrom of 1 points at
    // TestWarn in the same way, so moving a row means changing that index and the at() calls
    // below.
    constexpr std::array<SettingDescriptor, 3> kTable = {{
        {.key = settings::Key::Count,
         .name = "TestLoad",
         .kind = SettingKind::Decimal,
         .defaultNumber = 1.5,
         .lowest = 0.01,
         .highest = 64,
         .form = "a load per processor from %1 to %2"},
        {.key = settings::Key::Count,
         .name = "TestWarn",
         .kind = SettingKind::Whole,
         .defaultNumber = 80,
         .lowest = 1,
         .highest = 100,
         .form = "a whole percentage from %1 to %2"},
        {.key = settings::Key::Count,
         .name = "TestCritical",
         .kind = SettingKind::Whole,
         .defaultNumber = 95,
         .highest = 100,
         .lowestFrom = 1,
         .form = "a whole percentage from %1 to %2"},
    }};

    // Not the path that cleanup() removes: the file of one data row is still there when the next
    // row starts, and the writing below sets the same three keys in it again.
    const QString path = m_dir.filePath(QStringLiteral("added.ini"));
    {
        QSettings fresh(path, QSettings::IniFormat);
        settings::writeSettingValues(fresh, kTable, settings::newSettingValues(kTable));
        fresh.sync();
    }
    // The whole file is compared, so it may hold nothing but the three defaults. They are expected
    // in alphabetical order, not in that of the table.
    QCOMPARE(QString::fromLatin1(fileBytes(path)),
             QStringLiteral("[General]\nTestCritical=95\nTestLoad=1.5\nTestWarn=80\n"));

    // Starts over without the defaults, so that a key left out of the row's lines is really
    // absent.
    QFile::remove(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\n" + lines);
    // Closed before QSettings opens the path, so that the lines are on disk and not still in the
    // buffer of this QFile.
    file.close();
    const QSettings written(path, QSettings::IniFormat);
    try {
        // The path is passed besides the QSettings object because the messages name the file.
        const settings::SettingValues values = settings::readSettingValues(written, kTable, path);
        // Fails when the load accepted a row that expects a refusal, before its filler numbers
        // could be compared.
        QVERIFY2(refusal.isEmpty(), "a value that breaks its rule was accepted");
        QCOMPARE(values.at(0).toDouble(), load);
        QCOMPARE(values.at(1).toInt(), warn);
        QCOMPARE(values.at(2).toInt(), critical);
    } catch (const settings::SettingsError& error) {
        // If a row that should be read is refused, the expected text is empty and differs from any
        // real message, so that case fails here as well.
        QCOMPARE(error.message(), refusal.arg(path));
    }
}

// Runs with a QCoreApplication and no window system, so the settings can be tested on a machine
// without a display.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
