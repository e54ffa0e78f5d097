// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/colour.h"
#include "common/signal.h"
#include "sequencer/note_trigger.h"
#include "sequencer/step_pattern.h"

namespace gridlume {

inline constexpr int kSwatchCount = 9;
inline constexpr int kBoardWidth = 7695;   // layout units
inline constexpr int kBoardHeight = 4935;  // layout units
inline constexpr int kUnitsPerStep = 240;

// Mouse buttons as the board's handlers receive them; Left is 1.
enum MouseButton : int { kNoButton = 0, kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

// One straight piece of the trace, in board layout units, in the pen colour of its moment.
struct TraceSegment {
    double x0, y0, x1, y1;
    Rgb colour;
};

// The drawing board's logic: swatches and pen colour, the pen, the mapping of pointer positions
// to steps and lane values; a press asks the envelope for its floor and a release ends the
// attack. The trace is only a picture: the board announces its segments for the view to draw
// and never redraws them from the pattern.
// UI thread only.
class DrawingBoard {
public:
    enum class Mode { PlayingStep = 1, StepUnderPen = 2 };  // the "1" and "2" options

    DrawingBoard(StepPattern& pattern, NoteEnvelope& envelope);

    // Start-up: swatches 0..7 take their lane colours; swatch 8 stays orange.
    void ColourSwatches();
    Rgb swatch_colour(int index) const;

    Rgb pen_colour() const { return pen_colour_; }
    void SetPenColour(Rgb colour) { pen_colour_ = colour; }
    // A swatch click: the pen takes that swatch's colour.
    void ClickSwatch(int index);
    // The lane the current pen colour writes, if any.
    std::optional<StepLane> PenLane() const;

    // Pointer events in board layout units.
    void Press(int button, double x, double y);
    void Move(double x, double y);
    void Release(int button);

    // "new": erases the trace and nothing else.
    void New();

    bool pendown() const { return pendown_; }
    std::int16_t step_under_pen() const { return step_under_pen_; }
    Mode mode() const { return mode_; }
    void SetMode(Mode mode) { mode_ = mode; }

    Signal<const TraceSegment&> segment_drawn;
    Signal<> cleared;
    Signal<std::int16_t> step_under_pen_changed;

private:
    StepPattern& pattern_;
    NoteEnvelope& envelope_;
    std::array<Rgb, kSwatchCount> swatches_;
    Rgb pen_colour_{};
    bool pendown_ = false;
    double current_x_ = 0.0;
    double current_y_ = 0.0;
    std::int16_t step_under_pen_ = 0;
    Mode mode_ = Mode::StepUnderPen;
};

// The divisor that maps a board Y to a lane value.
int LaneDivisor(StepLane lane);

}  // namespace gridlume
