/*
 * Turns a table of setting descriptors into values and back: fresh defaults, texts for a settings
 * file, and checked values read from one. Values are held by position, so entry i of the values
 * belongs to row i of the table in every function here. Reading goes through the table from the
 * first row to the last, because a number's bounds may be the value of an earlier row. An absent
 * key gives the row's default, except for a cipher, which has to be there. A malformed value
 * throws SettingsError with a message that names the key and the file.
 */
#include "settings/SettingFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace quorrin::settings {

namespace {

// One character of alphabet, every character equally likely (rejection sampling, so that no
// character is favoured by the wrap-around of the generator's range).
char randomCharacter(QRandomGenerator& generator, std::string_view alphabet)
{
    // The limit is the largest multiple of the alphabet's size within the 32-bit range. With 62
    // characters, 4294967296 % 62 is 4, so the limit is 4294967292 and the four highest values are
    // drawn again. The alphabet must not be empty, as its size is the divisor.
    const quint64 range = quint64(1) << 32;
    const auto count = quint64(alphabet.size());
    const quint64 limit = range - range % count;
    for (;;) {
        const quint64 value = generator.generate();
        if (value < limit)
            return alphabet[std::size_t(value % count)];
    }
}

QByteArray randomText(qsizetype length, std::string_view alphabet)
{
    // The system generator takes its numbers from the operating system, so the text does not
    // follow from a seed that could be repeated.
    QRandomGenerator& generator = *QRandomGenerator::system();
    QByteArray result(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        result[i] = randomCharacter(generator, alphabet);
    return result;
}

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The text of one key, or none when the key is absent; a value that is no single text (a list,
// a typed value) is malformed.
std::optional<QString> readText(const Written& written, const QString& key, const QString& path)
{
    if (!written)
        return std::nullopt;
    if (written->typeId() != QMetaType::QString) {
        throw SettingsError(
            QStringLiteral("The setting %1 in the settings file %2 is not a single text.").arg(key, shownPath(path)));
    }
    return written->toString();
}

QString numberText(double number)
{
    // Twelve significant digits cover what readNumber() accepts, at most six digits before the
    // point and three behind it, without an exponent. Trailing zeros go: 2.50 is written as "2.5".
    return QString::number(number, 'g', 12);
}

// "plink or openssh", "1 or 0".
QString choicesText(const SettingDescriptor& descriptor)
{
    QStringList choices;
    for (const std::string_view choice : descriptor.choices) {
        if (!choice.empty())
            choices << text(choice);
    }
    // A single choice stands alone, and an empty list gives an empty text; takeLast() below needs
    // an entry to take. Three choices read "a, b or c".
    if (choices.size() < 2)
        return choices.join(QString());
    const QString last = choices.takeLast();
    return choices.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QByteArray readCipher(const Written& file, const SettingDescriptor& descriptor, const QString& key, const QString& path)
{
    const auto value = readText(file, key, path);
    if (!value) {
        throw SettingsError(
            QStringLiteral("The setting %1 is missing from the settings file %2.").arg(key, shownPath(path)));
    }
    QByteArray bytes = value->toLatin1();
    // toLatin1() loses characters outside Latin-1, so the bytes are turned back and compared: a
    // changed character is refused rather than passed on as another. A row without an isValid
    // check refuses every value.
    if (QString::fromLatin1(bytes) != *value || descriptor.isValid == nullptr || !descriptor.isValid(bytes)) {
        throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 must be %3.")
                                .arg(key, shownPath(path), text(descriptor.form).arg(descriptor.length)));
    }
    return bytes;
}

bool readSwitch(const Written& file, const SettingDescriptor& descriptor, const QString& key, const QString& path)
{
    const auto value = readText(file, key, path);
    if (!value)
        return descriptor.defaultNumber != 0;
    // The comparison is exact: "true", "01" or an empty text is an error, not a switch that is
    // off.
    if (*value == QLatin1String("1"))
        return true;
    if (*value == QLatin1String("0"))
        return false;
    throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 must be 1 or 0, not \"%3\".")
                            .arg(key, shownPath(path), *value));
}

int readChoice(const Written& file, const SettingDescriptor& descriptor, const QString& key, const QString& path)
{
    const auto value = readText(file, key, path);
    if (!value)
        return static_cast<int>(descriptor.defaultNumber);
    // The value is the position in the list, counted with the empty entries. With the choices "",
    // "plink" and "openssh", the text "openssh" gives 2. Empty entries match nothing, so an empty
    // text in the file is refused.
    for (std::size_t i = 0; i < descriptor.choices.size(); ++i) {
        if (!descriptor.choices[i].empty() && *value == text(descriptor.choices[i]))
            return static_cast<int>(i);
    }
    throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 must be %3, not \"%4\".")
                            .arg(key, shownPath(path), choicesText(descriptor), *value));
}

// A number from lowest to highest, written as plain decimal digits (with up to three decimals
// for a Decimal row). The lowest or the highest is another row's value when the row is
// cross-checked; an absent value is the default moved within those bounds.
double readNumber(const Written& file, SettingTable table, const SettingValues& values, std::size_t index,
                  const QString& path)
{
    const SettingDescriptor& descriptor = table[index];
    const QString key = text(descriptor.name);
    // A bound of the row's own, or the value of the earlier row it names, with that row's name.
    const auto bound = [&](double own, int from) -> std::pair<double, QString> {
        if (from == kNoRow)
            return {own, numberText(own)};
        // Only the values of rows before this one exist yet, so a row named by lowestFrom or
        // highestFrom must stand earlier in the table; a later one would index past the end.
        const double value = values[static_cast<std::size_t>(from)].toDouble();
        return {value, QStringLiteral("%1 (%2)").arg(numberText(value), text(table[std::size_t(from)].name))};
    };
    const auto [lowest, lowestText] = bound(descriptor.lowest, descriptor.lowestFrom);
    const auto [highest, highestText] = bound(descriptor.highest, descriptor.highestFrom);
    // A default of 10 with bounds 20 to 60 becomes 20. Where bounds taken from other rows cross,
    // say lowest 50 and highest 30, the inner max() gives std::clamp the ordered pair it requires,
    // and the result is 50.
    if (!file)
        return std::clamp(descriptor.defaultNumber, lowest, std::max(lowest, highest));
    const QVariant& value = *file;
    // A value with a comma reads as a list; the message shows it as it stands in the file.
    const bool single = value.typeId() == QMetaType::QString;
    const QString written = single ? value.toString() : value.toStringList().join(QStringLiteral(", "));
    // Neither pattern lets a sign, an exponent or a space through, and six digits fit the int that
    // a Whole row is cast to. "12.5" passes for a Decimal row only, "12.3456" for none.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,3})?$"));
    const QRegularExpression& pattern = descriptor.kind == SettingKind::Decimal ? decimal : digits;
    if (single && pattern.match(written).hasMatch()) {
        const double number = written.toDouble();
        if (number >= lowest && number <= highest)
            return number;
    }
    throw SettingsError(QStringLiteral("The setting %1 in the settings file %2 is \"%3\"; it must be %4.")
                            .arg(key, shownPath(path), written, text(descriptor.form).arg(lowestText, highestText)));
}

}  // namespace

// what() gives the message as UTF-8, while m_message keeps it as a QString.
SettingsError::SettingsError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
{ }

// The type put into each QVariant is the one settingValueText() reads back: bytes for a cipher, an
// int for a whole number or a choice's position. Ciphers are drawn anew at each call, so two calls
// give different values for the same table.
SettingValues newSettingValues(SettingTable table)
{
    SettingValues values;
    values.reserve(table.size());
    for (const SettingDescriptor& descriptor : table) {
        switch (descriptor.kind) {
        case SettingKind::Cipher: values.emplace_back(randomText(descriptor.length, descriptor.alphabet)); break;
        case SettingKind::Program:
        case SettingKind::Text: values.emplace_back(text(descriptor.defaultText)); break;
        case SettingKind::Switch: values.emplace_back(descriptor.defaultNumber != 0); break;
        case SettingKind::Whole:
        case SettingKind::Choice: values.emplace_back(static_cast<int>(descriptor.defaultNumber)); break;
        case SettingKind::Decimal: values.emplace_back(descriptor.defaultNumber); break;
        }
    }
    return values;
}

// Writes the forms that readSettingValue() accepts: a switch as 1 or 0, and a choice by its name
// rather than its position, so position 1 of "plink" and "openssh" is written as "openssh".
QString settingValueText(const SettingDescriptor& descriptor, const QVariant& value)
{
    switch (descriptor.kind) {
    case SettingKind::Cipher: return QString::fromLatin1(value.toByteArray());
    case SettingKind::Program:
    case SettingKind::Text: return value.toString();
    case SettingKind::Switch: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case SettingKind::Whole: return QString::number(value.toInt());
    case SettingKind::Decimal: return numberText(value.toDouble());
    case SettingKind::Choice: return text(descriptor.choices.at(static_cast<std::size_t>(value.toInt())));
    }
    return QString();
}

// Needs one value for each row, in the table's order, as newSettingValues() and
// readSettingValues() build them.
void writeSettingValues(QSettings& file, SettingTable table, const SettingValues& values)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        file.setValue(text(table[i].name), settingValueText(table[i], values[i]));
}

QVariant readSettingValue(SettingTable table, const SettingValues& earlier, std::size_t index, const Written& written,
                          const QString& path)
{
    const SettingDescriptor& descriptor = table[index];
    const QString key = text(descriptor.name);
    switch (descriptor.kind) {
    case SettingKind::Cipher: return readCipher(written, descriptor, key, path);
    case SettingKind::Program: {
        const auto value = readText(written, key, path);
        // An empty program counts as absent and gets the default, whereas a Text row keeps an
        // empty text as its value.
        return value && !value->isEmpty() ? *value : text(descriptor.defaultText);
    }
    case SettingKind::Text: return readText(written, key, path).value_or(text(descriptor.defaultText));
    case SettingKind::Switch: return readSwitch(written, descriptor, key, path);
    case SettingKind::Whole: return static_cast<int>(readNumber(written, table, earlier, index, path));
    case SettingKind::Decimal: return readNumber(written, table, earlier, index, path);
    case SettingKind::Choice: return readChoice(written, descriptor, key, path);
    }
    return QVariant();
}

SettingValues readSettingValues(const QSettings& file, SettingTable table, const QString& path)
{
    SettingValues values;
    values.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const QString key = text(table[i].name);
        // Absent and empty are kept apart: only a key that the file lacks becomes nullopt and
        // leads to the default.
        const Written written = file.contains(key) ? Written(file.value(key)) : std::nullopt;
        // The values read so far are passed along as the earlier rows, and the new one is added
        // only after its check. The first malformed row throws, so the caller gets no partly read
        // list.
        values.push_back(readSettingValue(table, values, i, written, path));
    }
    return values;
}

}  // namespace quorrin::settings
