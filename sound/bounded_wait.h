// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

namespace gridlume {

// Runs `work` on a thread of its own and waits for it at most `limit`. True when it finished in
// time; otherwise the thread is left to finish whenever it can, so `work` must own (by shared
// pointer or by value) everything it touches. Any thread.
bool RunWithin(std::function<void()> work, std::chrono::milliseconds limit);

}  // namespace gridlume
