/*
 * Turns recorded changes into what a list shows and exports. filterChanges gives indices into the
 * caller's list, and changesCsv takes such indices with the same list, so the list must stay
 * unaltered between the two calls.
 */
#include "history/ChangeList.h"

#include <QStringList>

namespace quorrin::history {

namespace {

QString csvField(QString field)
{
    // The apostrophe goes in before the quoting below, so that it ends up inside the quotes: =a,b
    // becomes "'=a,b".
    if (!field.isEmpty()
        && (field.front() == QLatin1Char('=') || field.front() == QLatin1Char('+') || field.front() == QLatin1Char('-')
            || field.front() == QLatin1Char('@')))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round the outer
        // pair would be doubled too.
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
