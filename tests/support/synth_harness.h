// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/timer.h"
#include "scripted_sound_device.h"
#include "sound/clock.h"
#include "synth/synth.h"

namespace gridlume::testing {

// A whole synthesizer on the scripted offline device, a manual clock and virtual time. Each virtual
// millisecond moves the clock by 1 ms, fires the due timers and, when rendering, collects the
// output samples a listener would have heard in that millisecond.
class SynthHarness {
  public:
    explicit SynthHarness(
        ScriptedSoundDevice::FailAt fail_at = ScriptedSoundDevice::FailAt::Nothing);

    // Runs the start-up sequence and returns whether it succeeded.
    bool StartUp();

    // Advances virtual time by `ms` milliseconds; the audio of that span is rendered and dropped.
    void Advance(int ms);
    // Advances virtual time by `ms` milliseconds and returns the output of that span, at the
    // buffers' own rate.
    std::vector<std::int16_t> Render(int ms);

    Synth& synth() { return synth_; }
    ScriptedSoundDevice& device() { return device_; }
    ManualClock& clock() { return clock_; }
    VirtualTime& time() { return time_; }

  private:
    void Step(std::vector<std::int16_t>* out);

    ScriptedSoundDevice device_;
    ManualClock clock_;
    Synth synth_;
    VirtualTime time_;
    std::int64_t rendered_samples_ = 0;
};

}  // namespace gridlume::testing
