// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/timer.h"

namespace gridlume {

// Reports a change of interval or enabled flag to the timer's driver, and steps virtual time
// forward, firing each running timer that has fallen due. Under VirtualTime either setter restarts
// the wait through Rearm, even when the value stays the same.
void Timer::SetInterval(int interval_ms) {
    interval_ms_ = interval_ms < 0 ? 0 : interval_ms;
    Changed();
}

void Timer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Changed();
}

VirtualTime::VirtualTime(TimerSet& timers) : timers_(timers) {
    for (Timer* timer : timers_.InFiringOrder()) {
        timer->SetChangeListener([this](const Timer& changed) { Rearm(changed); });
        Rearm(*timer);
    }
}

void VirtualTime::Rearm(const Timer& timer) {
    const auto order = timers_.InFiringOrder();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == &timer) due_ms_[i] = now_ms_ + timer.interval();
    }
}

void VirtualTime::Advance(std::int64_t ms) {
    const auto order = timers_.InFiringOrder();
    for (std::int64_t step = 0; step < ms; ++step) {
        ++now_ms_;
        for (std::size_t i = 0; i < order.size(); ++i) {
            Timer& timer = *order[i];
            if (!timer.running() || due_ms_[i] > now_ms_) continue;
            // Set before Fire, so that a handler that re-times its own timer has the last word.
            due_ms_[i] = now_ms_ + timer.interval();
            timer.Fire();
        }
    }
}

}  // namespace gridlume
