/*
 * Picks the line worth showing out of a client's error output, and looks for given phrases in such
 * output.
 */
#include "internal/ErrorText.h"

#include <QStringList>

namespace quorrin::remote {

QString lastErrorLine(const QString& errorText)
{
    const QStringList lines = errorText.split(QLatin1Char('\n'));
    // From the last line up.
    for (qsizetype index = lines.size() - 1; index >= 0; --index) {
        // Trimming also takes off the carriage return of a line that ended in "\r\n".
        QString text = lines.at(index).trimmed();
        if (text.isEmpty())
            continue;
        // PuTTY's "FATAL ERROR: " and ssh's "ssh: " in front say nothing.
        for (const QString& prefix : {QStringLiteral("FATAL ERROR:"), QStringLiteral("ssh:")}) {
            if (text.startsWith(prefix))
                text = text.mid(prefix.size()).trimmed();
        }
        // The ellipsis counts towards the limit: 201 characters become the first 199 and the
        // ellipsis, 200 in all.
        constexpr qsizetype kLongest = 200;
        if (text.size() > kLongest)
            text = text.left(kLongest - 1) + QChar(0x2026);
        return text;
    }
    // Reached when the output is empty or holds nothing but white space.
    return QString();
}

bool holdsAnyPhrase(const QString& text, std::initializer_list<const char*> phrases)
{
    for (const char* phrase : phrases) {
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace quorrin::remote
