#include "maintenance/PrintSurface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

namespace quorrin::maintenance {
namespace {

// The surface as a read-only, multi-line text: its printed lines, with the place of each
// character on the screen.
class PrintSurfaceAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PrintSurfaceAccessible(PrintSurface* surface) : QAccessibleWidget(surface, QAccessible::EditableText) { }

    PrintSurface* surface() const { return static_cast<PrintSurface*>(widget()); }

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
        const Place place = placeOf(offset);
        if (!place.found)
            return QRect();
        return QRect(surface()->mapToGlobal(place.box.topLeft().toPoint()), place.box.size().toSize());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPointF local = surface()->mapFromGlobal(point);
        const int count = characterCount();
        for (int offset = 0; offset < count; ++offset) {
            const Place place = placeOf(offset);
            if (place.found && place.box.contains(local))
                return offset;
        }
        return -1;
    }

private:
    struct Place {
        bool found = false;
        QRectF box;
    };

    // Where a character of text() was painted: its run, then its tab-free piece in that run.
    Place placeOf(int offset) const
    {
        const PrintedPage& page = surface()->page();
        const std::vector<PrintedPiece>& pieces = page.pieces();
        int runStart = 0;
        std::size_t piece = 0;
        for (const PrintedRun& run : page.runs()) {
            const int inRun = offset - runStart;
            // The pieces of the run, as the page cut it at its TAB characters.
            qsizetype from = 0;
            while (from <= run.text.size() && piece < pieces.size()) {
                const qsizetype tab = run.text.indexOf(QLatin1Char('\t'), from);
                const qsizetype to = tab < 0 ? run.text.size() : tab;
                if (to > from) {
                    const PrintedPiece& painted = pieces[piece++];
                    if (inRun >= from && inRun < to) {
                        const QFontMetricsF metrics(painted.font);
                        const qreal x = painted.topLeft.x()
                            + metrics.horizontalAdvance(run.text.mid(from, inRun - from));
                        const qreal width = metrics.horizontalAdvance(run.text.at(inRun));
                        return Place{true, QRectF(x, painted.topLeft.y(), width, metrics.height())};
                    }
                }
                if (tab < 0)
                    break;
                from = tab + 1;
            }
            // A line feed follows the run when it ended its line.
            runStart += int(run.text.size()) + (run.endsLine ? 1 : 0);
        }
        return Place{};
    }
};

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
        const QString now = text();
        if (QAccessible::isActive() && now != m_announced) {
            QAccessibleTextUpdateEvent event(this, 0, m_announced, now);
            QAccessible::updateAccessibility(&event);
        }
        m_announced = now;
    });
}

QString PrintSurface::text() const
{
    return m_page.lines().join(QLatin1Char('\n'));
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
