// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/recording_ring.h"

#include <algorithm>

namespace gridlume {

// One slot stays empty, so that a full ring and an empty one differ.
RecordingRing::RecordingRing(std::size_t capacity_frames) : samples_(capacity_frames + 1, 0) {}

void RecordingRing::Push(const std::int16_t* samples, int frames, int rate) {
    // relaxed: a figure for the file header, read once before a recording starts.
    rate_.store(rate, std::memory_order_relaxed);
    // relaxed: a late flip only moves the start or end of a recording by one period.
    if (frames <= 0 || !armed_.load(std::memory_order_relaxed)) return;
    const std::size_t size = samples_.size();
    // relaxed: only this thread writes `write_`.
    std::size_t write = write_.load(std::memory_order_relaxed);
    // acquire: the consumer has finished reading every slot up to `read` before it moved it.
    const std::size_t read = read_.load(std::memory_order_acquire);
    const std::size_t free = (read + size - write - 1) % size;
    const std::size_t taken = std::min(free, static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < taken; ++i) {
        samples_[write] = samples[i];
        write = write + 1 == size ? 0 : write + 1;
    }
    // release: the samples just copied are visible before the consumer sees the new index.
    write_.store(write, std::memory_order_release);
    if (taken < static_cast<std::size_t>(frames)) {
        // relaxed: a counter the consumer reads and clears with its own exchange.
        lost_.fetch_add(static_cast<std::size_t>(frames) - taken, std::memory_order_relaxed);
    }
}

std::size_t RecordingRing::Pop(std::int16_t* out, std::size_t max) {
    const std::size_t size = samples_.size();
    // relaxed: only the consumer writes `read_`.
    std::size_t read = read_.load(std::memory_order_relaxed);
    // acquire: pairs with the producer's release, so the samples before `write` are there.
    const std::size_t write = write_.load(std::memory_order_acquire);
    std::size_t taken = 0;
    while (read != write && taken < max) {
        out[taken++] = samples_[read];
        read = read + 1 == size ? 0 : read + 1;
    }
    // release: the slots just read may be overwritten only after these reads.
    read_.store(read, std::memory_order_release);
    return taken;
}

void RecordingRing::Discard() {
    // acquire/release as in Pop: skipping samples is reading them without a copy.
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
    TakeLost();
}

std::uint64_t RecordingRing::TakeLost() {
    return lost_.exchange(0, std::memory_order_relaxed);
}

void RecordingRing::SetArmed(bool armed) {
    // relaxed: see Push; the samples themselves travel through `write_`.
    armed_.store(armed, std::memory_order_relaxed);
    // A resting output renders nothing to push; woken, it plays on and the ring fills.
    if (armed && wake_ != nullptr) wake_->Posted();
}

}  // namespace gridlume
