// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/controls.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/widgets/frame_pacer.h"

namespace gridlume::ui {

namespace {

QString CssColour(QColor colour) {
    return colour.name(QColor::HexRgb);
}

}  // namespace

ColourButton::ColourButton(const QString& caption, Rgb background, double points, QWidget* parent)
    : QPushButton(caption, parent) {
    const QColor face = ToQColor(background);
    setFont(TahomaFont(points));
    setFlat(true);
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: none;"
                                 " padding: 0px; }"
                                 "QPushButton:pressed { background-color: %2; }"
                                 "QPushButton:focus { border: 1px dotted black; }")
                      .arg(CssColour(face), CssColour(face.darker(140))));
}

ColourBox::ColourBox(QWidget* parent, Rgb colour) : QWidget(parent), colour_(colour) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColourBox::SetColour(Rgb colour) {
    if (colour == colour_) return;
    colour_ = colour;
    // The colour is the box's at once, for whoever reads it; the screen sees it at the next frame.
    FramePacer::Instance().Request(this);
}

void ColourBox::SetOutline(QColor outline) {
    outline_ = outline;
    update();
}

void ColourBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(colour_));
    if (outline_.isValid()) {
        painter.setPen(outline_);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

LineWidget::LineWidget(QWidget* parent, int x1, int y1, int x2, int y2, int width, Rgb colour)
    : QWidget(parent) {
    const int before = width / 2;
    const QPoint a = UnitsPoint(std::min(x1, x2), std::min(y1, y2));
    const QPoint b = UnitsPoint(std::max(x1, x2), std::max(y1, y2));
    // Thick lines reach half their width past each end, so that the four lines of a frame meet
    // in full corners.
    setGeometry(QRect(QPoint(a.x() - before, a.y() - before),
                      QPoint(b.x() - before + width - 1, b.y() - before + width - 1)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(colour));
    setPalette(palette);
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (pressed_ && event->button() == Qt::LeftButton && inside) Q_EMIT clicked();
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
}

QLabel* MakeCaption(QWidget* parent, const QString& text, Rgb colour, const QFont& font,
                    const QRect& rect, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setGeometry(rect);
    label->setAlignment(alignment);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(colour));
    label->setPalette(palette);
    return label;
}

void PointerSlider::mousePressEvent(QMouseEvent* event) {
    QSlider::mousePressEvent(event);
    Q_EMIT pointerPressed();
}

void PointerSlider::mouseMoveEvent(QMouseEvent* event) {
    QSlider::mouseMoveEvent(event);
    Q_EMIT pointerMoved();
}

void PointerSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    Q_EMIT pointerReleased();
}

void MakeMinimumAtTop(QSlider* slider) {
    slider->setOrientation(Qt::Vertical);
    // Qt puts a vertical slider's maximum at the top; turn both the picture and the keys round.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
}

void PaintBlack(QWidget* window) {
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    // Slider ticks are drawn in the text colour and the filled part of a groove in the highlight;
    // on black they need light ones, and the highlight follows the windows' greens.
    palette.setColor(QPalette::WindowText, QColor(160, 160, 160));
    palette.setColor(QPalette::Highlight, QColor(0, 160, 0));
    window->setPalette(palette);
}

}  // namespace gridlume::ui
