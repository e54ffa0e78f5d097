// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "common/signal.h"
#include "common/timer.h"
#include "sequencer/note_trigger.h"
#include "sequencer/step_pattern.h"

namespace gridlume {

// What the step display shows: which steps' indicator boxes are red and which steps' marker lines
// are shown. Every window draws its own row of boxes and lines from this one display, so they
// always agree. Views paint it and repaint on the notices.
// UI thread only.
class StepDisplay {
  public:
    bool lit(int step) const;
    bool marker_visible(int step) const;

    void SetLit(int step, bool lit);
    void SetMarker(int step, bool visible);

    Signal<int, bool> indicator_changed;
    Signal<int, bool> marker_changed;

  private:
    std::array<bool, kSteps> lit_{};
    std::array<bool, kSteps> markers_{};
};

inline constexpr int kMinSpeedMs = 1;
inline constexpr int kMaxSpeedMs = 1600;

// The transport of the steps: "play", "stop", the speed slider and the step timer's tick, which
// plays the step at the play position and moves on.
// UI thread only.
class StepTransport {
  public:
    // `run_generator` is the generator pass the tick runs directly at its end. The transport
    // starts stopped with the step timer's own interval (75 ms) until SetSpeed is called.
    StepTransport(StepPattern& pattern, NoteEnvelope& envelope, Timer& step_timer,
                  std::function<void()> run_generator);

    void Play();
    void Stop();
    // Play driven from outside (a host's transport, JACK transport, MIDI clock): the lamp lights
    // and the play position moves to `step` as Locate puts it, but the step timer stays off, and
    // whoever drives calls Tick at the frame where each step begins. Stop ends it as it ends a
    // timed run.
    void Follow(std::int64_t step);
    // Moves the play position to `step`, wrapped into 0..step count - 1 (a negative step counts
    // back from the end), so that the next tick plays it. The indicators stay as they are until
    // that tick.
    void Locate(std::int64_t step);
    // The speed slider's change notice: clamps into 1..1600 and re-times the step timer.
    void SetSpeed(int ms);
    int speed() const { return speed_; }
    // The step timer's handler.
    void Tick();

    bool lamp_on() const { return lamp_on_; }
    StepDisplay& display() { return display_; }
    const StepDisplay& display() const { return display_; }

    Signal<bool> lamp_changed;
    Signal<int> speed_changed;

  private:
    StepPattern& pattern_;
    NoteEnvelope& envelope_;
    Timer& step_timer_;
    std::function<void()> run_generator_;
    StepDisplay display_;
    int speed_ = 200;
    bool lamp_on_ = false;
};

}  // namespace gridlume
