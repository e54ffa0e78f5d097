// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "processes.h"

namespace gridlume::testing {

struct Pixel {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Pixel&) const = default;
};

// Real X input and output on a private display: windows found by title, xdotool chains, and
// the colour of one pixel of a window as the server holds it.
class XSession {
  public:
    explicit XSession(const PrivateDisplay& display) : env_(display.Env()) {}

    std::vector<std::string> Env() const { return {env_}; }
    // The window whose title is exactly `title`, waiting up to 15 s for it; empty if none.
    std::string FindWindow(const std::string& title) const;
    // Runs one xdotool command line; true when it succeeded.
    bool Xdo(const std::vector<std::string>& arguments) const;
    // A click at a point of the window's client area, in pixels.
    bool Click(const std::string& window, int x, int y) const;
    std::optional<Pixel> PixelAt(const std::string& window, int x, int y) const;

  private:
    std::string env_;
};

}  // namespace gridlume::testing
