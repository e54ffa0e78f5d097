// SPDX-License-Identifier: GPL-3.0-or-later
#include "sequencer/step_pattern.h"

#include <algorithm>

namespace gridlume {

namespace {

// Keeps the score's raw values within each lane's range and announces the writes. The table is
// indexed by the enum's number, so its rows must stay in StepLane order. Both fills go through
// SetValue, so their values are clamped and announced like a slider's move.
constexpr std::array<LaneInfo, kLaneCount> kLaneInfo = {{
    {"Tone", 0, 24, 24, 24, {128, 128, 128}},
    {"Osc1", 0, 7, 0, 0, {0, 0, 255}},
    {"Osc2", 0, 7, 0, 0, {0, 255, 0}},
    {"AM1", 0, 100, 100, 100, {0, 255, 255}},
    {"AM2", 0, 100, 100, 100, {255, 255, 0}},
    {"FM", 0, 100, 100, 100, {255, 0, 0}},
    {"VOL", 0, 100, 10, 10, {255, 0, 255}},
    {"Decay", 0, 25, 10, 10, {255, 255, 255}},
    // The attack starts faster than a reset leaves it: 25 at start-up, 10 after "reset".
    {"Attack", 1, 25, 25, 10, {255, 128, 0}},
}};

}  // namespace

const LaneInfo& InfoOf(StepLane lane) {
    return kLaneInfo[static_cast<int>(lane)];
}

// Attack's range begins at 1, so zeroed storage would be out of range; each lane starts at its own
// minimum, without a notice.
StepPattern::StepPattern() {
    for (StepLane lane : kAllLanes) lanes_[static_cast<int>(lane)].fill(InfoOf(lane).min);
}

std::int16_t StepPattern::Value(StepLane lane, int step) const {
    if (step < 0 || step >= kSteps) return InfoOf(lane).min;
    return lanes_[static_cast<int>(lane)][step];
}

void StepPattern::SetValue(StepLane lane, int step, int value) {
    if (step < 0 || step >= kSteps) return;
    const LaneInfo& info = InfoOf(lane);
    // Clamps as int before narrowing, so 65541 on Tone ends at 24 instead of wrapping to 5.
    const auto clamped = static_cast<std::int16_t>(std::clamp<int>(value, info.min, info.max));
    lanes_[static_cast<int>(lane)][step] = clamped;
    lane_changed.Emit(lane, step, clamped);
}

void StepPattern::SetStepCount(int count) {
    step_count_ = static_cast<std::int16_t>(std::clamp(count, 1, kSteps));
    step_count_changed.Emit(step_count_);
}

// Bounded by the 32 stored steps, not the step count, so the position can lie past the count; no
// notice goes out.
void StepPattern::set_stepno(std::int16_t step) {
    stepno_ = static_cast<std::int16_t>(std::clamp<int>(step, 0, kSteps - 1));
}

void StepPattern::FillStartupDefaults() {
    for (int step = 0; step < kSteps; ++step) {
        for (StepLane lane : kAllLanes) SetValue(lane, step, InfoOf(lane).startup);
    }
}

void StepPattern::FillResetDefaults() {
    for (int step = 0; step < kSteps; ++step) {
        for (StepLane lane : kAllLanes) SetValue(lane, step, InfoOf(lane).reset);
    }
    SetStepCount(kSteps);
}

}  // namespace gridlume
