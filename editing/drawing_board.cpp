// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/drawing_board.h"

#include <algorithm>

#include "common/rounding.h"

namespace gridlume {

namespace {

// The lane each swatch selects, by swatch index.
constexpr std::array<StepLane, kSwatchCount> kSwatchLanes = {
    StepLane::Tone, StepLane::Osc1, StepLane::Osc2,  StepLane::AM1,   StepLane::FM,
    StepLane::VOL,  StepLane::AM2,  StepLane::Decay, StepLane::Attack};

// The ninth swatch selects no lane; its pen draws without writing.
constexpr Rgb kSwatch8Colour{255, 128, 0};

// Rounds half to even and brings the result into [lo, hi]; a position far outside the board
// (which may not even fit an integer) lands on the nearer bound.
int RoundInto(double value, int lo, int hi) {
    if (const auto rounded = RoundHalfEven<int>(value)) return std::clamp(*rounded, lo, hi);
    return value < 0 ? lo : hi;
}

}  // namespace

int LaneDivisor(StepLane lane) {
    switch (lane) {
        case StepLane::Tone:
            return 200;
        case StepLane::Osc1:
        case StepLane::Osc2:
            return 720;
        case StepLane::AM1:
        case StepLane::AM2:
        case StepLane::FM:
        case StepLane::VOL:
            return 50;
        case StepLane::Decay:
            return 200;
        case StepLane::Attack:
            return 190;
    }
    return 1;
}

Trace TraceOfPattern(const StepPattern& pattern) {
    Trace trace;
    trace.reserve(kLaneCount * (kSteps - 1));
    for (auto lane = kAllLanes.rbegin(); lane != kAllLanes.rend(); ++lane) {
        const int divisor = LaneDivisor(*lane);
        const auto height = [&](int step) {
            const double middle = pattern.Value(*lane, step) * divisor + divisor / 2.0;
            return std::min(middle, kBoardHeight - 1.0);
        };
        for (int step = 1; step < kSteps; ++step) {
            trace.push_back({double(kUnitsPerStep * (step - 1)), height(step - 1),
                             double(kUnitsPerStep * step), height(step), InfoOf(*lane).colour});
        }
    }
    return trace;
}

DrawingBoard::DrawingBoard(StepPattern& pattern, NoteEnvelope& envelope)
    : pattern_(pattern), envelope_(envelope) {
    swatches_.fill(kBlack);
    swatches_[8] = kSwatch8Colour;
}

void DrawingBoard::ColourSwatches() {
    for (int index = 0; index < 8; ++index) swatches_[index] = InfoOf(kSwatchLanes[index]).colour;
}

Rgb DrawingBoard::swatch_colour(int index) const {
    return index >= 0 && index < kSwatchCount ? swatches_[index] : kBlack;
}

void DrawingBoard::ClickSwatch(int index) {
    if (index >= 0 && index < kSwatchCount) pen_colour_ = swatches_[index];
}

std::optional<StepLane> DrawingBoard::PenLane() const {
    for (StepLane lane : kAllLanes) {
        if (InfoOf(lane).colour == pen_colour_) return lane;
    }
    return std::nullopt;
}

void DrawingBoard::Press(int button, double x, double y) {
    // Any press, of any button, lifts a resting voice.
    envelope_.RaiseToFloor();
    pressed.Emit();
    if (button == kLeftButton) {
        // A press that follows a press with no release between (the release went elsewhere)
        // ends the stroke before it, so that strokes never nest.
        if (pendown_) stroke_ended.Emit();
        pendown_ = true;
        current_x_ = x;
        current_y_ = y;
        stroke_started.Emit();
    }
}

void DrawingBoard::Move(double x, double y) {
    if (!pendown_) return;
    trace_.push_back(TraceSegment{current_x_, current_y_, x, y, pen_colour_});
    segment_drawn.Emit(trace_.back());
    current_x_ = x;
    current_y_ = y;

    step_under_pen_ = static_cast<std::int16_t>(RoundInto(x / kUnitsPerStep, 0, kSteps - 1));
    step_under_pen_changed.Emit(step_under_pen_);

    const std::optional<StepLane> lane = PenLane();
    if (!lane) return;
    const LaneInfo& info = InfoOf(*lane);
    const int divisor = LaneDivisor(*lane);
    // Rounding Y is bounded to the values that can still reach the lane's range, so that a
    // pointer far outside the board clamps instead of overflowing.
    const int rounded_y = RoundInto(y, -divisor * 2, (info.max + 2) * divisor);
    // Truncation toward zero, then the lane's range: the Attack lane's top band computes 0 and
    // writes 1, and positions beyond the board's edges write the nearer bound.
    const int value = std::clamp(rounded_y / divisor, int{info.min}, int{info.max});
    const int step = mode_ == Mode::PlayingStep ? pattern_.stepno() : step_under_pen_;
    pattern_.SetValue(*lane, step, value);
}

void DrawingBoard::Release(int button) {
    const bool ends_stroke = button == kLeftButton && pendown_;
    if (button == kLeftButton) pendown_ = false;
    envelope_.EndAttack();
    if (ends_stroke) stroke_ended.Emit();
    released.Emit();
}

void DrawingBoard::New() {
    SetTrace({});
    cleared.Emit();
}

void DrawingBoard::SetTrace(Trace trace) {
    Trace replaced = std::move(trace_);
    trace_ = std::move(trace);
    trace_replaced.Emit(replaced);
}

}  // namespace gridlume
