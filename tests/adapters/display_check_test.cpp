// SPDX-License-Identifier: GPL-3.0-or-later
// The display check against a real X server that resets itself whenever its last client leaves,
// as Xvfb and a bare xinit session do by default.

#include "adapters/display/display_check.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

#include "processes.h"

namespace gridlume::testing {
namespace {

// Had the check closed its connection at once, it would have been the last client leaving, and
// the server's reset would have refused the connection Qt makes next, about one time in two.
TEST(DisplayCheck, HoldsAResettingServerUntilTheWindowSystemHasConnected) {
    const PrivateDisplay display(std::nullopt, PrivateDisplay::WhenLastClientLeaves::Reset);
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    constexpr int kRounds = 20;
    int rounds = 0;
    for (int attempt = 0; rounds < kRounds && attempt < 50 * kRounds; ++attempt) {
        DisplayCheck check;
        // Each round ends with the last client leaving, so the server may still be resetting
        // from the round before; the check is then right that it does not answer.
        if (!check.found().ok()) {
            SleepMs(10);
            continue;
        }
        ++rounds;
        xcb_connection_t* window_system = xcb_connect(nullptr, nullptr);  // as Qt's xcb platform
        EXPECT_EQ(xcb_connection_has_error(window_system), 0) << "round " << rounds;
        check.Release();
        xcb_disconnect(window_system);
    }
    EXPECT_EQ(rounds, kRounds) << "the server stopped answering the check";
}

}  // namespace
}  // namespace gridlume::testing
