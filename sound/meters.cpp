// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/meters.h"

namespace gridlume {

// Keeps the latest drawing of each meter box as plain data: clearing empties a box, drawing fills
// it, and the accessors hand it to a painter. The scales turn box units into layout units: a bar
// box is 2175 / 24.74966, about 87.9 units wide, so a level of 88 already passes its right edge.
const std::array<BoxScale, kMeterBoxCount> kMeterBoxScales = {{
    {6.875048, 5.099994, 2055, 1335},  // oscillator 1 scope
    {24.74966, 75.0, 2175, 135},       // oscillator 1 level bar
    {6.875002, 5.099994, 2055, 1335},  // oscillator 2 scope
    {24.74966, 75.0, 2175, 135},       // oscillator 2 level bar
}};

Rgb LevelBarColour(std::int16_t level) {
    if (level < 75) return kGreen;
    if (level <= 95) return kYellow;
    return kRed;
}

void MeterFrame::Clear(MeterBox box) {
    const int index = static_cast<int>(box);
    // Old dots stay in the array; only those below the count are valid.
    scopes_[index].count = 0;
    bars_[index] = LevelBar{};
    if (box == MeterBox::Scope1) ++serial_;
}

void MeterFrame::DrawLevelBar(std::int16_t level, MeterBox box) {
    bars_[static_cast<int>(box)] = LevelBar{level, LevelBarColour(level), true};
}

const ScopeDot* MeterFrame::dots(MeterBox box) const {
    return scopes_[static_cast<int>(box)].dots.data();
}

int MeterFrame::dot_count(MeterBox box) const {
    return scopes_[static_cast<int>(box)].count;
}

const LevelBar& MeterFrame::bar(MeterBox box) const {
    return bars_[static_cast<int>(box)];
}

}  // namespace gridlume
