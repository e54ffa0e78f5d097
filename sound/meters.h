// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "common/colour.h"
#include "sound/voice_state.h"

namespace gridlume {

// The four boxes of the meter window, in the order in which a pass clears them.
enum class MeterBox : int { Scope1 = 0, LevelBar1 = 1, Scope2 = 2, LevelBar2 = 3 };
inline constexpr int kMeterBoxCount = 4;

// A box's own drawing scale: the size of one x and one y unit in layout units (1/1440 inch),
// and the box's size in layout units. Origin at the top-left, y downwards.
struct BoxScale {
    double x_unit;
    double y_unit;
    int width;
    int height;
};

// The scales of the four boxes, indexed by MeterBox.
extern const std::array<BoxScale, kMeterBoxCount> kMeterBoxScales;

// One dot of a scope trace, in the box's own units.
struct ScopeDot {
    float x;
    float y;
};

// A level bar as last drawn: a line from (0,0) to (length,0) in the box's units, 5 pixels wide.
struct LevelBar {
    std::int16_t length = 0;
    Rgb colour = kGreen;
    bool drawn = false;
};

// The colour a level bar takes for a level: green below 75, yellow 75..95, red from 96.
Rgb LevelBarColour(std::int16_t level);

// What the generator last drew into the meter window: the recording target that the window
// paints at the screen's pace and the tests read. Fixed storage; drawing never allocates.
// UI thread only.
class MeterFrame {
  public:
    // Fills the box with black: forgets its dots or its bar.
    void Clear(MeterBox box);
    // Sets the pixel at (p, s + 125) of a scope box in green; s + 125 is rounded to a float.
    void PlotScopePoint(std::int16_t p, float s, MeterBox box) {
        Scope& scope = scopes_[static_cast<int>(box)];
        // A box holds one pass's worth of dots; anything beyond that without a clear is dropped
        // rather than grown into, so drawing never allocates.
        if (scope.count >= static_cast<int>(scope.dots.size())) return;
        scope.dots[scope.count++] = ScopeDot{static_cast<float>(p), static_cast<float>(s + 125.0)};
    }
    // Draws the bar of `level` along the top edge of a bar box.
    void DrawLevelBar(std::int16_t level, MeterBox box);

    // The dots plotted into a scope box since it was last cleared, in plotting order.
    const ScopeDot* dots(MeterBox box) const;
    int dot_count(MeterBox box) const;
    const LevelBar& bar(MeterBox box) const;

    // Grows by one at every clear of oscillator 1's scope, so a painter can tell whether anything
    // is new.
    std::uint64_t serial() const { return serial_; }

  private:
    struct Scope {
        std::array<ScopeDot, kTablePoints> dots{};
        int count = 0;
    };
    std::array<Scope, kMeterBoxCount> scopes_{};
    std::array<LevelBar, kMeterBoxCount> bars_{};
    std::uint64_t serial_ = 0;
};

}  // namespace gridlume
