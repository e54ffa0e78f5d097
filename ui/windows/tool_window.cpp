// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/tool_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ui/widgets/artwork.h"

namespace gridlume::ui {

// Builds the tool windows' frame and keeps them on screen. The constructor sets title, colours and
// size, then PlaceOnScreen turns the unit position into pixels and clamps it to the primary
// screen's available area. The clamp reads the window's size, so sizing must come first.
void PlaceOnScreen(QWidget* window, int x_units, int y_units) {
    QPoint place = UnitsPoint(x_units, y_units);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        const QSize size = window->frameGeometry().size();
        // right() is left + width - 1, hence the + 1: on a screen 1920 wide from 0, a window 500
        // wide gets x = 1420 at most. max is applied last, so an oversized window keeps its left
        // edge in view.
        place.setX(std::max(room.left(), std::min(place.x(), room.right() + 1 - size.width())));
        place.setY(std::max(room.top(), std::min(place.y(), room.bottom() + 1 - size.height())));
    }
    window->move(place);
}

ToolWindow::ToolWindow(QWidget* owner, const QString& caption, int width_units, int height_units,
                       int screen_x_units, int screen_y_units, bool resizable)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);
    setWindowIcon(AppIcon());
    PaintBlack(this);
    const QSize client(Px(width_units), Px(height_units));
    if (resizable) {
        resize(client);
    } else {
        // Makes minimum and maximum size equal, by which Resizable() in window_places.cpp knows to
        // keep no size.
        setFixedSize(client);
    }
    PlaceOnScreen(this, screen_x_units, screen_y_units);
}

void ToolWindow::ShowWindow() {
    show();
    raise();
    activateWindow();
}

ColourButton* ToolWindow::AddCloseButton(const QRect& rect, const QString& name) {
    auto* button = new ColourButton(tr("Close"), kCloseRed, 8.25, this);
    button->setObjectName(name);
    button->setGeometry(rect);
    button->setToolTip(tr("Hide this window; everything in it keeps its values"));
    connect(button, &QPushButton::clicked, this, &QWidget::hide);
    return button;
}

}  // namespace gridlume::ui
