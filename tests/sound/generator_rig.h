// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "sound/offline_sound_device.h"
#include "sound/voice_state.h"

namespace gridlume::testing {

// A clock that moves on while a pass reads it, as a real one does: each reading after Set or
// NewPass is one microsecond later than the one before. It may promise to be always plain; the
// test that claims so gives it only plain times.
class MovingClock final : public Clock {
  public:
    explicit MovingClock(bool plain) : plain_(plain) {}

    void Set(double seconds) {
        base_ = seconds;
        NewPass();
    }
    void SetFailing(bool failing) { failing_ = failing; }
    // The next reading is the set time again.
    void NewPass() { reads_since_ = 0; }
    // The first time a pass reads after NewPass.
    float first() const { return static_cast<float>(base_); }
    std::uint64_t reads() const { return reads_; }

    std::optional<float> ClockSeconds() override {
        ++reads_;
        if (failing_) return std::nullopt;
        return static_cast<float>(base_ + 1e-6 * static_cast<double>(reads_since_++));
    }
    bool AlwaysPlain() const override { return plain_; }

  private:
    bool plain_;
    double base_ = 0.0;
    bool failing_ = false;
    std::uint64_t reads_ = 0;
    std::uint64_t reads_since_ = 0;
};

// One voice wired to a generator, a clock (hand-set unless told otherwise), the offline device
// (open, both buffers looping) and a meter frame.
template <typename ClockKind>
struct BasicGeneratorRig {
    VoiceState voice;
    ClockKind clock;
    OfflineSoundDevice device;
    MeterFrame meters;
    Generator generator{voice, clock, device, meters};

    template <typename... ClockArguments>
    explicit BasicGeneratorRig(ClockArguments... arguments) : clock(arguments...) {
        device.InitSound();
        device.Play(0);
        device.Play(1);
    }

    // A note as the trigger leaves it: both amplitudes already equal to the level, so that
    // point 0 sounds at the same level as the rest.
    void Note(int tone, int level, int shape1, int shape2) {
        voice.tone = static_cast<std::int16_t>(tone);
        voice.level = static_cast<std::int16_t>(level);
        voice.amplitude1 = voice.level;
        voice.amplitude2 = voice.level;
        voice.shape1 = static_cast<std::int16_t>(shape1);
        voice.shape2 = static_cast<std::int16_t>(shape2);
    }
};

using GeneratorRig = BasicGeneratorRig<ManualClock>;

}  // namespace gridlume::testing
