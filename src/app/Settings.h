#pragma once

#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QString>
#include <stdexcept>

namespace quorrin::app {

// The program's settings, read once at start.
struct Settings {
    store::CipherSettings cipher;
    remote::ProgramSettings programs;
};

// A settings file that exists but cannot be used; the message names the key and the file.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The INI file in the user's configuration directory (XDG_CONFIG_HOME moves it).
QString settingsFilePath();

// Reads the settings file; when it does not exist, generates the three cipher settings from a
// cryptographically strong random source and writes the file with mode 0600.
// Throws SettingsError for a file with a missing or malformed cipher value (never rewritten), and
// for a file that someone else may have changed: not a regular file of this user's own, or one
// that the group or others can write.
Settings loadOrCreateSettings();

}  // namespace quorrin::app
