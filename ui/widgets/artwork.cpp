// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/artwork.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"

namespace gridlume::ui {

namespace {

// A small step pattern: bars of different heights, as the step windows show them.
void DrawStepBars(QPainter& painter, const QRectF& area, const QColor& colour) {
    constexpr int kBars = 6;
    constexpr double kHeights[kBars] = {0.45, 0.8, 0.3, 0.95, 0.6, 0.7};
    // Each bar gives up a pixel on either side of its slot, so neighbours stand two apart: the
    // icon's area, 24 wide, makes slots of 4 and bars of 2.
    const double pitch = area.width() / kBars;
    for (int i = 0; i < kBars; ++i) {
        const double height = area.height() * kHeights[i];
        // y grows downwards, so a bar starts its own height above the bottom edge and all six
        // share one base line.
        painter.fillRect(
            QRectF(area.left() + i * pitch + 1, area.bottom() - height, pitch - 2, height), colour);
    }
}

// Joins 65 points, both ends included, with straight lines. The curve starts at mid height and
// first rises; 1.5 cycles take it up, down and up again, back to mid height.
QPainterPath SineWave(const QRectF& area, double cycles) {
    QPainterPath path;
    const int points = 64;
    for (int i = 0; i <= points; ++i) {
        const double t = static_cast<double>(i) / points;
        const double y =
            area.center().y() - std::sin(t * cycles * 2 * std::numbers::pi) * area.height() / 2;
        const QPointF point(area.left() + t * area.width(), y);
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    return path;
}

}  // namespace

QPixmap LogoPixmap() {
    QPixmap pixmap(178, 35);
    // A new pixmap's contents are undefined; clearing it to transparent also lets the label's
    // green show round the drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.fillRect(QRect(3, 3, 29, 29), Qt::black);
    DrawStepBars(painter, QRectF(5, 6, 25, 23), QColor(0, 255, 0));

    QFont font = TahomaFont(15, true);
    // Replaces the size TahomaFont was asked for, so that the lettering does not grow with the
    // screen's dpi inside a picture of fixed size.
    font.setPixelSize(18);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(38, 0, 104, 35), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("GRIDLUME"));

    painter.setPen(QPen(QColor(0, 96, 0), 2.0));
    painter.drawPath(SineWave(QRectF(146, 8, 29, 19), 1.5));
    return pixmap;
}

QPixmap PianoPixmap() {
    constexpr int kWhite = 7;
    constexpr int kKeyWidth = 11;  // 7 keys of 11 pixels make the 77 pixel picture
    QPixmap pixmap(kWhite * kKeyWidth, 22);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(QColor(64, 64, 64));
    for (int key = 0; key <= kWhite; ++key) {
        // The eighth line would fall at x = 77, one past the last column, so it is pulled back to
        // 76.
        const int x = std::min(key * kKeyWidth, kWhite * kKeyWidth - 1);
        painter.drawLine(x, 0, x, 21);
    }
    painter.drawLine(0, 21, kWhite * kKeyWidth - 1, 21);
    // Black keys after the 1st, 2nd, 4th, 5th and 6th white keys; none between the 3rd and 4th.
    for (int after : {1, 2, 4, 5, 6}) {
        // Seven pixels wide, centred on the line between two white keys: after the first key, x
        // runs from 8 to 14 round the line at 11.
        painter.fillRect(QRect(after * kKeyWidth - 3, 0, 7, 13), Qt::black);
    }
    return pixmap;
}

QIcon AppIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 192, 0), 2.0));
    // Centred one pixel in, the pen of width 2 covers the outermost two pixels on each side.
    painter.drawRect(QRectF(1, 1, 30, 30));
    DrawStepBars(painter, QRectF(4, 10, 24, 18), QColor(0, 255, 0));
    painter.setPen(QPen(QColor(0, 255, 255), 1.5));
    painter.drawPath(SineWave(QRectF(4, 4, 24, 8), 1.0));
    return QIcon(pixmap);
}

}  // namespace gridlume::ui

namespace gridlume::ui {

void AddLogoHeader(QWidget* window) {
    auto* logo = new QLabel(window);
    logo->setObjectName(QStringLiteral("Picture1"));
    logo->setGeometry(UnitsRect(120, 120, 2655, 495));
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    logo->setPixmap(LogoPixmap());
    logo->setStyleSheet(QStringLiteral("background-color: #00ff00;"));
    MakeCaption(window, QStringLiteral("Gridlume Synth"), kCaptionGreen, TahomaFont(11.25, true),
                UnitsRect(240, 600, 1935, 255));
}

}  // namespace gridlume::ui
