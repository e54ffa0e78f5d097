// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRect>

#include "common/colour.h"

namespace gridlume::ui {

// Every position and size of the fixed windows is in layout units of 1/1440 inch, 15 to a
// pixel at 96 dots per inch. This is the one place that turns them into pixels; on a HiDPI
// screen Qt scales those pixels itself.
inline constexpr int kUnitsPerPixel = 15;

// Rounds to the nearest pixel; the layouts only ever use positive units.
constexpr int Px(int units) {
    return (units + kUnitsPerPixel / 2) / kUnitsPerPixel;
}

// A rectangle from its left, top, width and height in units. The edges are converted rather
// than the width, so that controls that abut in units still abut in pixels.
inline QRect UnitsRect(int x, int y, int width, int height) {
    const int left = Px(x);
    const int top = Px(y);
    return QRect(left, top, Px(x + width) - left, Px(y + height) - top);
}

inline QPoint UnitsPoint(int x, int y) {
    return QPoint(Px(x), Px(y));
}

// Pointer positions go to the core in units, unrounded.
inline QPointF ToUnits(QPointF pixels) {
    return pixels * kUnitsPerPixel;
}

inline QColor ToQColor(Rgb rgb) {
    return QColor(rgb.r, rgb.g, rgb.b);
}

// "Tahoma" is seldom installed on Linux. A condensed sans serif comes closest to its width, and
// failing that the style hint lets fontconfig pick any sans serif of the same point size.
inline QFont TahomaFont(double points, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Colours the windows share.
inline constexpr Rgb kCaptionGreen{0, 192, 0};
inline constexpr Rgb kFrameCyan{0, 192, 192};
inline constexpr Rgb kBrightCyan{0, 255, 255};
inline constexpr Rgb kCloseRed{192, 0, 0};

}  // namespace gridlume::ui
