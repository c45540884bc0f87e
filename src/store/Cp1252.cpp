/*
 * Converts between UTF-16 text and Windows-1252 bytes one unit at a time, so a text and its codes
 * have the same length. toUnicode and fromUnicode share one table for 0x80 to 0x9F and pass the
 * other codes through unchanged. decode and encode apply them to whole strings, and
 * firstUnrepresentable finds the unit at which encode gave up.
 */
#include "store/Cp1252.h"

#include <array>

namespace quorrin::store::cp1252 {

namespace {

// Characters of the codes 0x80..0x9F. The undefined codes keep their own value as a C1 control.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80..0x87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88..0x8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90..0x97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98..0x9F
};

}  // namespace

char16_t toUnicode(unsigned char code)
{
    if (code >= 0x80 && code <= 0x9F)
        return kHighControls[code - 0x80];
    return char16_t(code);
}

std::optional<unsigned char> fromUnicode(char16_t ch)
{
    // U+0080 to U+009F are left to the table search: U+0081 stands at index 1 and gives 0x81,
    // while U+0080 is not in the table and gives none.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<unsigned char>(ch);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == ch)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

QString decode(const QByteArray& codes)
{
    QString text(codes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < codes.size(); ++i)
        text[i] = QChar(toUnicode(static_cast<unsigned char>(codes[i])));
    return text;
}

std::optional<QByteArray> encode(const QString& text)
{
    QByteArray codes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto code = fromUnicode(text[i].unicode());
        if (!code)
            return std::nullopt;
        codes[i] = static_cast<char>(*code);
    }
    return codes;
}

qsizetype firstUnrepresentable(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!fromUnicode(text[i].unicode()))
            return i;
    }
    return -1;
}

}  // namespace quorrin::store::cp1252
