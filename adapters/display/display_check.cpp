// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/display/display_check.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/one_line.h"

namespace gridlume {

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The same connection Qt's xcb plugin makes, so authority files and TCP displays count as they
// would for Qt. One that answered is left in `held`.
Status X11Answers(xcb_connection_t*& held) {
    const std::optional<std::string> display = Environment("DISPLAY");
    if (!display) return Failure("DISPLAY is not set");
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return Failure("the X display '" + Escaped(*display) + "' does not answer");
    }
    held = connection;
    return Success();
}

// libwayland prints its own complaints (an unset XDG_RUNTIME_DIR, a missing socket) on
// stderr; the one line we print says it better.
void IgnoreWaylandLog(const char*, va_list) {}

// What libwayland does by default, put back once the check is over, so that a Wayland session
// of Qt's still hears of protocol errors.
void WaylandLogToStderr(const char* format, va_list arguments) {
    std::vfprintf(stderr, format, arguments);
}

Status WaylandAnswers() {
    const std::optional<std::string> display = Environment("WAYLAND_DISPLAY");
    wl_log_set_handler_client(&IgnoreWaylandLog);
    // With WAYLAND_DISPLAY unset the library, like Qt's plugin, still tries "wayland-0".
    wl_display* connection = wl_display_connect(nullptr);
    if (connection != nullptr) wl_display_disconnect(connection);
    wl_log_set_handler_client(&WaylandLogToStderr);
    if (connection != nullptr) return Success();
    if (!display) return Failure("WAYLAND_DISPLAY is not set");
    return Failure("the Wayland display '" + Escaped(*display) + "' does not answer");
}

std::vector<std::string> PlatformsQtWillTry() {
    const std::optional<std::string> chosen = Environment("QT_QPA_PLATFORM");
    if (!chosen) return {"xcb", "wayland"};
    std::vector<std::string> names;
    std::string_view rest = *chosen;
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find(';'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        // "xcb:option=value" is the xcb platform with an option.
        names.emplace_back(entry.substr(0, entry.find(':')));
    }
    return names;
}

}  // namespace

DisplayCheck::DisplayCheck() {
    std::string reasons;
    for (const std::string& platform : PlatformsQtWillTry()) {
        Status answer;
        if (platform == "xcb") {
            answer = X11Answers(held_);
        } else if (platform.starts_with("wayland")) {
            answer = WaylandAnswers();
        } else {
            // offscreen, minimal, vnc, eglfs, linuxfb: Qt knows better than we do whether they
            // can start, and needs no display server for them.
            return;
        }
        if (answer.ok()) return;
        if (reasons.find(answer.why()) != std::string::npos) continue;
        if (!reasons.empty()) reasons += " and ";
        reasons += answer.why();
    }
    if (!reasons.empty()) found_ = Failure(reasons);
}

void DisplayCheck::Release() {
    if (held_ != nullptr) xcb_disconnect(held_);
    held_ = nullptr;
}

}  // namespace gridlume
