#include "maintenance/PrintSurface.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorrin::maintenance {

PrintSurface::PrintSurface(QWidget* parent, qreal fontScale)
    : QWidget(parent), m_page(QStringLiteral("Arial"), 8.25, 7, fontScale)
{
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAutoFillBackground(true);
    m_page.setChanged([this] { update(); });
}

void PrintSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setPen(palette().color(foregroundRole()));
    for (const PrintedPiece& piece : m_page.pieces()) {
        painter.setFont(piece.font);
        const QFontMetricsF metrics(piece.font, this);
        painter.drawText(QPointF(piece.topLeft.x(), piece.topLeft.y() + metrics.ascent()), piece.text);
    }
}

}  // namespace quorrin::maintenance
