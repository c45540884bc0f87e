#pragma once

// The output grammar of the monitoring plugins' development guidelines, for checking what the
// plugin prints:
//
//     line     = "QUORRIN " state " - " text [ " | " perfdata ]
//     text     = any characters but "|" and line breaks
//     perfdata = value *( " " value )
//     value    = label "=" number [ uom ] [ ";" [warn] [ ";" [crit] [ ";" [min] [ ";" [max] ] ] ] ]
//     label    = "'" 1*( any character but "'" and "=", or "''" ) "'"  |  1*( not space, "'" or "=" )
//     number   = 1*( "-" / "0".."9" / "." )          (the guidelines' class [-0-9.])
//     uom      = "s" / "us" / "ms" / "%" / "B" / "KB" / "MB" / "TB" / "c"
//     warn, crit, min, max = *( "-" / "0".."9" / "." / "~" / "@" / ":" )  (ranges for warn/crit)

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quorrin::testsupport {

struct PerfItem {
    QString label;  // unquoted, "''" read as "'"
    QString value;
    QString unit;
    QStringList thresholds;  // warn, crit, min, max as given (possibly fewer, possibly empty)
};

struct PluginLine {
    bool valid = false;
    QString why;  // what did not match, when not valid
    QString state;
    QString text;
    QList<PerfItem> perf;
};

// Reads the performance data part; false (with why) when a value breaks the grammar.
inline bool parsePerfData(const QString& perfdata, QList<PerfItem>& items, QString& why)
{
    static const QRegularExpression value(
        QStringLiteral(R"(\G(?:'((?:[^'=]|'')+)'|([^ '=]+))=([-0-9.]+)(s|us|ms|%|B|KB|MB|TB|c)?)"
                       R"(((?:;[-0-9.~@:]*){0,4})(?: |$))"));
    static const QRegularExpression number(QStringLiteral(R"(^-?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$)"));
    if (perfdata.isEmpty()) {
        why = QStringLiteral("empty performance data after \"|\"");
        return false;
    }
    qsizetype at = 0;
    while (at < perfdata.size()) {
        const QRegularExpressionMatch match = value.match(perfdata, at);
        if (!match.hasMatch() || match.capturedStart() != at) {
            why = QStringLiteral("performance data breaks the grammar at: %1").arg(perfdata.mid(at));
            return false;
        }
        PerfItem item;
        item.label = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        item.label.replace(QStringLiteral("''"), QStringLiteral("'"));
        item.value = match.captured(3);
        item.unit = match.captured(4);
        if (!number.match(item.value).hasMatch()) {
            why = QStringLiteral("the value \"%1\" is no number").arg(item.value);
            return false;
        }
        const QString thresholds = match.captured(5);
        if (!thresholds.isEmpty())
            item.thresholds = thresholds.mid(1).split(u';');
        items << item;
        at = match.capturedEnd();
    }
    return true;
}

inline PluginLine parsePluginLine(const QString& line)
{
    PluginLine result;
    static const QRegularExpression head(
        QStringLiteral(R"(^QUORRIN (OK|WARNING|CRITICAL|UNKNOWN) - ([^|\r\n]*?)(?: \| ([^|\r\n]*))?$)"));
    const QRegularExpressionMatch match = head.match(line);
    if (!match.hasMatch()) {
        result.why = QStringLiteral("not \"QUORRIN <STATE> - <text> [| <perfdata>]\": %1").arg(line);
        return result;
    }
    result.state = match.captured(1);
    result.text = match.captured(2);
    if (result.text.isEmpty()) {
        result.why = QStringLiteral("empty text: %1").arg(line);
        return result;
    }
    if (match.capturedStart(3) >= 0 && !parsePerfData(match.captured(3), result.perf, result.why))
        return result;
    result.valid = true;
    return result;
}

// The item with this label, or none.
inline const PerfItem* perfItem(const PluginLine& line, const QString& label)
{
    for (const PerfItem& item : line.perf)
        if (item.label == label)
            return &item;
    return nullptr;
}

}  // namespace quorrin::testsupport
