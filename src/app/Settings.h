#pragma once

#include "remote/ProgramSettings.h"
#include "settings/SettingFile.h"
#include "settings/SettingTable.h"
#include "store/LoginCredentials.h"

#include <QString>

namespace quorrin::app {

// How the monitor tells the administrator that a server's state changed.
struct AlertSettings {
    bool desktopNotifications = settings::defaultSwitch(settings::Key::DesktopNotifications);
    // A program started for each change; empty: none.
    QString alertCommand = settings::defaultText(settings::Key::AlertCommand);
};

// When the health section of a status probe is a warning or critical (check/HealthJudgement.h).
struct HealthThresholds {
    // A filesystem or its inodes this full (percent) is a warning, from the next critical.
    int diskWarnPercent = settings::defaultWhole(settings::Key::DiskWarnPercent);
    int diskCriticalPercent = settings::defaultWhole(settings::Key::DiskCriticalPercent);
    // Memory available below this share of the total (percent) is a warning, below the next critical.
    int memoryWarnPercent = settings::defaultWhole(settings::Key::MemoryWarnPercent);
    int memoryCriticalPercent = settings::defaultWhole(settings::Key::MemoryCriticalPercent);
    // The 15-minute load per processor above which a server is a warning.
    double loadWarnPerCpu = settings::defaultDecimal(settings::Key::LoadWarnPerCpu);
};

// The program's settings, read once at start. Each value's key, default and range are its row
// of settings::kSettings.
struct Settings {
    store::CipherSettings cipher;
    remote::ProgramSettings programs;
    AlertSettings alerts;
    HealthThresholds health;  // HealthChecks itself is programs.healthChecks
    // Seconds a hidden probe may run before its client is ended; 0: no limit.
    int probeTimeLimit = kDefaultProbeTimeLimit;

    // How many status probes a check cycle keeps running at once; 1: one server after the other.
    int concurrentProbes = kDefaultConcurrentProbes;

    // The monitor shows an icon in the desktop's tray where the desktop has one.
    bool trayIcon = settings::defaultSwitch(settings::Key::TrayIcon);
    // Closing the window hides it to the tray icon (Quit in its menu ends the program); without a
    // tray icon closing ends the program as always.
    bool closeToTray = settings::defaultSwitch(settings::Key::CloseToTray);
    // How many days the history file keeps its changes and cycles.
    int historyDays = kDefaultHistoryDays;

    static constexpr int kDefaultProbeTimeLimit = settings::defaultWhole(settings::Key::ProbeTimeLimit);
    static constexpr int kMaximumProbeTimeLimit = settings::highestWhole(settings::Key::ProbeTimeLimit);
    static constexpr int kDefaultConcurrentProbes = settings::defaultWhole(settings::Key::ConcurrentProbes);
    static constexpr int kMaximumConcurrentProbes = settings::highestWhole(settings::Key::ConcurrentProbes);
    static constexpr int kDefaultHistoryDays = settings::defaultWhole(settings::Key::HistoryDays);
    static constexpr int kMaximumHistoryDays = settings::highestWhole(settings::Key::HistoryDays);
};

// A settings file that exists but cannot be used; the message names the key and the file.
using SettingsError = settings::SettingsError;

// The INI file in the user's configuration directory (XDG_CONFIG_HOME moves it), or the file
// that useSettingsFile named.
QString settingsFilePath();

// Makes path the settings file of this program from now on, in place of the user's (a program's
// option: quorrin-check --settings FILE). It is read and refused as the user's file would be.
void useSettingsFile(const QString& path);

// Reads the settings file; when it does not exist, generates the three cipher settings from a
// cryptographically strong random source and writes the file with mode 0600.
// Every other key is written with its default; a file that lacks one reads as its default.
// Throws SettingsError for a file with a missing or malformed cipher value, or a malformed value
// of another key (the file is never rewritten).
// A file that someone else may have changed is refused too: not a regular file of this user's
// own, or one that the group or others can write.
Settings loadOrCreateSettings();

// Reads the settings file without ever creating or changing it, for programs that must leave
// the user's files alone. Throws SettingsError when the file does not exist (the stored
// passwords cannot be deciphered without its CipherKey) and wherever loadOrCreateSettings does.
Settings loadExistingSettings();

// A helper program of ours (quorrin-askpass): beside the running program (a build tree), else in
// the install's libexec folder (<prefix>/libexec/quorrin beside <prefix>/bin); empty when it is
// in neither. Both loads fill ProgramSettings::askpassProgram with it.
QString helperProgram(const QString& name);

}  // namespace quorrin::app
