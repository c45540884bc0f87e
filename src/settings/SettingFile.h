#pragma once

#include "settings/SettingTable.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

// The loops over a table of settings: the values of a new file, their writing, and the reading of
// a file with each row's validation and message. The program's table is kSettings; a test may
// give a table of its own.
namespace quorrin::settings {

// A settings file that exists but cannot be used; the message names the key and the file.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

using SettingTable = std::span<const SettingDescriptor>;

// One value per row, in the row's order: a QByteArray for a Cipher row, a QString for Program and
// Text, a bool for Switch, an int for Whole and for Choice (the choice's position), a double for
// Decimal.
using SettingValues = std::vector<QVariant>;

// What a file holds under one key as QSettings reads it; nothing: the key is absent.
using Written = std::optional<QVariant>;

// Each row's default; a Cipher row's value drawn from its alphabet at random by a
// cryptographically strong source, every character equally likely.
SettingValues newSettingValues(SettingTable table);

// Writes each value under its row's key, in the form it is read back.
void writeSettingValues(QSettings& file, SettingTable table, const SettingValues& values);

// Reads each row: an absent key (or an empty Program) reads as its default; a missing Cipher
// value or any malformed value throws SettingsError, which names the key, the value as it stands
// in the file, the file at path and what the value must be.
SettingValues readSettingValues(const QSettings& file, SettingTable table, const QString& path);

// One row of readSettingValues: the value of the row at index from what is written under its key,
// or SettingsError with the file's message; earlier holds the values of the rows before it (a
// cross-check's lowest is one of them). The Settings window checks what is typed through it.
QVariant readSettingValue(SettingTable table, const SettingValues& earlier, std::size_t index, const Written& written,
                          const QString& path);

// The text a value is written as in the file, and read back from.
QString settingValueText(const SettingDescriptor& descriptor, const QVariant& value);

}  // namespace quorrin::settings
