#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quernix {

// The window's layout is given in twips; 15 twips make one logical pixel.
constexpr int pixels(int twips) {
    return (twips + 7) / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height) {
    return QRect(pixels(left), pixels(top), pixels(width), pixels(height));
}

} // namespace quernix
