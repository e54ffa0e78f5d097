// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridlume {
namespace {

class VirtualTimeTest : public ::testing::Test {
  protected:
    // Each timer appends its name and the virtual time of the tick.
    void Record() {
        const char* names[] = {"Timer1", "Timer2", "Timer3", "Timer4"};
        const auto order = timers.InFiringOrder();
        for (int i = 0; i < 4; ++i) {
            order[i]->SetHandler([this, name = std::string(names[i])] {
                fired.push_back(name + "@" + std::to_string(time.now_ms()));
            });
        }
    }
    int Count(const std::string& name) const {
        int n = 0;
        for (const std::string& f : fired) n += f.rfind(name + "@", 0) == 0 ? 1 : 0;
        return n;
    }

    TimerSet timers;
    VirtualTime time{timers};
    std::vector<std::string> fired;
};

TEST_F(VirtualTimeTest, TimersDueInTheSameMillisecondFireInFixedOrder) {
    Record();
    // Set up in reverse so that the order cannot come from the order of arming.
    timers.decay_timer.SetEnabled(true);
    timers.step_timer.SetInterval(1);
    timers.step_timer.SetEnabled(true);
    timers.attack_timer.SetInterval(1);
    time.Advance(2);
    EXPECT_EQ(fired, (std::vector<std::string>{"Timer1@1", "Timer2@1", "Timer3@1", "Timer4@1",
                                               "Timer1@2", "Timer2@2", "Timer3@2", "Timer4@2"}));
}

TEST_F(VirtualTimeTest, IntervalZeroNeverTicksEvenWhenEnabled) {
    Record();
    ASSERT_TRUE(timers.attack_timer.enabled());
    ASSERT_EQ(timers.attack_timer.interval(), 0);
    time.Advance(50);
    EXPECT_EQ(Count("Timer2"), 0);
    EXPECT_EQ(Count("Timer1"), 50);
}

TEST_F(VirtualTimeTest, EnablingAgainRearmsForAFullInterval) {
    Record();
    time.Advance(10);
    timers.step_timer.SetEnabled(true);  // interval 75: first tick at 85
    time.Advance(80);
    timers.step_timer.SetEnabled(false);
    time.Advance(10);                    // now 100
    timers.step_timer.SetEnabled(true);  // next at 175, not at 160
    time.Advance(80);
    std::vector<std::string> sequencer;
    for (const std::string& f : fired) {
        if (f.rfind("Timer3@", 0) == 0) sequencer.push_back(f);
    }
    EXPECT_EQ(sequencer, (std::vector<std::string>{"Timer3@85", "Timer3@175"}));
}

TEST_F(VirtualTimeTest, MissedTicksAreNotQueued) {
    Record();
    // A timer that was off for a long while fires once per interval after it is switched on,
    // never a burst to catch up.
    timers.step_timer.SetInterval(5);
    time.Advance(100);
    timers.step_timer.SetEnabled(true);
    time.Advance(12);
    EXPECT_EQ(Count("Timer3"), 2);
    // Shortening the interval from inside a tick re-arms from that tick.
    timers.decay_timer.SetInterval(50);
    timers.decay_timer.SetHandler([this] {
        fired.push_back("Timer4@" + std::to_string(time.now_ms()));
        timers.decay_timer.SetInterval(3);
    });
    timers.decay_timer.SetEnabled(true);  // at 112: due at 162
    time.Advance(55);                     // ticks at 162 and 165, the next due at 168
    EXPECT_EQ(Count("Timer4"), 2);
}

}  // namespace
}  // namespace gridlume
