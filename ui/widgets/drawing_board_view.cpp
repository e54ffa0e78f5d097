// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/drawing_board_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"

namespace gridlume::ui {

// Buttons beyond the three named ones, such as a mouse's side buttons, become kNoButton; the press
// or release still goes to the board with that code.
int BoardButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return kLeftButton;
        case Qt::RightButton:
            return kRightButton;
        case Qt::MiddleButton:
            return kMiddleButton;
        default:
            return kNoButton;
    }
}

DrawingBoardView::DrawingBoardView(DrawingBoard& board, QWidget* parent)
    : QWidget(parent),
      board_(board),
      trace_(Px(kBoardWidth), Px(kBoardHeight), QImage::Format_RGB32) {
    setObjectName(QStringLiteral("Picdraw"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    trace_.fill(Qt::black);
    // Both listeners are connected before the first Redraw, which then picks up the segments the
    // board already holds.
    board_.segment_drawn.Connect(
        WhileAlive(this, [this](const TraceSegment& segment) { DrawSegment(segment); }));
    board_.trace_replaced.Connect(WhileAlive(this, [this](const Trace&) { Redraw(); }));
    Redraw();
}

namespace {

// Turns layout units into pixels: at 15 units to a pixel, x0 = 150 lands on pixel 10.
QPointF From(const TraceSegment& segment) {
    return QPointF(segment.x0 / kUnitsPerPixel, segment.y0 / kUnitsPerPixel);
}

QPointF To(const TraceSegment& segment) {
    return QPointF(segment.x1 / kUnitsPerPixel, segment.y1 / kUnitsPerPixel);
}

void Paint(QPainter& painter, const TraceSegment& segment) {
    painter.setPen(QPen(ToQColor(segment.colour), 1));
    painter.drawLine(From(segment), To(segment));
}

}  // namespace

// Only queues the segment and marks its strip dirty; PaintWaiting puts it into the image at the
// next paint event or trace() call.
void DrawingBoardView::DrawSegment(const TraceSegment& segment) {
    waiting_.push_back(segment);
    // Only the strip the segment touches needs repainting.
    update(QRectF(From(segment), To(segment)).normalized().toAlignedRect().adjusted(-2, -2, 2, 2));
}

void DrawingBoardView::PaintWaiting() const {
    if (waiting_.empty()) return;
    QPainter painter(&trace_);
    for (const TraceSegment& segment : waiting_) Paint(painter, segment);
    waiting_.clear();
}

const QImage& DrawingBoardView::trace() const {
    PaintWaiting();
    return trace_;
}

void DrawingBoardView::Redraw() {
    // Queued segments belong to the trace that was replaced. Left in the queue, they would be
    // painted over the new picture at the next repaint.
    waiting_.clear();
    trace_.fill(Qt::black);
    QPainter painter(&trace_);
    for (const TraceSegment& segment : board_.trace()) Paint(painter, segment);
    update();
}

void DrawingBoardView::paintEvent(QPaintEvent* event) {
    // Has to come before trace_ is copied to the screen, or the newest segments would be missing
    // from this repaint.
    PaintWaiting();
    QPainter painter(this);
    // WA_OpaquePaintEvent tells Qt not to clear the background, so every dirty pixel must be
    // covered here, including those beyond the image's edges.
    painter.fillRect(event->rect(), Qt::black);
    painter.drawImage(event->rect(), trace_, event->rect());
}

void DrawingBoardView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = ToUnits(event->position());
    board_.Press(BoardButton(event->button()), at.x(), at.y());
}

void DrawingBoardView::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves to the board while a button is held, outside it too.
    const QPointF at = ToUnits(event->position());
    board_.Move(at.x(), at.y());
}

void DrawingBoardView::mouseReleaseEvent(QMouseEvent* event) {
    board_.Release(BoardButton(event->button()));
}

}  // namespace gridlume::ui
