/*
 * Edits the settings file line by line instead of having QSettings rewrite it. load fills
 * m_values, which text, check and changedRows then use as the baseline, so it must succeed before
 * they are called. save runs the whole path: check the texts, pick the changed rows, merge them
 * into the bytes now on disk through withValues, replace the file and load it again. Problems come
 * back from save as a Refusal, with a row past the table's end when the file and not a value is at
 * fault.
 */
#include "app/SettingsEditor.h"

#include "files/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <utility>

namespace quorrin::app {

namespace {

using settings::kSettings;
using settings::SettingsError;

// One past the table's last index: test for it before using a refusal's row to index kSettings.
constexpr std::size_t kNoRefusalRow = settings::kSettingCount;

// The line QSettings writes for one key and text: the text quoted and escaped as the INI format
// needs (a comma, a quotation mark, a leading space), so that it reads back as the same text.
QByteArray settingLine(const QString& key, const QString& text)
{
    // QSettings does the quoting itself: the pair is written to a scratch INI file and the
    // finished line is read back. The folder and the file go when this object is destroyed.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("line.ini"));
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(key, text);
        file.sync();
    }
    QFile written(path);
    if (!folder.isValid() || !written.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray prefix = key.toUtf8() + '=';
    for (const QByteArray& line : written.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line;
    }
    return QByteArray();
}

QByteArray keyOf(const QByteArray& line)
{
    const qsizetype equals = line.indexOf('=');
    // Spaces around the name are dropped, so " TrayIcon = 1" gives "TrayIcon". A line without '=',
    // such as a blank one, gives an empty key, which withValues takes as holding no key.
    return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

bool isSectionLine(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}

bool isGeneralSection(const QByteArray& line)
{
    return line.trimmed().compare("[General]", Qt::CaseInsensitive) == 0;
}

}  // namespace

SettingsEditor::SettingsEditor(QString path) : m_path(std::move(path))
{ }

std::vector<std::size_t> SettingsEditor::shownRows()
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (kSettings[i].group != settings::SettingGroup::None)
            rows.push_back(i);
    }
    return rows;
}

void SettingsEditor::load()
{
    QSettings file(m_path, QSettings::IniFormat);
    file.setFallbacksEnabled(false);
    // QSettings reports no error for a file that does not exist, so existence is tested
    // separately; otherwise a missing file would read as all defaults.
    if (file.status() != QSettings::NoError || !QFile::exists(m_path)) {
        throw SettingsError(
            QStringLiteral("The settings file %1 cannot be read.").arg(QDir::toNativeSeparators(m_path)));
    }
    // Assigned only after every value was read: when the read throws, the values of the last
    // successful load stay.
    m_values = settings::readSettingValues(file, kSettings, m_path);
}

QString SettingsEditor::text(std::size_t row) const
{
    return settings::settingValueText(kSettings[row], m_values.at(row));
}

SettingsEditor::Texts SettingsEditor::texts() const
{
    Texts result;
    for (const std::size_t row : shownRows())
        result[row] = text(row);
    return result;
}

std::optional<SettingsEditor::Refusal> SettingsEditor::check(const Texts& texts) const
{
    // Filled in table order, one entry for each row passed, because readSettingValue gets the rows
    // before the current one from it. A new DiskWarnPercent is thus already in place when
    // DiskCriticalPercent is read.
    settings::SettingValues values;
    values.reserve(kSettings.size());
    for (std::size_t row = 0; row < kSettings.size(); ++row) {
        const auto given = texts.find(row);
        // A row without a given text, or one that is not shown, keeps its loaded value, so the
        // positions in values still match the table.
        if (given == texts.end() || kSettings[row].group == settings::SettingGroup::None) {
            values.push_back(m_values.at(row));
            continue;
        }
        try {
            values.push_back(settings::readSettingValue(kSettings, values, row, QVariant(given->second), m_path));
        } catch (const SettingsError& error) {
            return Refusal{row, error.message()};
        }
    }
    return std::nullopt;
}

std::vector<std::size_t> SettingsEditor::changedRows(const Texts& texts) const
{
    std::vector<std::size_t> rows;
    for (const auto& [row, given] : texts) {
        // The comparison is with the loaded value's text, not with the file as it is now.
        if (kSettings[row].group != settings::SettingGroup::None && given != text(row))
            rows.push_back(row);
    }
    return rows;
}

std::optional<SettingsEditor::Refusal> SettingsEditor::save(const Texts& texts)
{
    // Nothing is written unless every given text passes, so one bad value holds back the good ones
    // too.
    if (auto refusal = check(texts))
        return refusal;
    const std::vector<std::size_t> changed = changedRows(texts);
    if (changed.empty())
        return std::nullopt;
    const QString shown = QDir::toNativeSeparators(m_path);
    // The file is read afresh, so lines that were changed on disk since load are carried over,
    // except those of the keys being set.
    QFile current(m_path);
    if (!current.open(QIODevice::ReadOnly)) {
        return Refusal{kNoRefusalRow,
                       QStringLiteral("The settings file %1 cannot be read: %2.").arg(shown, current.errorString())};
    }
    std::map<QString, QString> values;
    for (const std::size_t row : changed)
        values[settings::text(kSettings[row].name)] = texts.at(row);
    const QByteArray bytes = withValues(current.readAll(), values);
    current.close();
    if (const std::optional<QString> problem = files::writeWholeFile(m_path, bytes))
        return Refusal{kNoRefusalRow,
                       QStringLiteral("The settings file %1 cannot be written: %2.").arg(shown, *problem)};
    // Brings m_values up to what was written; saving the same texts again then finds no changed
    // row.
    try {
        load();
    } catch (const SettingsError& error) {
        return Refusal{kNoRefusalRow, error.message()};
    }
    return std::nullopt;
}

QByteArray SettingsEditor::withValues(const QByteArray& file, const std::map<QString, QString>& values)
{
    QList<QByteArray> lines = file.split('\n');
    // A final newline makes split return an extra empty element, and an empty file gives one as
    // well. It is dropped because the return statement adds the last newline back.
    if (file.isEmpty() || file.endsWith('\n'))
        lines.removeLast();
    std::map<QByteArray, QByteArray> pending;  // key: its new line
    for (const auto& [key, text] : values) {
        if (QByteArray line = settingLine(key, text); !line.isEmpty())
            pending[key.toUtf8()] = line;
    }

    // The general section is the lines before the first section and those of [General].
    QList<QByteArray> result;
    bool general = true;
    qsizetype insertAt = -1;  // after the general section's last key, or after its header
    for (const QByteArray& line : std::as_const(lines)) {
        if (isSectionLine(line)) {
            general = isGeneralSection(line);
            result.append(line);
            if (general)
                insertAt = result.size();
            continue;
        }
        // A key of the same name in another section is a different setting, so the lookup is
        // skipped there and the line is copied.
        const auto found = general ? pending.find(keyOf(line)) : pending.end();
        if (found == pending.end()) {
            result.append(line);
        } else if (!found->second.isEmpty()) {
            // The first matching line takes the new text and leaves an empty entry in pending.
            // That entry marks the key as written: later repeats are dropped, and the loop over
            // pending below does not count it as missing.
            result.append(std::exchange(found->second, QByteArray()));  // a repeated key's line goes
        }
        // Blank and comment lines without '=' do not move the position. With "[General]", "A=1", a
        // blank line and "[X]", it ends at 2, so a new key goes directly after "A=1" and before
        // the blank line.
        if (general && !keyOf(line).isEmpty())
            insertAt = result.size();
    }
    QList<QByteArray> missing;
    for (const auto& [key, line] : pending) {
        if (!line.isEmpty())
            missing.append(line);
    }
    if (!missing.isEmpty() && insertAt < 0) {
        // Neither a key outside a section nor a [General] section: one at the top.
        missing.prepend("[General]");
        // The empty line parts the new section from what follows: adding C=3 to a file of "[X]"
        // and "B=2" gives "[General]", "C=3", a blank line, "[X]", "B=2".
        if (!result.isEmpty())
            missing.append(QByteArray());
        insertAt = 0;
    }
    // Adding i keeps the new lines in their order; a fixed position would reverse them and put the
    // header last.
    for (qsizetype i = 0; i < missing.size(); ++i)
        result.insert(insertAt + i, missing[i]);
    return result.join('\n') + '\n';
}

}  // namespace quorrin::app
