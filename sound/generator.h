// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "sound/clock.h"
#include "sound/meters.h"
#include "sound/noise.h"
#include "sound/sound_device.h"
#include "sound/voice_state.h"

namespace gridlume {

// The table byte a sample becomes: round(sample + 128), ties to even, or nothing when that falls
// outside 0..255 (the byte then keeps its old value).
// Any thread; pure.
std::optional<std::uint8_t> TableByte(float sample);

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
    // What a point needs from the clock: the harmonic and the three modulator factors. Kept from
    // the previous point while the clock reads the same float, or while every speed is 0, since
    // they would come out equal.
    struct ClockTerms {
        bool valid = false;
        float seconds = 0.0f;
        bool harmonic_ok = false;
        std::int32_t harmonic = 0;
        double am2_cos = 1.0;
        double am_cos = 1.0;
        double am_sin = 0.0;
    };
    void UpdateClockTerms(ClockTerms& terms) const;

    VoiceState& voice_;
    Clock& clock_;
    SoundDevice& device_;
    MeterFrame& meters_;
    NoiseSource noise_;
    float sample1_ = 0.0f;
    float sample2_ = 0.0f;
    float seconds_ = 0.0f;
    float angle_ = 0.0f;
    std::int32_t harmonic_ = 0;
};

}  // namespace gridlume
