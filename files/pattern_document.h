// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "editing/preset_slots.h"
#include "sequencer/step_pattern.h"

namespace gridlume {

// The keyboard settings a pattern file keeps: the eight the keyboard window shows, Shape1 to
// Attack in KeySetting order. The two cut stages, never shown, are left out on purpose.
inline constexpr int kSavedKeySettings = 8;

using LaneValues = std::array<std::array<std::int16_t, kSteps>, kLaneCount>;

// Everything a `.gridlume` file holds, as raw slider values in their ranges.
struct PatternDocument {
    LaneValues lanes{};
    std::int16_t step_count = kSteps;
    int speed_ms = 200;
    PresetSlotSet presets{};
    std::array<std::int16_t, kSavedKeySettings> keyboard{};

    bool operator==(const PatternDocument&) const = default;
};

// Gives a whole document, or names the first fault, e.g. "pattern.Tone[3] is 40, outside 0..24".
// Any thread. Checks the whole text before it gives anything back; never throws.
Result<PatternDocument> ParsePatternDocument(std::string_view text);

// Any thread. One lane per line, so that files diff well.
std::string SerializePatternDocument(const PatternDocument& document);

// Files larger than this are refused before they are read.
inline constexpr std::size_t kMaxPatternFileBytes = 1024 * 1024;

}  // namespace gridlume
