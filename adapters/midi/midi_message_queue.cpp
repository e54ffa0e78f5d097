// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/midi/midi_message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace gridlume {

MidiMessageQueue::MidiMessageQueue() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MidiMessageQueue::~MidiMessageQueue() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

bool MidiMessageQueue::Push(const MidiMessage& message) {
    // relaxed: only this thread writes head_.
    const std::size_t head = head_.load(std::memory_order_relaxed);
    // acquire: the consumer has finished reading the slot it released.
    if (head - tail_.load(std::memory_order_acquire) == kCapacity) {
        // relaxed: a statistic.
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[head % kCapacity] = message;
    // release: the slot's bytes are visible before the count that publishes them.
    head_.store(head + 1, std::memory_order_release);
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        // Never blocks: the counter cannot get near its limit between two drains.
        [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
    }
    return true;
}

void MidiMessageQueue::ClearWake() {
    if (wake_fd_ < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(wake_fd_, &count, sizeof count);
}

bool MidiMessageQueue::Pop(MidiMessage& message) {
    // relaxed: only this thread writes tail_.
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    // acquire: pairs with the producer's release, so the slot holds the pushed bytes.
    if (tail == head_.load(std::memory_order_acquire)) return false;
    message = ring_[tail % kCapacity];
    // release: the slot is free to overwrite only after it has been copied out.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

}  // namespace gridlume
