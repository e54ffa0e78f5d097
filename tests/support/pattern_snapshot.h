// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "sequencer/step_pattern.h"

namespace gridlume::testing {

using LaneValues = std::array<std::array<std::int16_t, kSteps>, kLaneCount>;

// Every lane value of every step, for comparing a whole pattern before and after.
inline LaneValues Snapshot(const StepPattern& pattern) {
    LaneValues lanes{};
    for (StepLane lane : kAllLanes) {
        for (int step = 0; step < kSteps; ++step) {
            lanes[static_cast<int>(lane)][step] = pattern.Value(lane, step);
        }
    }
    return lanes;
}

}  // namespace gridlume::testing
