// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/rest_wake.h"

namespace gridlume {

// What the audio thread hands to a recording: a lock-free single-producer, single-consumer ring
// of mono 16-bit samples. The audio thread pushes every rendered period; while the ring is not
// armed a push only notes the device rate. What does not fit is counted, never waited for.
class RecordingRing {
  public:
    // UI thread; allocates the whole ring now, so that pushing never does.
    explicit RecordingRing(std::size_t capacity_frames);

    // Audio thread; wait-free, no allocation, no system call.
    void Push(const std::int16_t* samples, int frames, int rate);

    // The consumer (the writer thread, or the UI thread while no writer runs). Takes up to `max`
    // samples, oldest first, and returns how many it took.
    std::size_t Pop(std::int16_t* out, std::size_t max);
    // The consumer, before arming: forgets whatever an earlier recording left unread.
    void Discard();
    // The consumer: frames dropped because the ring was full, since the last call.
    std::uint64_t TakeLost();

    // UI thread; starts and stops what pushes keep. Arming wakes an output that rests (see
    // SetWake), so that a recording holds its silence too.
    void SetArmed(bool armed);
    // Any thread: whether pushes are kept.
    bool armed() const { return armed_.load(std::memory_order_relaxed); }
    // UI thread, before playing: the wake-up of the output whose pushes this ring takes, if it
    // may rest. It must outlive the ring's last SetArmed.
    void SetWake(RestWake* wake) { wake_ = wake; }
    // Any thread: the rate of the latest push, 0 before the first.
    int rate() const { return rate_.load(std::memory_order_relaxed); }
    std::size_t capacity() const { return samples_.size() - 1; }

  private:
    std::vector<std::int16_t> samples_;
    // Each index is written by one side only; the other side reads it to learn how far to go.
    std::atomic<std::size_t> write_{0};
    std::atomic<std::size_t> read_{0};
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<bool> armed_{false};
    std::atomic<int> rate_{0};
    RestWake* wake_ = nullptr;  // UI thread
};

}  // namespace gridlume
