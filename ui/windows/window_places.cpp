// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/window_places.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ui/windows/program_settings.h"

namespace gridlume::ui {

namespace {

// Writes window positions and sizes to the program settings and puts them back. Each window has a
// subgroup of "windows" named after its object name, so names must be set, distinct and stable
// between runs. Saving and restoring share these keys, and forgetting removes the whole group.
const QString kGroup = QStringLiteral("windows");

bool Resizable(const QWidget* window) {
    return window->minimumSize() != window->maximumSize();
}

// The screen the place lies on, or the primary one when it lies on none now.
QRect RoomFor(const QPoint& place) {
    // screenAt() gives null for a point on no screen, as when a second monitor has been unplugged.
    // With no primary screen either, the empty QRect is invalid and callers skip the clamping.
    const QScreen* screen = QGuiApplication::screenAt(place);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

void SaveWindowPlaces(const std::vector<QWidget*>& windows) {
    auto settings = ProgramSettings();
    settings->beginGroup(kGroup);
    for (const QWidget* window : windows) {
        settings->beginGroup(window->objectName());
        settings->setValue(QStringLiteral("position"), window->pos());
        if (Resizable(window)) settings->setValue(QStringLiteral("size"), window->size());
        settings->endGroup();
    }
    settings->endGroup();
}

void RestoreWindowPlaces(const std::vector<QWidget*>& windows) {
    auto settings = ProgramSettings();
    settings->beginGroup(kGroup);
    for (QWidget* window : windows) {
        settings->beginGroup(window->objectName());
        const QVariant position = settings->value(QStringLiteral("position"));
        const QVariant size = settings->value(QStringLiteral("size"));
        settings->endGroup();
        // A window with no kept position stays where its constructor put it, and a kept size is
        // ignored too.
        if (!position.canConvert<QPoint>()) continue;
        QRect room = RoomFor(position.toPoint());
        // Resizing comes before placing, because the clamp below needs the final size.
        if (Resizable(window) && size.canConvert<QSize>()) {
            // Never larger than the screen it comes back to, nor smaller than it may be.
            const QSize wanted =
                size.toSize().boundedTo(room.isValid() ? room.size() : size.toSize());
            // The minimum is applied last, so it wins over the screen's size: with a minimum width
            // of 400, a kept 300 becomes 400.
            window->resize(wanted.expandedTo(window->minimumSize()));
        }
        QPoint place = position.toPoint();
        if (room.isValid()) {
            const QSize outer = window->frameGeometry().size();
            // Same clamp as PlaceOnScreen, but against the screen the kept position lies on.
            place.setX(
                std::max(room.left(), std::min(place.x(), room.right() + 1 - outer.width())));
            place.setY(
                std::max(room.top(), std::min(place.y(), room.bottom() + 1 - outer.height())));
        }
        window->move(place);
    }
    settings->endGroup();
}

void ForgetWindowPlaces() {
    ProgramSettings()->remove(kGroup);
}

}  // namespace gridlume::ui
