/*
 * Filters the characters typed into the editor's boxes: isTypedCharacter tells which characters
 * the rules concern, and the three key functions return what may enter a box, with no state kept
 * between calls.
 */
#include "maintenance/KeyRules.h"

namespace quorrin::maintenance {

bool isTypedCharacter(QChar ch)
{
    return ch.category() != QChar::Other_Control;
}

QString nameKeys(const QString& typed)
{
    QString result;
    result.reserve(typed.size());
    for (const QChar ch : typed) {
        if (ch == QLatin1Char(' '))
            continue;
        result.append(ch.isUpper() ? ch.toLower() : ch);
    }
    return result;
}

QString portKeys(const QString& typed)
{
    QString result;
    for (const QChar ch : typed) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            result.append(ch);
    }
    return result;
}

QString passwordKeys(const QString& typed, qsizetype boxLength, qsizetype selectedLength)
{
    // The selection is about to be replaced, so it counts as free: a full box with 3 characters
    // selected has room for 3.
    const qsizetype room = kLongestPassword - (boxLength - selectedLength);
    if (room <= 0)
        return QString();
    QString result = typed.left(room);
    if (!result.isEmpty() && result.back().isHighSurrogate() && result.size() < typed.size())
        result.chop(1);  // never half a character
    return result;
}

}  // namespace quorrin::maintenance
