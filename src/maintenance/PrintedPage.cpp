#include "maintenance/PrintedPage.h"

#include <QFontMetricsF>
#include <cmath>

namespace quorrin::maintenance {

PrintedPage::PrintedPage(QString family, qreal pointSize, int tabColumns) : m_tabColumns(tabColumns)
{
    m_font.setFamily(family);
    m_font.setPointSizeF(pointSize);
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

void PrintedPage::Cls()
{
    m_runs.clear();
    m_pieces.clear();
    m_position = QPointF(0, 0);
    changed();
}

void PrintedPage::setFontSize(qreal pointSize)
{
    m_font.setPointSizeF(pointSize);
}

void PrintedPage::setFontBold(bool bold)
{
    m_font.setBold(bold);
}

void PrintedPage::Print(const QString& text, LineEnd end)
{
    const QFontMetricsF metrics(m_font);
    const qreal tabStop = tabStopWidth();
    m_runs.push_back(PrintedRun{text, m_font.pointSizeF(), m_font.bold(), end == LineEnd::End, m_position});

    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype tab = text.indexOf(QLatin1Char('\t'), from);
        const qsizetype to = tab < 0 ? text.size() : tab;
        if (to > from) {
            const QString piece = text.mid(from, to - from);
            m_pieces.push_back(PrintedPiece{piece, m_font, m_position});
            m_position.rx() += metrics.horizontalAdvance(piece);
        }
        if (tab < 0)
            break;
        // The next tab stop strictly right of the position.
        m_position.setX((std::floor(m_position.x() / tabStop + 1e-9) + 1) * tabStop);
        from = tab + 1;
    }

    if (end == LineEnd::End)
        m_position = QPointF(0, m_position.y() + metrics.lineSpacing());
    changed();
}

}  // namespace quorrin::maintenance
