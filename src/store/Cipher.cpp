/*
 * Enciphers a typed password for storage and deciphers the stored bytes, running both through the
 * same exclusive-or. encipher turns the text into Windows-1252 codes, takes the key from KeySlice
 * by their count and hands both to CryptText; decipher arrives at the same key because the
 * exclusive-or keeps the length. loginPassword is a separate, later step that expands the short
 * form. No state is kept between calls.
 */
#include "store/Cipher.h"

#include "store/Cp1252.h"

#include <algorithm>
#include <stdexcept>

namespace quorrin::store {

namespace {

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerLetters(const QByteArray& value, qsizetype length)
{
    return value.size() == length && std::all_of(value.begin(), value.end(), isLowerLetter);
}

}  // namespace

bool isValidCipherKey(const QByteArray& value)
{
    return value.size() == kCipherKeyLength
        && std::all_of(value.begin(), value.end(), [](char c) { return isLowerLetter(c) || isDigit(c); });
}

bool isValidPasswordPrefix(const QByteArray& value)
{
    return isLowerLetters(value, kPasswordPrefixLength);
}

bool isValidPasswordSuffix(const QByteArray& value)
{
    return isLowerLetters(value, kPasswordSuffixLength);
}

QByteArray CryptText(QByteArray text, const QByteArray& key)
{
    if (key.isEmpty())
        throw std::invalid_argument("CryptText needs a non-empty key");
    const qsizetype n = text.size();
    const qsizetype keyLength = key.size();
    for (qsizetype i = 0; i < n; ++i)
        text[i] = static_cast<char>(text[i] ^ key[i % keyLength]);
    return text;
}

std::optional<QByteArray> KeySlice(qsizetype n, const CipherSettings& settings)
{
    // The actual key's size is checked besides the fixed limit, so a short or empty key yields no
    // slice instead of an empty one, on which CryptText would throw. With a 77-character key, n =
    // 75 gives characters 75 to 77 and n = 77 just the last one.
    if (n < 1 || n > kCipherKeyLength || n > settings.cipherKey.size())
        return std::nullopt;
    return settings.cipherKey.mid(n - 1, kKeySliceLength);
}

std::optional<QByteArray> encipher(const QString& plain, const CipherSettings& settings)
{
    const auto codes = cp1252::encode(plain);
    if (!codes)
        return std::nullopt;
    const auto key = KeySlice(codes->size(), settings);
    if (!key)
        return std::nullopt;
    return CryptText(*codes, *key);
}

std::optional<QString> decipher(const QByteArray& stored, const CipherSettings& settings)
{
    const auto key = KeySlice(stored.size(), settings);
    if (!key)
        return std::nullopt;
    return cp1252::decode(CryptText(stored, *key));
}

QString loginPassword(const QString& deciphered, const CipherSettings& settings)
{
    if (deciphered.startsWith(QLatin1Char('#'))) {
        return QString::fromLatin1(settings.passwordPrefix) + deciphered.mid(1)
            + QString::fromLatin1(settings.passwordSuffix);
    }
    return deciphered;
}

}  // namespace quorrin::store
