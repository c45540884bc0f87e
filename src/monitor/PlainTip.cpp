/*
 * Uses Qt's own rich-text guess to decide whether a tooltip text needs escaping.
 */
#include "monitor/PlainTip.h"

#include <QTextDocument>

namespace quorrin::monitor {

QString plainTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace quorrin::monitor
