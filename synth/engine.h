// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/timer.h"
#include "sound/clock.h"
#include "sound/offline_sound_device.h"
#include "synth/synth.h"

namespace gridlume {

// The whole synth driven in frame time by whoever asks it for sound: the offline render, an
// output's callback, a plugin's run(). Millisecond k (k = 1, 2, ...) covers the frames from
// (k - 1) * rate / 1000 up to k * rate / 1000, integer division; at the frame where it begins the
// clock moves on by a millisecond and the due timers fire (generator pass, attack, step, decay,
// in that order), and then the frames of that millisecond are mixed from the tables as they then
// stand. Whatever the caller changes between two Render calls takes effect at the frame where
// the second one starts. The same changes at the same frames always give the same samples.
// One thread at a time: the caller's. Render allocates nothing and makes no system call.
class Engine {
  public:
    explicit Engine(int rate);

    // The synth's start-up sequence on the engine's own device.
    Status StartUp() { return synth_.StartUp(); }

    // Mixes the next `frames` mono 16-bit samples into `out`, running the core through every
    // millisecond they span.
    void Render(std::int16_t* out, int frames);

    // A new output rate, as after reconnecting to a server at another rate: the frames go on
    // from the start of the current millisecond at the new rate.
    void SetRate(int rate);

    Synth& synth() { return synth_; }
    const Synth& synth() const { return synth_; }
    OfflineSoundDevice& device() { return device_; }
    int rate() const { return rate_; }
    // Frames rendered since construction.
    std::int64_t frame() const { return frame_; }
    // Milliseconds begun since construction.
    std::int64_t now_ms() const { return time_.now_ms(); }

  private:
    int rate_;
    OfflineSoundDevice device_;
    ManualClock clock_;
    Synth synth_;
    VirtualTime time_;
    std::int64_t frame_ = 0;
};

}  // namespace gridlume
