// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "common/colour.h"
#include "common/signal.h"

namespace gridlume {

inline constexpr int kSteps = 32;
inline constexpr int kLaneCount = 9;

// The lanes in their canonical order, which start-up, reset and the preset copies follow.
enum class StepLane : int { Tone, Osc1, Osc2, AM1, AM2, FM, VOL, Decay, Attack };

inline constexpr std::array<StepLane, kLaneCount> kAllLanes = {
    StepLane::Tone, StepLane::Osc1, StepLane::Osc2,  StepLane::AM1,   StepLane::AM2,
    StepLane::FM,   StepLane::VOL,  StepLane::Decay, StepLane::Attack};

struct LaneInfo {
    const char* caption;  // the swatch caption
    std::int16_t min;
    std::int16_t max;
    std::int16_t startup;
    std::int16_t reset;
    Rgb colour;  // the swatch colour that selects this lane on the drawing board
};

const LaneInfo& InfoOf(StepLane lane);

inline constexpr std::int16_t kRestTone = 24;  // a Tone value of 24 plays nothing

// The sequencer's score: nine lanes of 32 raw slider values, the step count and the play
// position. Values are kept raw; conversion happens where they are used. Every write announces
// itself so the step windows move their sliders at once.
// UI thread only.
class StepPattern {
  public:
    StepPattern();

    std::int16_t Value(StepLane lane, int step) const;
    // Clamps the value into the lane's range; a step outside 0..31 writes nothing.
    void SetValue(StepLane lane, int step, int value);

    std::int16_t step_count() const { return step_count_; }
    // Clamps into 1..32.
    void SetStepCount(int count);

    // The step the sequencer plays at its next tick. Only the sequencer clock writes it.
    std::int16_t stepno() const { return stepno_; }
    void set_stepno(std::int16_t step);

    // Every lane of every step to its start-up value, in lane order within each step. Start-up
    // sets the step count separately, as its last action.
    void FillStartupDefaults();
    // The "reset" button: every lane to its reset value, then the step count to 32. Nothing
    // else is touched.
    void FillResetDefaults();

    Signal<StepLane, int, std::int16_t> lane_changed;  // lane, step, new value
    Signal<std::int16_t> step_count_changed;

  private:
    std::array<std::array<std::int16_t, kSteps>, kLaneCount> lanes_{};
    std::int16_t step_count_ = 32;
    std::int16_t stepno_ = 0;
};

}  // namespace gridlume
