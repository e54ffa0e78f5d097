// SPDX-License-Identifier: GPL-3.0-or-later
// The longest gap between callbacks since it was last taken, as the server buffer's tending
// reads it to tell how late a server was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "sound/render_source.h"

namespace gridlume {
namespace {

constexpr std::uint64_t kWaitNs = 20'000'000;

void Callback(RenderSource& source) {
    std::int16_t frame = 0;
    source.Render(&frame, 1, 44100);
}

TEST(RenderSourceGap, TheRecentLongestGapIsTakenOnceAndAForgottenOneIsNone) {
    RenderSource source;
    EXPECT_EQ(source.TakeRecentLongestGapNs(), 0u) << "no callback yet";
    Callback(source);
    std::this_thread::sleep_for(std::chrono::nanoseconds(kWaitNs));
    Callback(source);
    EXPECT_GE(source.TakeRecentLongestGapNs(), kWaitNs);
    EXPECT_EQ(source.TakeRecentLongestGapNs(), 0u) << "taken already";
    EXPECT_GE(source.stats().longest_gap_ns, kWaitNs) << "the longest of all stays";

    // A new connection's first callback, or the first after a rest, ends no gap.
    source.ForgetLastCallback();
    std::this_thread::sleep_for(std::chrono::nanoseconds(kWaitNs));
    Callback(source);
    EXPECT_EQ(source.TakeRecentLongestGapNs(), 0u);
}

}  // namespace
}  // namespace gridlume
