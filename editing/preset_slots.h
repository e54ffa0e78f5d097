// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/signal.h"
#include "sequencer/step_pattern.h"

namespace gridlume {

inline constexpr int kPresetSlots = 6;

// One slot's copy of the whole pattern: nine lanes of 32 steps and the step count.
struct PresetSlot {
    std::array<std::array<std::int16_t, kSteps>, kLaneCount> lanes{};
    std::int16_t step_count = 0;

    bool operator==(const PresetSlot&) const = default;
};

// All six slots as a pattern file holds them: empty where a slot was never stored.
using PresetSlotSet = std::array<std::optional<PresetSlot>, kPresetSlots>;

// The six in-memory preset slots with their "L" buttons and indicator boxes. A slot is stored
// exactly when its "L" button is visible. Nothing here touches the sequencer, the envelope, the
// sounding note or the board.
// UI thread only.
class PresetSlots {
  public:
    explicit PresetSlots(StepPattern& pattern);

    void Store(int slot);
    void Load(int slot);

    // Every slot at once, as a pattern file keeps them. Replacing shows the "L" button of each
    // stored slot and hides the others; the red indicator stays where it was.
    PresetSlotSet Contents() const;
    void Replace(const PresetSlotSet& contents);

    bool load_visible(int slot) const;
    // The slot used last by a store or load, or -1 before the first.
    int red_indicator() const { return red_; }

    Signal<> changed;  // an "L" button or the indicator row changed

  private:
    StepPattern& pattern_;
    std::array<PresetSlot, kPresetSlots> slots_{};
    std::array<bool, kPresetSlots> load_visible_{};
    int red_ = -1;
};

}  // namespace gridlume
