// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "common/colour.h"
#include "ui/widgets/layout.h"

namespace gridlume::ui {

// Wraps a core change listener so that it does nothing once its widget is gone: the core's
// signals cannot be disconnected, and a window may be destroyed before the synth.
template <typename Widget, typename Fn>
auto WhileAlive(Widget* widget, Fn fn) {
    return [guard = QPointer<Widget>(widget), fn](auto&&... args) {
        if (guard) fn(args...);
    };
}

// A flat command button that shows its background colour.
class ColourButton : public QPushButton {
    Q_OBJECT
  public:
    ColourButton(const QString& caption, Rgb background, double points, QWidget* parent);
};

// A plain box filled with one colour: the step indicators, the play lamp, the preset boxes.
// An optional outline keeps a black box findable on the black windows. A new colour is repainted
// at the screen's pace (FramePacer), since a box may change at every sequencer step.
class ColourBox : public QWidget {
    Q_OBJECT
  public:
    explicit ColourBox(QWidget* parent, Rgb colour = kBlack);

    void SetColour(Rgb colour);
    Rgb colour() const { return colour_; }
    void SetOutline(QColor outline);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Rgb colour_;
    QColor outline_;
};

// A straight line of a window's fixed layout, horizontal or vertical, `width` pixels wide and
// centred on its coordinates. Lines are created before the controls, so that they lie beneath them.
class LineWidget : public QWidget {
    Q_OBJECT
  public:
    LineWidget(QWidget* parent, int x1, int y1, int x2, int y2, int width, Rgb colour);
};

// A label that reports a click, as the colour swatches do.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  Q_SIGNALS:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

// A caption on a transparent background that never takes the pointer.
QLabel* MakeCaption(QWidget* parent, const QString& text, Rgb colour, const QFont& font,
                    const QRect& rect, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// A slider that also reports the pointer pressed, moved and released on it, after the slider
// itself has handled the event, so a listener reads the value the pointer has just set.
class PointerSlider : public QSlider {
    Q_OBJECT
  public:
    using QSlider::QSlider;

  Q_SIGNALS:
    void pointerPressed();
    void pointerMoved();
    void pointerReleased();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A vertical slider with its minimum at the top; the arrow and page keys move the thumb in the
// direction they point.
void MakeMinimumAtTop(QSlider* slider);

// Gives a window its black background and the light colours its controls draw with on it.
void PaintBlack(QWidget* window);

}  // namespace gridlume::ui
