// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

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

    bool operator==(const TraceSegment&) const = default;
};

// The whole picture on the board: its segments in the order they were drawn.
using Trace = std::vector<TraceSegment>;

// The drawing board's logic: swatches and pen colour, the pen, the mapping of pointer positions
// to steps and lane values; a press asks the envelope for its floor and a release ends the
// attack. The trace is only a picture: nothing reads it back into the pattern. The board keeps it
// as segments, not pixels, so that a view can draw it anew and an undo can put it back.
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

    const Trace& trace() const { return trace_; }
    // Puts a whole picture on the board in place of the one there: an undo, or an opened file.
    void SetTrace(Trace trace);

    bool pendown() const { return pendown_; }
    std::int16_t step_under_pen() const { return step_under_pen_; }
    Mode mode() const { return mode_; }
    void SetMode(Mode mode) { mode_ = mode; }

    Signal<const TraceSegment&> segment_drawn;  // appended to the trace
    Signal<> cleared;                           // "new" emptied the trace
    // The trace was replaced as a whole ("new" included); carries the trace it replaced.
    Signal<const Trace&> trace_replaced;
    // A left press put the pen down; the matching release lifts it. Everything between is one
    // stroke.
    Signal<> stroke_started;
    Signal<> stroke_ended;
    Signal<std::int16_t> step_under_pen_changed;
    // After a press and a release reached the envelope: what a copy of the synth must repeat.
    Signal<> pressed;
    Signal<> released;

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
    Trace trace_;
};

// The divisor that maps a board Y to a lane value.
int LaneDivisor(StepLane lane);

// The pattern as the pens would have drawn it: for each lane, a line in its pen's colour through
// the 32 steps, each step at its centre (X = 240 k) and in the middle of the band of heights that
// writes its value; a value the pen cannot reach inside the board lies on the bottom edge. Tone
// is drawn last, so that the notes lie on top.
Trace TraceOfPattern(const StepPattern& pattern);

}  // namespace gridlume
