// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QWidget>

#include "keyboard/keyboard_input.h"

namespace gridlume::ui {

// `Pickeys`, the keyboard box: takes the focus when clicked, hands keys to the core by their
// native scan code (with the capital-letter key code for platforms that report none) and shows
// the core's green or black. A held key's repeated presses
// trigger again; its repeated releases are not real releases and are dropped.
class PianoBox : public QWidget {
    Q_OBJECT
  public:
    PianoBox(KeyboardInput& keyboard, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    KeyboardInput& keyboard_;
    QPixmap piano_;
};

}  // namespace gridlume::ui
