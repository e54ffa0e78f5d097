// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace gridlume::ui {

// Our own pictures, drawn in code so that the program ships no image files.
QPixmap LogoPixmap();   // 178 x 35, drawn over the green logo box
QPixmap PianoPixmap();  // 77 x 22, one octave, shown in the keyboard box
QIcon AppIcon();        // the window icon

// The logo box `Picture1` and the title label below it, at the same place on the main window
// and the help window.
void AddLogoHeader(QWidget* window);

}  // namespace gridlume::ui
