#pragma once

#include "settings/SettingFile.h"
#include "settings/SettingTable.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace quorrin::app {

// What the Settings window does with the settings file, without the window: the rows it shows,
// the text of each, their check by the table's own rules and messages, and the write of what
// changed. Every row of a group is shown; the Cipher rows are in none and are neither shown nor
// changed. The write changes only the lines of the keys whose text changed: every other line of
// the file (the cipher values, keys of no row, comments) stays byte for byte, and the file is
// replaced as a whole (files::writeWholeFile: its mode kept) or left as it was.
class SettingsEditor {
public:
    // The texts of the shown rows by their row in settings::kSettings.
    using Texts = std::map<std::size_t, QString>;

    struct Refusal {
        std::size_t row;  // settings::kSettingCount when the file itself failed
        QString message;  // the settings file's own message for the value
    };

    explicit SettingsEditor(QString path);

    // The rows of settings::kSettings that the window shows, in the table's order.
    static std::vector<std::size_t> shownRows();

    // Reads the file as the program's start does; throws SettingsError with its message.
    void load();
    const QString& path() const { return m_path; }

    // A row's text as the file holds it, or its default when the file does not name it: "1" or
    // "0" for a Switch, the choice's text for a Choice.
    QString text(std::size_t row) const;
    Texts texts() const;

    // The first text that the file would refuse, with the file's message; a cross-check takes the
    // earlier row's text as given here.
    std::optional<Refusal> check(const Texts& texts) const;

    // The rows whose text differs from what load read.
    std::vector<std::size_t> changedRows(const Texts& texts) const;

    // Checks the texts, then writes the changed ones into the file as it is now. Returns the
    // refusal, or why the file could not be written; nothing when it was written (or nothing
    // changed). What was written is then what load reads.
    std::optional<Refusal> save(const Texts& texts);

    // The file's bytes with each key of values set to its text: a key's line in the general
    // section is replaced (a repeated one removed), a key that has none gets one at the end of
    // that section. Every other line stays as it is.
    static QByteArray withValues(const QByteArray& file, const std::map<QString, QString>& values);

private:
    QString m_path;
    settings::SettingValues m_values;
};

}  // namespace quorrin::app
