// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

#include "editing/drawing_board.h"

namespace gridlume::ui {

// `Picdraw`, the drawing board: hands pointer events to the core in layout units and paints the
// trace the core announces into a persistent image, so it survives being covered; a trace
// replaced as a whole (undo, "new", an opened file) is drawn anew from the board's segments. While
// the left button is held the board keeps following the pointer outside its area; the release ends
// the pen wherever it happens.
class DrawingBoardView : public QWidget {
    Q_OBJECT
  public:
    DrawingBoardView(DrawingBoard& board, QWidget* parent);

    // The picture with every segment drawn so far.
    const QImage& trace() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void DrawSegment(const TraceSegment& segment);
    // Puts the segments drawn since the last repaint into the image.
    void PaintWaiting() const;
    // The whole trace anew, after it was replaced.
    void Redraw();

    DrawingBoard& board_;
    // Kept up to date lazily: a pointer move only notes its segment, so that the edit the move
    // made goes out before any painting (a stroke is heard only once its edit has crossed).
    mutable QImage trace_;
    mutable std::vector<TraceSegment> waiting_;
};

// The board's button code for a Qt pointer button.
int BoardButton(Qt::MouseButton button);

}  // namespace gridlume::ui
