// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace gridlume {

// Why no window could be shown, found before Qt tries and aborts: empty when an X11 or Wayland
// display answers, or when QT_QPA_PLATFORM names a platform that needs neither (offscreen,
// vnc, eglfs...). Otherwise a phrase such as "DISPLAY is not set and WAYLAND_DISPLAY is not
// set", to follow "no display could be opened: ". Opens and closes a connection to each
// display it tries. Call on the main thread before QApplication exists.
std::optional<std::string> MissingDisplay();

}  // namespace gridlume
