#include "app/Settings.h"

#include "app/AppLog.h"
#include "files/FileKind.h"
#include "files/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <memory>
#include <type_traits>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::app {

namespace {

const QString kOrganisation = QStringLiteral("Quorrin");
const QString kApplication = QStringLiteral("RemoteServerMonitor");

using settings::Key;

// Where each row of the table goes in Settings, in the table's order.
struct Binding {
    Key key;
    void (*put)(Settings& into, const QVariant& value);
};

template<typename T> void assign(T& target, const QVariant& value)
{
    if constexpr (std::is_enum_v<T>)
        target = static_cast<T>(value.toInt());
    else
        target = value.value<T>();
}

template<auto field> void put(Settings& into, const QVariant& value)
{
    assign(into.*field, value);
}

template<auto part, auto field> void putIn(Settings& into, const QVariant& value)
{
    assign(into.*part.*field, value);
}

using remote::ProgramSettings;
using store::CipherSettings;

constexpr std::array<Binding, settings::kSettingCount> kBindings = {{
    {Key::CipherKey, putIn<&Settings::cipher, &CipherSettings::cipherKey>},
    {Key::PasswordPrefix, putIn<&Settings::cipher, &CipherSettings::passwordPrefix>},
    {Key::PasswordSuffix, putIn<&Settings::cipher, &CipherSettings::passwordSuffix>},
    {Key::PlinkProgram, putIn<&Settings::programs, &ProgramSettings::plinkProgram>},
    {Key::PuttyProgram, putIn<&Settings::programs, &ProgramSettings::puttyProgram>},
    {Key::ConsoleTerminal, putIn<&Settings::programs, &ProgramSettings::consoleTerminal>},
    {Key::KeyFile, putIn<&Settings::programs, &ProgramSettings::keyFile>},
    {Key::ProbeTimeLimit, put<&Settings::probeTimeLimit>},
    {Key::DesktopNotifications, putIn<&Settings::alerts, &AlertSettings::desktopNotifications>},
    {Key::AlertCommand, putIn<&Settings::alerts, &AlertSettings::alertCommand>},
    {Key::ConcurrentProbes, put<&Settings::concurrentProbes>},
    {Key::TrayIcon, put<&Settings::trayIcon>},
    {Key::CloseToTray, put<&Settings::closeToTray>},
    {Key::HistoryDays, put<&Settings::historyDays>},
    {Key::SshClient, putIn<&Settings::programs, &ProgramSettings::sshClient>},
    {Key::SshProgram, putIn<&Settings::programs, &ProgramSettings::sshProgram>},
    {Key::ReuseConnections, putIn<&Settings::programs, &ProgramSettings::reuseConnections>},
    {Key::HealthChecks, putIn<&Settings::programs, &ProgramSettings::healthChecks>},
    {Key::DiskWarnPercent, putIn<&Settings::health, &HealthThresholds::diskWarnPercent>},
    {Key::DiskCriticalPercent, putIn<&Settings::health, &HealthThresholds::diskCriticalPercent>},
    {Key::MemoryWarnPercent, putIn<&Settings::health, &HealthThresholds::memoryWarnPercent>},
    {Key::MemoryCriticalPercent, putIn<&Settings::health, &HealthThresholds::memoryCriticalPercent>},
    {Key::LoadWarnPerCpu, putIn<&Settings::health, &HealthThresholds::loadWarnPerCpu>},
}};

constexpr bool bindingsFollowTheTable()
{
    for (std::size_t i = 0; i < kBindings.size(); ++i) {
        if (static_cast<std::size_t>(kBindings[i].key) != i)
            return false;
    }
    return true;
}
static_assert(bindingsFollowTheTable(), "every row of the settings' table has its binding at its position");

Settings settingsOf(const settings::SettingValues& values)
{
    Settings result;
    for (std::size_t i = 0; i < kBindings.size(); ++i)
        kBindings[i].put(result, values[i]);
    return result;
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
                                .arg(QDir::toNativeSeparators(path), files::systemErrorText()));
    }
    ::close(fd);
    return true;
}

Settings writeNewSettings(const QString& path)
{
    const settings::SettingValues values = settings::newSettingValues(settings::kSettings);
    {
        auto file = openSettings();
        settings::writeSettingValues(*file, settings::kSettings, values);
        file->sync();
        if (file->status() == QSettings::NoError)
            return settingsOf(values);
    }
    // Leave no half-written file behind: the next start would refuse it.
    QFile::remove(path);
    throw SettingsError(QStringLiteral("The settings file %1 cannot be written.").arg(QDir::toNativeSeparators(path)));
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
        throw SettingsError(
            QStringLiteral("The settings file %1 cannot be examined: %2.").arg(shown, files::systemErrorText()));
    }
    if (!S_ISREG(info.st_mode)) {
        throw SettingsError(QStringLiteral("The settings file %1 is %2, not a regular file, and is not used. Replace "
                                           "it with a regular file of your own, or remove it to have a new one made.")
                                .arg(shown, files::fileKind(info.st_mode)));
    }
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw SettingsError(
            QStringLiteral("The settings file %1 cannot be read: %2.").arg(shown, files::systemErrorText()));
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

    return settingsOf(settings::readSettingValues(*file, settings::kSettings, path));
}

}  // namespace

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
        qCDebug(lcApp) << "settings file made:" << path;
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
                                           "deciphered without its %2.")
                                .arg(QDir::toNativeSeparators(path), settings::name(Key::CipherKey)));
    }
    refuseUntrustedFile(path);
    Settings settings = readSettings(path);
    qCDebug(lcApp) << "settings file read:" << path;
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
