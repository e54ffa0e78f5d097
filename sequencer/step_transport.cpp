// SPDX-License-Identifier: GPL-3.0-or-later
#include "sequencer/step_transport.h"

#include <algorithm>

namespace gridlume {

namespace {

// Plays the pattern one step per tick and keeps the lamp, indicators and markers in line with it.
// Play starts at step 0 with the step timer on, while Follow turns that timer off and leaves the
// ticks to an outside driver. Both meet in the play position stored in the pattern, which Tick
// reads, plays and advances before it runs the generator.
bool InSteps(int step) {
    return step >= 0 && step < kSteps;
}

}  // namespace

bool StepDisplay::lit(int step) const {
    return InSteps(step) && lit_[step];
}

bool StepDisplay::marker_visible(int step) const {
    return InSteps(step) && markers_[step];
}

void StepDisplay::SetLit(int step, bool lit) {
    if (!InSteps(step)) return;
    lit_[step] = lit;
    indicator_changed.Emit(step, lit);
}

void StepDisplay::SetMarker(int step, bool visible) {
    if (!InSteps(step)) return;
    markers_[step] = visible;
    marker_changed.Emit(step, visible);
}

StepTransport::StepTransport(StepPattern& pattern, NoteEnvelope& envelope, Timer& step_timer,
                             std::function<void()> run_generator)
    : pattern_(pattern),
      envelope_(envelope),
      step_timer_(step_timer),
      run_generator_(std::move(run_generator)),
      speed_(step_timer.interval()) {}

void StepTransport::Play() {
    lamp_on_ = true;
    lamp_changed.Emit(true);
    step_timer_.SetEnabled(true);
    pattern_.set_stepno(0);
}

void StepTransport::Follow(std::int64_t step) {
    step_timer_.SetEnabled(false);
    lamp_on_ = true;
    lamp_changed.Emit(true);
    Locate(step);
}

void StepTransport::Locate(std::int64_t step) {
    const std::int64_t count = std::max<std::int64_t>(pattern_.step_count(), 1);
    std::int64_t wrapped = step % count;
    // The remainder keeps the sign of `step`: with 8 steps, -1 stays -1 and becomes 7 here.
    if (wrapped < 0) wrapped += count;
    pattern_.set_stepno(static_cast<std::int16_t>(wrapped));
}

void StepTransport::Stop() {
    step_timer_.SetEnabled(false);
    lamp_on_ = false;
    lamp_changed.Emit(false);
}

void StepTransport::SetSpeed(int ms) {
    speed_ = std::clamp(ms, kMinSpeedMs, kMaxSpeedMs);
    step_timer_.SetInterval(speed_);
    speed_changed.Emit(speed_);
}

void StepTransport::Tick() {
    const int step = pattern_.stepno();
    // Puts out the box an earlier tick lit ahead; with a step count of 1 the same box is lit again
    // below.
    display_.SetLit(step, false);

    const std::int16_t tone_value = pattern_.Value(StepLane::Tone, step);
    const bool holds_note = tone_value <= 23;
    display_.SetMarker(step, holds_note);

    // The same test as `holds_note`: Tone 23 gives 1 and plays, 24 gives 0 and rests.
    if (24 - tone_value >= 1) {
        envelope_.TriggerNote(StepSource(pattern_, step));
    }

    // Also covers a step count lowered below the position: step 20 with a count of 8 gives 21,
    // which wraps to 0.
    int next = step + 1;
    if (next >= pattern_.step_count()) next = 0;
    pattern_.set_stepno(static_cast<std::int16_t>(next));

    display_.SetLit(next, true);
    // The new note's tables reach the buffers before the tick ends rather than at the next
    // generator tick.
    if (run_generator_) run_generator_();
}

}  // namespace gridlume
