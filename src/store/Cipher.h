#pragma once

#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The password cipher: a keyed exclusive-or over the Windows-1252 codes of a password, whose key
// is a slice of CipherKey chosen by the password's length. Pure functions; the settings are only
// read.
namespace quorrin::store {

// Exact forms of the three cipher settings.
constexpr qsizetype kCipherKeyLength = 77;      // lower-case letters and digits
constexpr qsizetype kPasswordPrefixLength = 7;  // lower-case letters
constexpr qsizetype kPasswordSuffixLength = 9;  // lower-case letters
constexpr qsizetype kKeySliceLength = 4;        // shorter where CipherKey ends

bool isValidCipherKey(const QByteArray& value);
bool isValidPasswordPrefix(const QByteArray& value);
bool isValidPasswordSuffix(const QByteArray& value);

// Each code of text combined by exclusive-or with a key code; position i (from 1) uses key
// character ((i - 1) mod L) + 1. Its own inverse for a given key. The key must not be empty
// (throws std::invalid_argument, so that nothing is ever stored unenciphered).
QByteArray CryptText(QByteArray text, const QByteArray& key);

// The key for a text of length n: kKeySliceLength characters of CipherKey starting at its n-th
// (from 1), fewer where the key ends. None for n outside 1..77 (or beyond a short key).
std::optional<QByteArray> KeySlice(qsizetype n, const CipherSettings& settings);

// The codes to store in ServerPassword for a password as typed. None when its length has no key
// slice (empty, or more than 77 characters) or when one of its characters has no Windows-1252
// code (see cp1252::firstUnrepresentable to find which).
std::optional<QByteArray> encipher(const QString& plain, const CipherSettings& settings);

// The password as typed (short form not expanded) from the stored codes. None when the stored
// text is empty or longer than 77 codes: it cannot be deciphered.
std::optional<QString> decipher(const QByteArray& stored, const CipherSettings& settings);

// The password used to log in: a deciphered password starting with "#" is the rest of it between
// PasswordPrefix and PasswordSuffix; any other one is used as it is.
QString loginPassword(const QString& deciphered, const CipherSettings& settings);

}  // namespace quorrin::store
