// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include "synth/synth.h"

namespace gridlume::testing {

// Everything that must hold between any two events, whatever came before.
inline ::testing::AssertionResult HoldsInvariants(Synth& synth) {
    // The first broken rule returns at once, so one failure is reported even if several values are
    // out of range. Returning a result instead of asserting lets the caller add which event or
    // second it was.
    const VoiceState& voice = synth.voice();
    StepPattern& pattern = synth.pattern();
    // Bounded by the 32 steps of the pattern, not by the current step count.
    if (pattern.stepno() < 0 || pattern.stepno() > 31) {
        return ::testing::AssertionFailure() << "stepno " << pattern.stepno();
    }
    if (voice.shape1 < 0 || voice.shape1 > 7 || voice.shape2 < 0 || voice.shape2 > 7) {
        return ::testing::AssertionFailure() << "Optos " << voice.shape1 << "/" << voice.shape2;
    }
    if (voice.level < 0 || voice.level > 124) {
        return ::testing::AssertionFailure() << "level " << voice.level;
    }
    if (pattern.step_count() < 1 || pattern.step_count() > 32) {
        return ::testing::AssertionFailure() << "step count " << pattern.step_count();
    }
    // Covers steps past the step count too, since those keep their values and come back into play
    // when the count grows. Both limits are allowed values.
    for (StepLane lane : kAllLanes) {
        const LaneInfo& info = InfoOf(lane);
        for (int step = 0; step < kSteps; ++step) {
            const std::int16_t value = pattern.Value(lane, step);
            if (value < info.min || value > info.max) {
                return ::testing::AssertionFailure()
                       << info.caption << "[" << step << "] = " << value;
            }
        }
    }
    if (synth.board().step_under_pen() < 0 || synth.board().step_under_pen() > 31) {
        return ::testing::AssertionFailure() << "step under pen " << synth.board().step_under_pen();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace gridlume::testing
