#include "app/Settings.h"

#include "store/Cipher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::app {

namespace {

const QString kOrganisation = QStringLiteral("Quorrin");
const QString kApplication = QStringLiteral("RemoteServerMonitor");

const QString kCipherKey = QStringLiteral("CipherKey");
const QString kPasswordPrefix = QStringLiteral("PasswordPrefix");
const QString kPasswordSuffix = QStringLiteral("PasswordSuffix");
const QString kPlinkProgram = QStringLiteral("PlinkProgram");
const QString kPuttyProgram = QStringLiteral("PuttyProgram");
const QString kConsoleTerminal = QStringLiteral("ConsoleTerminal");
const QString kKeyFile = QStringLiteral("KeyFile");
const QString kDesktopNotifications = QStringLiteral("DesktopNotifications");
const QString kAlertCommand = QStringLiteral("AlertCommand");
const QString kProbeTimeLimit = QStringLiteral("ProbeTimeLimit");
const QString kConcurrentProbes = QStringLiteral("ConcurrentProbes");
const QString kTrayIcon = QStringLiteral("TrayIcon");
const QString kCloseToTray = QStringLiteral("CloseToTray");
const QString kHistoryDays = QStringLiteral("HistoryDays");
const QString kSshClient = QStringLiteral("SshClient");
const QString kSshProgram = QStringLiteral("SshProgram");
const QString kReuseConnections = QStringLiteral("ReuseConnections");
const QString kHealthChecks = QStringLiteral("HealthChecks");
const QString kDiskWarnPercent = QStringLiteral("DiskWarnPercent");
const QString kDiskCriticalPercent = QStringLiteral("DiskCriticalPercent");
const QString kMemoryWarnPercent = QStringLiteral("MemoryWarnPercent");
const QString kMemoryCriticalPercent = QStringLiteral("MemoryCriticalPercent");
const QString kLoadWarnPerCpu = QStringLiteral("LoadWarnPerCpu");

QString sshClientText(remote::SshClient client)
{
    return client == remote::SshClient::OpenSsh ? QStringLiteral("openssh") : QStringLiteral("plink");
}

// The user's own file only: no fallback to a system-wide file, so that the file named in a message
// is the one that holds the value.
// The file useSettingsFile named; empty for the user's own.
QString& chosenSettingsFile()
{
    static QString path;
    return path;
}

std::unique_ptr<QSettings> openSettings()
{
    if (!chosenSettingsFile().isEmpty()) {
        auto settings = std::make_unique<QSettings>(chosenSettingsFile(), QSettings::IniFormat);
        settings->setFallbacksEnabled(false);
        return settings;
    }
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                                                kApplication);
    settings->setFallbacksEnabled(false);
    return settings;
}

// One character of alphabet, every character equally likely (rejection sampling, so that no
// character is favoured by the wrap-around of the generator's range).
char randomCharacter(QRandomGenerator& generator, const QByteArray& alphabet)
{
    const quint64 range = quint64(1) << 32;
    const quint64 count = quint64(alphabet.size());
    const quint64 limit = range - range % count;
    for (;;) {
        const quint64 value = generator.generate();
        if (value < limit)
            return alphabet[qsizetype(value % count)];
    }
}

QByteArray randomText(qsizetype length, const QByteArray& alphabet)
{
    QRandomGenerator& generator = *QRandomGenerator::system();
    QByteArray text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = randomCharacter(generator, alphabet);
    return text;
}

const QByteArray kLetters = QByteArrayLiteral("abcdefghijklmnopqrstuvwxyz");
const QByteArray kLettersAndDigits = QByteArrayLiteral("abcdefghijklmnopqrstuvwxyz0123456789");

store::CipherSettings generateCipherSettings()
{
    return {randomText(store::kCipherKeyLength, kLettersAndDigits), randomText(store::kPasswordPrefixLength, kLetters),
            randomText(store::kPasswordSuffixLength, kLetters)};
}

// Creates the file only if it does not exist yet, readable and writable by its owner alone.
// Returns false when it exists already; throws when it can neither be created nor found.
bool createFileExclusively(const QString& path)
{
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(directory)) {
        throw SettingsError(QStringLiteral("The folder of the settings file %1 cannot be created.")
                                .arg(QDir::toNativeSeparators(path)));
    }
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw SettingsError(QStringLiteral("The settings file %1 cannot be created: %2.")
                                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
    return true;
}

Settings writeNewSettings(const QString& path)
{
    Settings result;
    result.cipher = generateCipherSettings();

    {
        auto file = openSettings();
        file->setValue(kCipherKey, QString::fromLatin1(result.cipher.cipherKey));
        file->setValue(kPasswordPrefix, QString::fromLatin1(result.cipher.passwordPrefix));
        file->setValue(kPasswordSuffix, QString::fromLatin1(result.cipher.passwordSuffix));
        file->setValue(kPlinkProgram, result.programs.plinkProgram);
        file->setValue(kPuttyProgram, result.programs.puttyProgram);
        file->setValue(kConsoleTerminal, result.programs.consoleTerminal);
        file->setValue(kKeyFile, result.programs.keyFile);
        file->setValue(kDesktopNotifications,
                       result.alerts.desktopNotifications ? QStringLiteral("1") : QStringLiteral("0"));
        file->setValue(kAlertCommand, result.alerts.alertCommand);
        file->setValue(kProbeTimeLimit, QString::number(result.probeTimeLimit));
        file->setValue(kConcurrentProbes, QString::number(result.concurrentProbes));
        file->setValue(kTrayIcon, result.trayIcon ? QStringLiteral("1") : QStringLiteral("0"));
        file->setValue(kCloseToTray, result.closeToTray ? QStringLiteral("1") : QStringLiteral("0"));
        file->setValue(kHistoryDays, QString::number(result.historyDays));
        file->setValue(kSshClient, sshClientText(result.programs.sshClient));
        file->setValue(kSshProgram, result.programs.sshProgram);
        file->setValue(kReuseConnections, QString::number(result.programs.reuseConnections));
        file->setValue(kHealthChecks, result.programs.healthChecks ? QStringLiteral("1") : QStringLiteral("0"));
        file->setValue(kDiskWarnPercent, QString::number(result.health.diskWarnPercent));
        file->setValue(kDiskCriticalPercent, QString::number(result.health.diskCriticalPercent));
        file->setValue(kMemoryWarnPercent, QString::number(result.health.memoryWarnPercent));
        file->setValue(kMemoryCriticalPercent, QString::number(result.health.memoryCriticalPercent));
        file->setValue(kLoadWarnPerCpu, QString::number(result.health.loadWarnPerCpu, 'f', 1));
        file->sync();
        if (file->status() == QSettings::NoError)
            return result;
    }
    // Leave no half-written file behind: the next start would refuse it.
    QFile::remove(path);
    throw SettingsError(QStringLiteral("The settings file %1 cannot be written.").arg(QDir::toNativeSeparators(path)));
}

// The text of one key, or none when the key is absent; a value that is no single text (a list,
// a typed value) is malformed.
std::optional<QString> readText(const QSettings& file, const QString& key, const QString& path)
{
    if (!file.contains(key))
        return std::nullopt;
    const QVariant value = file.value(key);
    if (value.typeId() != QMetaType::QString) {
        throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 is not a "
                                           "single text.")
                                .arg(key, QDir::toNativeSeparators(path)));
    }
    return value.toString();
}

QByteArray readCipherValue(const QSettings& file, const QString& key, const QString& path,
                           bool (*isValid)(const QByteArray&), const QString& form)
{
    const auto text = readText(file, key, path);
    if (!text) {
        throw SettingsError(QStringLiteral("The setting %1 is missing from the settings file %2.")
                                .arg(key, QDir::toNativeSeparators(path)));
    }
    const QByteArray value = text->toLatin1();
    if (QString::fromLatin1(value) != *text || !isValid(value)) {
        throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 must be %3.")
                                .arg(key, QDir::toNativeSeparators(path), form));
    }
    return value;
}

QString readProgram(const QSettings& file, const QString& key, const QString& path, const QString& fallback)
{
    const auto text = readText(file, key, path);
    return text && !text->isEmpty() ? *text : fallback;
}

// "1" or "0", nothing else; the fallback when the key is absent.
bool readSwitch(const QSettings& file, const QString& key, const QString& path, bool fallback)
{
    const auto text = readText(file, key, path);
    if (!text)
        return fallback;
    if (*text == QLatin1String("1"))
        return true;
    if (*text == QLatin1String("0"))
        return false;
    throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 must be 1 or 0, not \"%3\".")
                            .arg(key, QDir::toNativeSeparators(path), *text));
}

// A whole number from lowest to highest, written as plain decimal digits; the fallback when the
// key is absent. The message names the key, the value as it stands in the file, the file and
// what the value must be.
int readWholeNumber(const QSettings& file, const QString& key, const QString& path, int lowest, int highest,
                    int fallback, const QString& form)
{
    if (!file.contains(key))
        return fallback;
    const QVariant value = file.value(key);
    // A value with a comma reads as a list; the message shows it as it stands in the file.
    const QString text = value.typeId() == QMetaType::QString ? value.toString()
                                                              : value.toStringList().join(QStringLiteral(", "));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (value.typeId() == QMetaType::QString && digits.match(text).hasMatch()) {
        const int number = text.toInt();
        if (number >= lowest && number <= highest)
            return number;
    }
    throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 is \"%3\"; it must be %4.")
                            .arg(key, QDir::toNativeSeparators(path), text, form));
}

// Whole seconds from 0 to the maximum.
int readProbeTimeLimit(const QSettings& file, const QString& path)
{
    return readWholeNumber(
        file, kProbeTimeLimit, path, 0, Settings::kMaximumProbeTimeLimit, Settings::kDefaultProbeTimeLimit,
        QStringLiteral("whole seconds from 0 to %1 (0: no time limit)").arg(Settings::kMaximumProbeTimeLimit));
}

// How many probes run at once, from 1 to the maximum.
int readConcurrentProbes(const QSettings& file, const QString& path)
{
    return readWholeNumber(file, kConcurrentProbes, path, 1, Settings::kMaximumConcurrentProbes,
                           Settings::kDefaultConcurrentProbes,
                           QStringLiteral("a whole number from 1 to %1 (1: one server after the other)")
                               .arg(Settings::kMaximumConcurrentProbes));
}

// "plink" or "openssh"; plink when the key is absent.
remote::SshClient readSshClient(const QSettings& file, const QString& path)
{
    const auto text = readText(file, kSshClient, path);
    if (!text || *text == QLatin1String("plink"))
        return remote::SshClient::Plink;
    if (*text == QLatin1String("openssh"))
        return remote::SshClient::OpenSsh;
    throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 must be plink or openssh, not \"%3\".")
                            .arg(kSshClient, QDir::toNativeSeparators(path), *text));
}

// Whole seconds from 0 (no reuse) to the maximum.
int readReuseConnections(const QSettings& file, const QString& path)
{
    return readWholeNumber(file, kReuseConnections, path, 0, remote::ProgramSettings::kMaximumReuseConnections,
                           remote::ProgramSettings::kDefaultReuseConnections,
                           QStringLiteral("whole seconds from 0 to %1 (0: no connection is kept open)")
                               .arg(remote::ProgramSettings::kMaximumReuseConnections));
}

// A decimal number from lowest to highest with at most three digits after the point ("2",
// "1.5"); the fallback when the key is absent.
double readDecimal(const QSettings& file, const QString& key, const QString& path, double lowest, double highest,
                   double fallback, const QString& form)
{
    const auto text = readText(file, key, path);
    if (!text)
        return fallback;
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,3})?$"));
    if (decimal.match(*text).hasMatch()) {
        const double number = text->toDouble();
        if (number >= lowest && number <= highest)
            return number;
    }
    throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 is \"%3\"; it must be %4.")
                            .arg(key, QDir::toNativeSeparators(path), *text, form));
}

// The thresholds of the health section; a critical threshold on the wrong side of its warning
// threshold is malformed too, and the message names both.
HealthThresholds readHealthThresholds(const QSettings& file, const QString& path)
{
    const HealthThresholds defaults;
    HealthThresholds result;
    result.diskWarnPercent = readWholeNumber(file, kDiskWarnPercent, path, 1, 100, defaults.diskWarnPercent,
                                             QStringLiteral("a whole percentage from 1 to 100"));
    result.diskCriticalPercent = readWholeNumber(
        file, kDiskCriticalPercent, path, result.diskWarnPercent, 100,
        std::max(defaults.diskCriticalPercent, result.diskWarnPercent),
        QStringLiteral("a whole percentage from %1 (%2) to 100").arg(kDiskWarnPercent).arg(result.diskWarnPercent));
    result.memoryWarnPercent = readWholeNumber(file, kMemoryWarnPercent, path, 0, 100, defaults.memoryWarnPercent,
                                               QStringLiteral("a whole percentage from 0 to 100"));
    result.memoryCriticalPercent = readWholeNumber(
        file, kMemoryCriticalPercent, path, 0, result.memoryWarnPercent,
        std::min(defaults.memoryCriticalPercent, result.memoryWarnPercent),
        QStringLiteral("a whole percentage from 0 to %1 (%2)").arg(kMemoryWarnPercent).arg(result.memoryWarnPercent));
    result.loadWarnPerCpu = readDecimal(file, kLoadWarnPerCpu, path, 0.1, 100, defaults.loadWarnPerCpu,
                                        QStringLiteral("a decimal number from 0.1 to 100 (\"2\", \"1.5\")"));
    return result;
}

// What the file at path is, for a message.
QString fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

// The settings name the programs that receive the servers' passwords, so a file that someone
// else can have changed is not used, as OpenSSH refuses its own files: it must be a regular
// file (not a link), owned by this user, that neither the group nor others can write. It is
// looked at without following a link and without waiting, so a FIFO there cannot hold the start.
void refuseUntrustedFile(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(nativePath.constData(), &info) != 0) {
        throw SettingsError(QStringLiteral("The settings file %1 cannot be examined: %2.")
                                .arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!S_ISREG(info.st_mode)) {
        throw SettingsError(QStringLiteral("The settings file %1 is %2, not a regular file, and is not used. Replace "
                                           "it with a regular file of your own, or remove it to have a new one made.")
                                .arg(shown, fileKind(info.st_mode)));
    }
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw SettingsError(QStringLiteral("The settings file %1 cannot be read: %2.")
                                .arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const int statResult = ::fstat(fd, &info);
    ::close(fd);
    if (statResult != 0 || !S_ISREG(info.st_mode)) {
        throw SettingsError(
            QStringLiteral("The settings file %1 changed while it was examined and is not used.").arg(shown));
    }
    if (info.st_uid != ::geteuid()) {
        throw SettingsError(
            QStringLiteral("The settings file %1 belongs to another user (uid %2) and is not used: whoever owns it "
                           "can choose the programs that receive the passwords. Check what it holds, then make it "
                           "yours (as root: chown %3 %1), or remove it to have a new one made.")
                .arg(shown)
                .arg(info.st_uid)
                .arg(::geteuid()));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw SettingsError(QStringLiteral("The settings file %1 can be changed by other users (mode %2) and is not "
                                           "used: whoever changes it can choose the programs that receive the "
                                           "passwords. Check what it holds, then fix it with: chmod go-w %1")
                                .arg(shown, QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))));
    }
}

// Reads a file that refuseUntrustedFile has examined and opened for reading.
Settings readSettings(const QString& path)
{
    const auto file = openSettings();
    if (file->fileName() != path) {
        throw SettingsError(QStringLiteral("The settings were looked for in %1, but are kept in %2.")
                                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(file->fileName())));
    }
    if (file->status() != QSettings::NoError) {
        throw SettingsError(QStringLiteral("The settings file %1 cannot be read.").arg(QDir::toNativeSeparators(path)));
    }

    Settings result;
    result.cipher.cipherKey = readCipherValue(
        *file, kCipherKey, path, store::isValidCipherKey,
        QStringLiteral("exactly %1 characters, each a lower-case letter or a digit").arg(store::kCipherKeyLength));
    result.cipher.passwordPrefix = readCipherValue(
        *file, kPasswordPrefix, path, store::isValidPasswordPrefix,
        QStringLiteral("exactly %1 lower-case letters").arg(store::kPasswordPrefixLength));
    result.cipher.passwordSuffix = readCipherValue(
        *file, kPasswordSuffix, path, store::isValidPasswordSuffix,
        QStringLiteral("exactly %1 lower-case letters").arg(store::kPasswordSuffixLength));

    const remote::ProgramSettings defaults;
    result.programs.plinkProgram = readProgram(*file, kPlinkProgram, path, defaults.plinkProgram);
    result.programs.puttyProgram = readProgram(*file, kPuttyProgram, path, defaults.puttyProgram);
    result.programs.consoleTerminal = readProgram(*file, kConsoleTerminal, path, defaults.consoleTerminal);
    result.programs.keyFile = readText(*file, kKeyFile, path).value_or(defaults.keyFile);
    result.programs.sshClient = readSshClient(*file, path);
    result.programs.sshProgram = readProgram(*file, kSshProgram, path, defaults.sshProgram);
    result.programs.reuseConnections = readReuseConnections(*file, path);
    result.programs.healthChecks = readSwitch(*file, kHealthChecks, path, defaults.healthChecks);
    result.health = readHealthThresholds(*file, path);

    const AlertSettings alertDefaults;
    result.alerts.desktopNotifications = readSwitch(*file, kDesktopNotifications, path,
                                                    alertDefaults.desktopNotifications);
    result.alerts.alertCommand = readText(*file, kAlertCommand, path).value_or(alertDefaults.alertCommand);
    result.probeTimeLimit = readProbeTimeLimit(*file, path);
    result.concurrentProbes = readConcurrentProbes(*file, path);
    const Settings settingDefaults;
    result.trayIcon = readSwitch(*file, kTrayIcon, path, settingDefaults.trayIcon);
    result.closeToTray = readSwitch(*file, kCloseToTray, path, settingDefaults.closeToTray);
    result.historyDays = readWholeNumber(*file, kHistoryDays, path, 1, Settings::kMaximumHistoryDays,
                                         Settings::kDefaultHistoryDays,
                                         QStringLiteral("whole days from 1 to %1").arg(Settings::kMaximumHistoryDays));
    return result;
}

}  // namespace

SettingsError::SettingsError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
{ }

void useSettingsFile(const QString& path)
{
    chosenSettingsFile() = path;
}

QString settingsFilePath()
{
    if (!chosenSettingsFile().isEmpty())
        return chosenSettingsFile();
    // Where QSettings keeps the user's INI file, worked out without opening it: QSettings reads
    // the file as it is made, and the file must be examined before anything reads it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + kOrganisation
        + QLatin1Char('/') + kApplication + QStringLiteral(".ini");
}

Settings loadOrCreateSettings()
{
    const QString path = settingsFilePath();
    Settings settings;
    if (!QFileInfo::exists(path) && createFileExclusively(path)) {
        settings = writeNewSettings(path);
    } else {
        refuseUntrustedFile(path);
        settings = readSettings(path);
    }
    settings.programs.askpassProgram = helperProgram(QStringLiteral("quorrin-askpass"));
    return settings;
}

Settings loadExistingSettings()
{
    const QString path = settingsFilePath();
    if (!QFileInfo::exists(path)) {
        throw SettingsError(QStringLiteral("The settings file %1 does not exist; the stored passwords cannot be "
                                           "deciphered without its CipherKey.")
                                .arg(QDir::toNativeSeparators(path)));
    }
    refuseUntrustedFile(path);
    Settings settings = readSettings(path);
    settings.programs.askpassProgram = helperProgram(QStringLiteral("quorrin-askpass"));
    return settings;
}

QString helperProgram(const QString& name)
{
    if (QCoreApplication::instance() == nullptr)
        return QString();
    const QString programFolder = QCoreApplication::applicationDirPath();
    // A build tree keeps the helpers beside the programs; an install in <prefix>/libexec/quorrin.
    for (const QString& candidate :
         {programFolder + QLatin1Char('/') + name, programFolder + QStringLiteral("/../libexec/quorrin/") + name}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return file.canonicalFilePath();
    }
    return QString();
}

}  // namespace quorrin::app
