// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace gridlume {

// A fixed ring of `Capacity` values handed from one producer thread to one consumer thread
// without locks, allocation or system calls. A full ring refuses the newest value; the producer
// decides what that means.
template <typename T, std::size_t Capacity>
class SpscRing {
  public:
    // The producer only. False when the ring is full and `value` was not taken.
    bool Push(const T& value) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        // acquire: the consumer has finished reading the slot before we write it again.
        if (head - tail_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[head % Capacity] = value;
        // release: the slot's contents are visible before the consumer sees it counted.
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // The consumer only: the oldest value, or false when none waits.
    bool Pop(T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        // acquire: pairs with Push's release, so the slot is read whole.
        if (tail == head_.load(std::memory_order_acquire)) return false;
        value = slots_[tail % Capacity];
        // release: the slot is free for the producer only once it has been read.
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The consumer only: true when no value waits.
    bool Empty() const {
        // acquire: pairs with Push's release, as in Pop.
        return tail_.load(std::memory_order_relaxed) == head_.load(std::memory_order_acquire);
    }

  private:
    std::array<T, Capacity> slots_{};
    // Counts that only grow; each is written by one side only.
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

// A value published whole by one writer thread and read whole by one reader thread: a triple
// buffer, so neither ever waits for the other and the reader always gets the newest complete
// value.
template <typename T>
class TripleBuffer {
  public:
    // The writer only: the slot to fill before Publish.
    T& back() { return slots_[back_]; }
    // The writer only: hands the filled back slot over as the newest value.
    void Publish() {
        // acq_rel: the slot's contents are released to the reader, and the slot taken back in
        // exchange is one the reader has let go of.
        const unsigned previous = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel);
        back_ = previous & ~kFresh;
    }

    // The reader only: true when a newer value was published since the last call; the newest is
    // then in front().
    bool Take() {
        if (!(middle_.load(std::memory_order_relaxed) & kFresh)) return false;
        // acq_rel: the writer's contents are acquired; our old front is released to it.
        const unsigned previous = middle_.exchange(front_, std::memory_order_acq_rel);
        front_ = previous & ~kFresh;
        return true;
    }
    const T& front() const { return slots_[front_]; }
    // Any thread: whether a value was published that the reader has not taken. Lock-free.
    bool Fresh() const {
        // relaxed: a hint to call Take, which acquires what it takes.
        return (middle_.load(std::memory_order_relaxed) & kFresh) != 0;
    }

  private:
    static constexpr unsigned kFresh = 4;
    std::array<T, 3> slots_{};
    std::atomic<unsigned> middle_{1};
    unsigned back_ = 0;
    unsigned front_ = 2;
};

}  // namespace gridlume
