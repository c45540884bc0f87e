/*
 * Paints the pieces that a PrintedPage has recorded and offers the same text to assistive
 * technology. Each print or clearing runs the callback set in the constructor, which asks for a
 * repaint, marks the cached text as stale and, while assistive technology listens, announces the
 * new text. Painting and the character lookups both work from the places recorded in the pieces.
 * Qt gets the accessible object through a factory that the first surface installs; that object
 * keeps no copy of the text and asks the surface each time.
 */
#include "maintenance/PrintSurface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <iterator>

namespace quorrin::maintenance {
namespace {

// The surface as a read-only, multi-line text: its printed lines, with the place of each
// character on the screen.
class PrintSurfaceAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PrintSurfaceAccessible(PrintSurface* surface) : QAccessibleWidget(surface, QAccessible::EditableText) { }

    PrintSurface* surface() const { return static_cast<PrintSurface*>(widget()); }

    // Qt asks here for the text interface; without this answer the text could not be read by
    // offset. The pointer is cast to that base class before it becomes a void pointer, because the
    // caller casts it back to exactly that type.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.editable = false;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return surface()->text();
        return QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface: no selection and no caret of its own.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        return surface()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(surface()->text().size()); }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return QString();
    }

    QRect characterRect(int offset) const override
    {
        // print() appends pieces with rising offsets, which the binary search below needs.
        const std::vector<PrintedPiece>& pieces = surface()->page().pieces();
        // The last piece that starts at or before the offset, if the offset falls inside it: the
        // TAB characters and line feeds between the pieces were not painted.
        const auto after = std::upper_bound(
            pieces.begin(), pieces.end(), qsizetype(offset),
            [](qsizetype wanted, const PrintedPiece& piece) { return wanted < piece.offset; });
        if (after == pieces.begin())
            return QRect();
        const PrintedPiece& piece = *std::prev(after);
        // For "ab", a TAB and "cd" the pieces start at 0 and 3. Offset 4 gives the second piece
        // and place 1, the "d"; offset 2, the TAB, gives the first piece and place 2, which is
        // past its end.
        const qsizetype inPiece = offset - piece.offset;
        if (inPiece >= piece.text.size())
            return QRect();
        const QRectF box = boxOf(piece, QFontMetricsF(piece.font), inPiece);
        return QRect(surface()->mapToGlobal(box.topLeft().toPoint()), box.size().toSize());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPointF local = surface()->mapFromGlobal(point);
        for (const PrintedPiece& piece : surface()->page().pieces()) {
            const QFontMetricsF metrics(piece.font);
            // Only the pieces of the point's line can hold it.
            if (local.y() < piece.topLeft.y() || local.y() > piece.topLeft.y() + metrics.height())
                continue;
            for (qsizetype inPiece = 0; inPiece < piece.text.size(); ++inPiece) {
                if (boxOf(piece, metrics, inPiece).contains(local))
                    return int(piece.offset + inPiece);
            }
        }
        return -1;
    }

private:
    // Where a character of a piece was painted, on the surface.
    static QRectF boxOf(const PrintedPiece& piece, const QFontMetricsF& metrics, qsizetype inPiece)
    {
        // The text before the character is measured as one string, as print() measures a piece;
        // adding up single widths would miss kerning.
        const qreal x = piece.topLeft.x() + metrics.horizontalAdvance(piece.text.left(inPiece));
        const qreal width = metrics.horizontalAdvance(piece.text.at(inPiece));
        return QRectF(x, piece.topLeft.y(), width, metrics.height());
    }
};

// Qt asks the factory about objects of other classes too, so it answers null for them. The name
// compared is the full one, namespace included, as the meta-object reports it.
QAccessibleInterface* accessibleSurface(const QString& className, QObject* object)
{
    if (className == QLatin1String("quorrin::maintenance::PrintSurface") && object != nullptr && object->isWidgetType())
        return new PrintSurfaceAccessible(static_cast<PrintSurface*>(object));
    return nullptr;
}

}  // namespace

PrintSurface::PrintSurface(QWidget* parent, qreal fontScale)
    : QWidget(parent), m_page(QStringLiteral("Arial"), 8.25, 7, fontScale)
{
    // A static local is initialised once per process, so further surfaces do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleSurface);
        return true;
    }();
    (void)installed;
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAutoFillBackground(true);
    m_page.setChanged([this] {
        update();
        // Has to come before text() below, which would otherwise return the join from before the
        // change.
        m_textKnown = false;
        // The text is joined only for assistive technology that listens.
        if (!QAccessible::isActive()) {
            // Emptied so that the first change after listening begins announces the whole text as
            // new.
            m_announced.clear();
            return;
        }
        const QString now = text();
        if (now != m_announced) {
            QAccessibleTextUpdateEvent event(this, 0, m_announced, now);
            QAccessible::updateAccessibility(&event);
        }
        m_announced = now;
    });
}

QString PrintSurface::text() const
{
    if (!m_textKnown) {
        m_text = m_page.lines().join(QLatin1Char('\n'));
        m_textKnown = true;
    }
    return m_text;
}

void PrintSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setPen(palette().color(foregroundRole()));
    for (const PrintedPiece& piece : m_page.pieces()) {
        painter.setFont(piece.font);
        const QFontMetricsF metrics(piece.font, this);
        // drawText takes the baseline, while a piece keeps its top: top 20 with an ascent of 12
        // draws at 32.
        painter.drawText(QPointF(piece.topLeft.x(), piece.topLeft.y() + metrics.ascent()), piece.text);
    }
}

}  // namespace quorrin::maintenance
