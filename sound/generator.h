#pragma once

#include <cstdint>

#include "sound/clock.h"
#include "sound/meters.h"
#include "sound/noise.h"
#include "sound/sound_device.h"
#include "sound/voice_state.h"

namespace gridlume {

// The generator pass: recomputes both 361-point tables from the voice, plots the scopes, tracks
// the peaks, writes both tables over the playing buffers and draws the level bars. Every step
// that fails leaves the previous value in place and the pass carries on. Allocates nothing.
// UI thread only.
class Generator {
public:
    Generator(VoiceState& voice, Clock& clock, SoundDevice& device, MeterFrame& meters);

    // The Timer1 tick, and the pass the sequencer runs directly at the end of each step.
    void Pass();

    float sample1() const { return sample1_; }
    float sample2() const { return sample2_; }
    float seconds() const { return seconds_; }

private:
    VoiceState& voice_;
    Clock& clock_;
    SoundDevice& device_;
    MeterFrame& meters_;
    NoiseSource noise_;
    float sample1_ = 0.0f;
    float sample2_ = 0.0f;
    float seconds_ = 0.0f;
};

}  // namespace gridlume
