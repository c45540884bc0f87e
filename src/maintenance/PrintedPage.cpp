#include "maintenance/PrintedPage.h"

#include <QFontMetricsF>
#include <cmath>

namespace quorrin::maintenance {

PrintedPage::PrintedPage(const QString& family, qreal pointSize, int tabColumns, qreal fontScale)
    : m_pointSize(pointSize), m_tabColumns(tabColumns), m_fontScale(fontScale > 0 ? fontScale : 1)
{
    m_font.setFamily(family);
    m_font.setPointSizeF(m_pointSize * m_fontScale);
    m_font.setBold(false);
}

qreal PrintedPage::tabStopWidth() const
{
    return m_tabColumns * QFontMetricsF(m_font).averageCharWidth();
}

void PrintedPage::changed()
{
    if (m_changed)
        m_changed();
}

void PrintedPage::clear()
{
    m_runs.clear();
    m_pieces.clear();
    m_position = QPointF(0, 0);
    m_nextOffset = 0;
    changed();
}

void PrintedPage::setFontSize(qreal pointSize)
{
    m_pointSize = pointSize;
    m_font.setPointSizeF(m_pointSize * m_fontScale);
}

QStringList PrintedPage::lines() const
{
    QStringList lines;
    bool open = false;
    for (const PrintedRun& run : m_runs) {
        // A new entry starts only after a run that ended its line: "A" Stay, "B" End, "C" Stay
        // give "AB" and "C".
        if (!open)
            lines.append(QString());
        lines.last() += run.text;
        open = !run.endsLine;
    }
    return lines;
}

void PrintedPage::setFontBold(bool bold)
{
    m_font.setBold(bold);
}

void PrintedPage::print(const QString& text, LineEnd end)
{
    const QFontMetricsF metrics(m_font);
    // With stops every 40, a TAB at 95 moves to (2 + 1) * 40 = 120, and one at exactly 80 also to
    // 120. The 1e-9 below makes a position that is a rounding error short of 80 count as 80.
    const qreal tabStop = tabStopWidth();
    m_runs.push_back(PrintedRun{text, m_pointSize, m_font.bold(), end == LineEnd::End, m_position});

    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype tab = text.indexOf(QLatin1Char('\t'), from);
        const qsizetype to = tab < 0 ? text.size() : tab;
        if (to > from) {
            const QString piece = text.mid(from, to - from);
            m_pieces.push_back(PrintedPiece{piece, m_font, m_position, m_nextOffset + from});
            m_position.rx() += metrics.horizontalAdvance(piece);
        }
        if (tab < 0)
            break;
        // The next tab stop strictly right of the position.
        m_position.setX((std::floor(m_position.x() / tabStop + 1e-9) + 1) * tabStop);
        from = tab + 1;
    }

    // A line feed follows the text when it ended its line.
    m_nextOffset += text.size() + (end == LineEnd::End ? 1 : 0);
    if (end == LineEnd::End)
        m_position = QPointF(0, m_position.y() + metrics.lineSpacing());
    // Comes last, because the callback may read the page and has to find runs, position and offset
    // complete.
    changed();
}

}  // namespace quorrin::maintenance
