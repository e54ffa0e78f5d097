// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gridlume {

// One short MIDI message (a channel message is at most three bytes).
struct MidiMessage {
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;
};

// Hands MIDI messages from the MIDI library's thread to the UI thread: a single-producer,
// single-consumer ring that never locks or allocates, and an eventfd that becomes readable while
// messages wait, for the UI thread's event loop to watch. A full ring drops the newest message
// and counts it.
class MidiMessageQueue {
  public:
    static constexpr std::size_t kCapacity = 256;

    MidiMessageQueue();
    ~MidiMessageQueue();
    MidiMessageQueue(const MidiMessageQueue&) = delete;
    MidiMessageQueue& operator=(const MidiMessageQueue&) = delete;

    // The MIDI thread only; lock-free. False when the ring was full and the message is dropped.
    bool Push(const MidiMessage& message);
    // The UI thread only: clears the wake-up. Call it before popping what waits, so that a
    // message pushed meanwhile wakes the loop again.
    void ClearWake();
    // The UI thread only: the next message, oldest first; false when none waits.
    bool Pop(MidiMessage& message);

    // Readable while messages may wait; -1 when no eventfd could be made.
    int wake_fd() const { return wake_fd_; }
    // Any thread.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    std::array<MidiMessage, kCapacity> ring_{};
    // Counts that only grow; the index is the count modulo kCapacity.
    std::atomic<std::size_t> head_{0};  // written by the producer
    std::atomic<std::size_t> tail_{0};  // written by the consumer
    std::atomic<std::uint64_t> dropped_{0};
    int wake_fd_ = -1;
};

}  // namespace gridlume
