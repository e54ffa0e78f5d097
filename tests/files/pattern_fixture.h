// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "files/pattern_document.h"
#include "files/synth_document.h"
#include "synth_harness.h"

namespace gridlume::testing {

// A document in which every lane, slot and slider holds something other than its start-up value,
// so that a load that forgets any part of it shows.
inline PatternDocument BusyDocument() {
    PatternDocument document;
    for (StepLane lane : kAllLanes) {
        const LaneInfo& info = InfoOf(lane);
        for (int step = 0; step < kSteps; ++step) {
            const int span = info.max - info.min + 1;
            document.lanes[static_cast<int>(lane)][step] =
                static_cast<std::int16_t>(info.min + (step * 7 + static_cast<int>(lane)) % span);
        }
    }
    document.step_count = 13;
    document.speed_ms = 37;
    PresetSlot slot;
    slot.lanes = document.lanes;
    slot.lanes[0][0] = 5;
    slot.step_count = 8;
    document.presets[1] = slot;
    slot.step_count = 32;
    document.presets[4] = slot;
    document.keyboard = {3, 6, 40, 50, 60, 70, 20, 2};
    return document;
}

// Everything a load must leave alone, beside what the document holds.
struct UntouchedState {
    std::int16_t stepno;
    std::int16_t level;
    int red_indicator;
    std::int16_t cut1;
    std::int16_t cut2;
    bool operator==(const UntouchedState&) const = default;
};

inline UntouchedState Untouched(Synth& synth) {
    return {synth.pattern().stepno(), synth.voice().level, synth.presets().red_indicator(),
            synth.keyboard_settings().Value(KeySetting::Cut1),
            synth.keyboard_settings().Value(KeySetting::Cut2)};
}

}  // namespace gridlume::testing
