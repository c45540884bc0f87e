#pragma once

#include <QRect>

namespace quorrin::ui {

// Window positions and sizes are given in twips: 15 twips to one device-independent pixel.
constexpr int twipsPerPixel = 15;

constexpr int fromTwips(int twips)
{
    return twips / twipsPerPixel;
}
constexpr int toTwips(int pixels)
{
    return pixels * twipsPerPixel;
}
inline QRect rectFromTwips(int left, int top, int width, int height)
{
    return QRect(fromTwips(left), fromTwips(top), fromTwips(width), fromTwips(height));
}

}  // namespace quorrin::ui
