/*
 * Converts between twips and pixels, scaled by the size of a font against a reference font. The
 * measures of a font give a FontBase, forBase turns that into a TwipsScale, and the free functions
 * at the end use the scale of the application's current font.
 */
#include "ui/Twips.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace quorrin::ui {

TwipsScale::TwipsScale(qreal factor, qreal fontFactor) : m_factor(factor), m_fontFactor(fontFactor)
{ }

// The larger ratio wins, so text fits both ways: 1.2 times as wide and 1.1 times as high gives
// 1.2. A factor that is zero, negative, NaN or infinite gives the default scale, and a point size
// that is not positive lets the font follow the layout's factor.
TwipsScale TwipsScale::forBase(FontBase base, qreal pointSize)
{
    const qreal wide = base.letterWidth / kReferenceFontBase.letterWidth;
    const qreal high = base.height / kReferenceFontBase.height;
    const qreal factor = std::max(wide, high);
    if (!(factor > 0) || !std::isfinite(factor))
        return TwipsScale();
    const qreal fontFactor = pointSize > 0 ? pointSize / kReferencePointSize : factor;
    return TwipsScale(factor, fontFactor);
}

FontBase TwipsScale::baseOf(const QFont& font)
{
    const QFontMetricsF metrics(font);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average over 52 letters; height() is the font's ascent plus descent.
    return FontBase{metrics.horizontalAdvance(letters) / static_cast<double>(letters.size()), metrics.height()};
}

TwipsScale TwipsScale::forFont(const QFont& font)
{
    // A font given in pixels has no point size of its own: the one it resolves to counts.
    const qreal pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    return forBase(baseOf(font), pointSize);
}

TwipsScale TwipsScale::application()
{
    static QFont measured;
    static TwipsScale scale;
    static bool known = false;
    const QFont font = QGuiApplication::font();
    // A new QFont already equals the application's font, so without known the first call could
    // return the unmeasured scale. The resolve mask is compared separately because font equality
    // leaves it out.
    if (!known || font != measured || font.resolveMask() != measured.resolveMask()) {
        measured = font;
        scale = forFont(font);
        known = true;
    }
    return scale;
}

int TwipsScale::fromTwips(int twips) const
{
    return int(std::lround(twips * m_factor / kTwipsPerPixel));
}

int TwipsScale::toTwips(int pixels) const
{
    return int(std::lround(pixels * kTwipsPerPixel / m_factor));
}

QRect TwipsScale::rect(int left, int top, int width, int height) const
{
    const int x = fromTwips(left);
    const int y = fromTwips(top);
    // Edges are rounded, not the width: a rectangle at 100 with width 50 ends at fromTwips(150),
    // just where one starting at 150 begins, so neighbours neither gap nor overlap.
    return QRect(x, y, fromTwips(left + width) - x, fromTwips(top + height) - y);
}

QSize TwipsScale::size(int width, int height) const
{
    return QSize(fromTwips(width), fromTwips(height));
}

QFont TwipsScale::font(qreal drawnPointSize, bool bold) const
{
    // Starts from the application's font, so its family and other traits are kept.
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize(drawnPointSize));
    font.setBold(bold);
    return font;
}

int fromTwips(int twips)
{
    return TwipsScale::application().fromTwips(twips);
}

QRect rectFromTwips(int left, int top, int width, int height)
{
    return TwipsScale::application().rect(left, top, width, height);
}

}  // namespace quorrin::ui
