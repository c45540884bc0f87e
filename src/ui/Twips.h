#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace quorrin::ui {

// Window positions and sizes are given in twips (1440 to the inch): 15 twips to one
// device-independent pixel for the font the forms were drawn with, MS Sans Serif 8 pt (8.25 pt,
// 11 pixels) at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;

// The dialog base units of that font at 96 dots per inch: the mean advance of the 52 letters
// A-Z and a-z, and the line height, in pixels.
struct FontBase {
    qreal letterWidth = 0;
    qreal height = 0;
};
inline constexpr FontBase kReferenceFontBase{6, 13};
inline constexpr qreal kReferencePointSize = 8.25;

// One scale for a window's twips geometry and fonts, taken from the application font's metrics
// relative to the reference font, the way dialog units scale a dialog with its font: a font that
// is wider or taller than the reference makes every position and size grow alike, so that the
// controls keep their places and relations as drawn and their texts fit as they did.
//
// The factor is the larger of the two ratios (letter width, height), so that a text fits in both
// directions. Fonts given in points as drawn grow with the application font's point size.
class TwipsScale {
public:
    TwipsScale() = default;
    TwipsScale(qreal factor, qreal fontFactor);

    // The scale for a font with these dialog base units and this point size.
    static TwipsScale forBase(FontBase base, qreal pointSize);
    // The dialog base units of a font, measured.
    static FontBase baseOf(const QFont& font);
    static TwipsScale forFont(const QFont& font);
    // The scale for the application font; measured again only when that font has changed.
    static TwipsScale application();

    qreal factor() const { return m_factor; }
    qreal fontFactor() const { return m_fontFactor; }

    // Twips to pixels and back, rounded to the nearest pixel (twips).
    int fromTwips(int twips) const;
    int toTwips(int pixels) const;
    // A rectangle whose edges are rounded each, so that controls that meet in twips meet in pixels.
    QRect rect(int left, int top, int width, int height) const;
    QSize size(int width, int height) const;
    // The point size for a font drawn at drawnPointSize.
    qreal pointSize(qreal drawnPointSize) const { return drawnPointSize * m_fontFactor; }
    // The application font's family at a point size as drawn.
    QFont font(qreal drawnPointSize, bool bold = false) const;

private:
    qreal m_factor = 1;
    qreal m_fontFactor = 1;
};

// The same on the application's scale.
int fromTwips(int twips);
QRect rectFromTwips(int left, int top, int width, int height);

}  // namespace quorrin::ui
