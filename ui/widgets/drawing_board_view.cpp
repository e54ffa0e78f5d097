// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/drawing_board_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"

namespace gridlume::ui {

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
    board_.segment_drawn.Connect(
        WhileAlive(this, [this](const TraceSegment& segment) { DrawSegment(segment); }));
    board_.trace_replaced.Connect(WhileAlive(this, [this](const Trace&) { Redraw(); }));
    Redraw();
}

namespace {

void Paint(QPainter& painter, const TraceSegment& segment, QPointF& from, QPointF& to) {
    from = QPointF(segment.x0 / kUnitsPerPixel, segment.y0 / kUnitsPerPixel);
    to = QPointF(segment.x1 / kUnitsPerPixel, segment.y1 / kUnitsPerPixel);
    painter.setPen(QPen(ToQColor(segment.colour), 1));
    painter.drawLine(from, to);
}

}  // namespace

void DrawingBoardView::DrawSegment(const TraceSegment& segment) {
    QPainter painter(&trace_);
    QPointF from;
    QPointF to;
    Paint(painter, segment, from, to);
    // Only the strip the segment touches needs repainting.
    update(QRectF(from, to).normalized().toAlignedRect().adjusted(-2, -2, 2, 2));
}

void DrawingBoardView::Redraw() {
    trace_.fill(Qt::black);
    QPainter painter(&trace_);
    QPointF from;
    QPointF to;
    for (const TraceSegment& segment : board_.trace()) Paint(painter, segment, from, to);
    update();
}

void DrawingBoardView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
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
