// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/loop_mixer.h"

namespace gridlume {

// Health figures the audio callback keeps in atomics, for benchmarks and status lines.
struct CallbackStats {
    std::uint64_t periods = 0;
    std::uint64_t longest_callback_ns = 0;
    std::uint64_t longest_gap_ns = 0;
};

// What every real output's callback plays: the two looping buffers, and the figures kept about
// the callback. It outlives any one connection to a sound server, so that a connection made
// after a loss plays on from the current tables and positions.
//
// Only one callback renders at a time. A connection that was given up on (its server froze while
// it closed) may still wake; it then finds the source taken and plays silence instead of racing
// the new connection for the mixer's positions.
class RenderSource {
  public:
    // UI thread; lock-free.
    LoopMixer& mixer() { return mixer_; }

    // Audio thread; lock-free, no allocation, no system call. Fills `frames` mono signed 16-bit
    // samples at `device_rate`.
    void Render(std::int16_t* out, int frames, int device_rate);

    // Any thread, before a new connection's first callback: the time since the previous
    // connection's last callback is not a gap of the new one.
    void ForgetLastCallback();

    // Any thread: a snapshot of the callback's figures.
    CallbackStats stats() const;

    // For latency measurements: after arming, the callback notes the steady-clock time at which
    // it returns the first period holding a sample that is not silence. Any thread.
    void ArmOnsetProbe();
    // That time in nanoseconds, or 0 while nothing audible has left the callback since arming.
    std::uint64_t onset_ns() const;

  private:
    LoopMixer mixer_;
    std::atomic<bool> rendering_{false};
    std::atomic<bool> forget_last_{false};
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<std::uint64_t> longest_callback_ns_{0};
    std::atomic<std::uint64_t> longest_gap_ns_{0};
    std::atomic<bool> onset_armed_{false};
    std::atomic<std::uint64_t> onset_ns_{0};
    std::uint64_t last_start_ns_ = 0;  // owned by whichever callback holds `rendering_`
};

}  // namespace gridlume
