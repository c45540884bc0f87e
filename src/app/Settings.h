#pragma once

#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QString>
#include <stdexcept>

namespace quorrin::app {

// How the monitor tells the administrator that a server's state changed.
struct AlertSettings {
    bool desktopNotifications = true;  // DesktopNotifications: 1 or 0
    QString alertCommand;              // AlertCommand: a program started for each change; empty: none
};

// When the health section of a status probe is a warning or critical (check/HealthJudgement.h).
struct HealthThresholds {
    int diskWarnPercent = 90;       // DiskWarnPercent 1-100: a filesystem or its inodes this full
    int diskCriticalPercent = 95;   // DiskCriticalPercent: from DiskWarnPercent to 100
    int memoryWarnPercent = 10;     // MemoryWarnPercent 0-100: memory available below this share
    int memoryCriticalPercent = 5;  // MemoryCriticalPercent: from 0 to MemoryWarnPercent
    double loadWarnPerCpu = 2.0;    // LoadWarnPerCpu 0.1-100: the 15-minute load per processor
};

// The program's settings, read once at start.
struct Settings {
    store::CipherSettings cipher;
    remote::ProgramSettings programs;
    AlertSettings alerts;
    HealthThresholds health;  // HealthChecks itself is programs.healthChecks
    // Seconds a hidden probe may run before its client is ended; 0: no limit.
    int probeTimeLimit = kDefaultProbeTimeLimit;

    // How many status probes a check cycle keeps running at once; 1: one server after the other.
    int concurrentProbes = kDefaultConcurrentProbes;

    // TrayIcon: the monitor shows an icon in the desktop's tray where the desktop has one.
    bool trayIcon = true;
    // CloseToTray: closing the window hides it to the tray icon (Quit in its menu ends the
    // program); without a tray icon closing ends the program as always.
    bool closeToTray = false;
    // How many days the history file keeps its changes and cycles.
    int historyDays = kDefaultHistoryDays;

    static constexpr int kDefaultProbeTimeLimit = 60;
    static constexpr int kMaximumProbeTimeLimit = 86400;
    static constexpr int kDefaultConcurrentProbes = 1;
    static constexpr int kMaximumConcurrentProbes = 64;
    static constexpr int kDefaultHistoryDays = 90;
    static constexpr int kMaximumHistoryDays = 3650;
};

// A settings file that exists but cannot be used; the message names the key and the file.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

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
