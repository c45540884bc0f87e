#include "history/ChangeList.h"

#include <QStringList>

namespace quorrin::history {

namespace {

// A spreadsheet runs a cell that begins with one of these as a formula, and some drop a leading
// tab or carriage return first and then run the rest.
bool startsLikeFormula(const QString& field)
{
    if (field.isEmpty())
        return false;
    const char16_t first = field.front().unicode();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

bool reordersText(char16_t c)
{
    return c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Control characters of a server's text (a reason, a state) would be hidden, or move the cursor
// of a terminal that shows the file: they are written as visible escapes. A line feed stays a
// line feed, inside a quoted field.
QString visibleControls(const QString& field)
{
    QString text;
    text.reserve(field.size());
    for (const QChar c : field) {
        if (reordersText(c.unicode()))
            text += QStringLiteral("\\u{%1}").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else if (c == u'\n' || c.category() != QChar::Other_Control)
            text += c;
        else if (c == u'\t')
            text += QStringLiteral("\\t");
        else if (c == u'\r')
            text += QStringLiteral("\\r");
        else
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString csvField(const QString& original)
{
    QString field = visibleControls(original);
    if (startsLikeFormula(original))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

}  // namespace

QString whatChanged(const Change& change)
{
    // An empty old state marks the first sight of an aspect, as History::observe records it.
    if (change.oldState.isEmpty())
        return QStringLiteral("%1: first checked, %2").arg(change.aspect, change.newState);
    return QStringLiteral("%1: %2 \u2192 %3").arg(change.aspect, change.oldState, change.newState);
}

QString changeTimeText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QList<qsizetype> filterChanges(const QList<Change>& changes, const QString& domain, const QString& aspect)
{
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if ((domain.isEmpty() || changes[i].domain == domain) && (aspect.isEmpty() || changes[i].aspect == aspect))
            rows.append(i);
    }
    return rows;
}

QByteArray changesCsv(const QList<Change>& changes, const QList<qsizetype>& rows)
{
    // The column order here must match that of the fields below.
    QByteArray csv("time,server,aspect,old state,new state,reason\r\n");
    for (const qsizetype row : rows) {
        const Change& change = changes[row];
        const QStringList fields{
            changeTimeText(change.time), change.domain, change.aspect, change.oldState, change.newState, change.reason};
        QStringList quoted;
        for (const QString& field : fields)
            quoted.append(csvField(field));
        csv += quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return csv;
}

}  // namespace quorrin::history
