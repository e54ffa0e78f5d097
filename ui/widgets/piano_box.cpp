// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/piano_box.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/widgets/artwork.h"
#include "ui/widgets/controls.h"

namespace gridlume::ui {

PianoBox::PianoBox(KeyboardInput& keyboard, QWidget* parent)
    : QWidget(parent), keyboard_(keyboard), piano_(PianoPixmap()) {
    setObjectName(QStringLiteral("Pickeys"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    keyboard_.box_changed.Connect(WhileAlive(this, [this](bool) { update(); }));
}

void PianoBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), keyboard_.box_green() ? QColor(0, 255, 0) : QColor(Qt::black));
    painter.drawPixmap(0, 0, piano_);
}

void PianoBox::keyPressEvent(QKeyEvent* event) {
    // Tab and friends still move the focus on; everything else belongs to the keyboard box.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        QWidget::keyPressEvent(event);
        return;
    }
    // By position where the platform tells it (the X keycode on X11 and XWayland), so the keys
    // keep their piano shape on every layout; Qt reports 0 on platforms without one.
    // Qt's key values for letters are the capital letters' character codes, as the core expects.
    keyboard_.KeyDown(event->key(), static_cast<int>(event->nativeScanCode()));
    event->accept();
}

void PianoBox::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    keyboard_.KeyUp();
    event->accept();
}

}  // namespace gridlume::ui
