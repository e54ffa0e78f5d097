// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "ui/widgets/controls.h"

namespace gridlume::ui {

// Opens a top-level window at its fixed screen position (in units), moved just far enough to
// lie on the screen when the screen is too small for that position.
void PlaceOnScreen(QWidget* window, int x_units, int y_units);

// The common frame of the six tool windows: a title bar with a close box and neither minimise
// nor maximise box, kept out of the taskbar, modeless, black. Closing only hides the window, so
// every value in it lives on; the core keeps writing into it while it is hidden.
class ToolWindow : public QWidget {
    Q_OBJECT
  public:
    // Client size and screen position in units.
    ToolWindow(QWidget* owner, const QString& caption, int width_units, int height_units,
               int screen_x_units, int screen_y_units, bool resizable);

    // Shows the window, or brings it to the front when it is already shown.
    void ShowWindow();

  protected:
    // The red "Close" button in the lower right corner; it hides the window.
    ColourButton* AddCloseButton(const QRect& rect, const QString& name);
};

}  // namespace gridlume::ui
