#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Conversion between typed text (Unicode) and the single-byte codes of the Windows-1252 code page,
// the form in which the password cipher works and passwords are stored.
//
// All 256 codes map to one character each, so every stored byte decodes and encodes back to
// itself. The codes 0x00..0x7F and 0xA0..0xFF are the characters U+0000..U+007F and
// U+00A0..U+00FF; 0x80..0x9F carry the typographic characters of Windows-1252 (euro sign, quotes,
// dashes and so on). The five codes that Windows-1252 leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, map to the control characters U+0081, U+008D, U+008F, U+0090 and U+009D, as Windows itself
// converts them, and those characters encode back to the same codes.
namespace quorrin::store::cp1252 {

// The character of one code.
char16_t toUnicode(unsigned char code);

// The code of one UTF-16 unit; none when Windows-1252 cannot represent it (surrogates included).
std::optional<unsigned char> fromUnicode(char16_t ch);

// Every code as its character; never fails.
QString decode(const QByteArray& codes);

// The codes of a text; none when one of its characters cannot be represented.
std::optional<QByteArray> encode(const QString& text);

// Index (in UTF-16 units) of the first character that Windows-1252 cannot represent, or -1 when
// every character can be. A character outside the Basic Multilingual Plane counts as one, at the
// index of its first unit.
qsizetype firstUnrepresentable(const QString& text);

}  // namespace quorrin::store::cp1252
