// SPDX-License-Identifier: GPL-3.0-or-later
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gridlume::testing {

// Drives the windows of one X display for tests. Input goes through xdotool run with the session's
// environment, while pixel reads open an Xlib connection of their own to the same display.
// FindWindow comes first: it yields the window id as text, which Click and PixelAt then take.
std::string XSession::FindWindow(const std::string& title) const {
    const CommandResult found = RunCommand({"timeout", "15", "xdotool", "search", "--sync",
                                            "--onlyvisible", "--name", "^" + title + "$"},
                                           Env());
    if (found.status != 0) return {};
    // Several windows may match, one id per line, and the first is kept. Without a newline the
    // whole output is returned.
    return found.output.substr(0, found.output.find('\n'));
}

bool XSession::Xdo(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunCommand(argv, Env()).status == 0;
}

bool XSession::Click(const std::string& window, int x, int y) const {
    return Xdo({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y),
                "click", "1"});
}

std::optional<Pixel> XSession::PixelAt(const std::string& window, int x, int y) const {
    const std::string name = env_.substr(env_.find('=') + 1);
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return std::nullopt;
    std::optional<Pixel> pixel;
    const Window id = std::stoul(window);
    if (XImage* image = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long value = XGetPixel(image, 0, 0);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, id, &attributes);
        const Visual* visual = attributes.visual;
        // Moves the mask down to bit 0 and counts the shift: mask 0xff00 gives shift 8 and mask
        // 0xff, so value 0x123456 yields 0x34. A zero mask yields 0.
        const auto channel = [value](unsigned long mask) {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                ++shift;
            }
            return static_cast<int>((value >> shift) & mask);
        };
        pixel = Pixel{channel(visual->red_mask), channel(visual->green_mask),
                      channel(visual->blue_mask)};
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixel;
}

}  // namespace gridlume::testing
