// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/rest_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace gridlume {

RestWake::RestWake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RestWake::~RestWake() {
    if (fd_ >= 0) close(fd_);
}

void RestWake::Arm() {
    armed_.store(true, std::memory_order_relaxed);
    // seq_cst: the armed flag is in the order before the audio thread's next look at the
    // queues; pairs with the fence in Posted.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void RestWake::Cancel() {
    // relaxed: whoever takes the flag first owns the wake-up; nothing else hangs off it.
    armed_.exchange(false, std::memory_order_relaxed);
}

void RestWake::Drain() {
    std::uint64_t count = 0;
    if (fd_ >= 0) {
        const ssize_t got = read(fd_, &count, sizeof count);
        static_cast<void>(got);  // nothing to read: a wake-up already taken
    }
}

void RestWake::Posted() {
    // seq_cst: the poster's message is in the order before its look at the flag; pairs with the
    // fence in Arm.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // relaxed: the fence orders it; the exchange makes one poster the one that writes.
    if (!armed_.load(std::memory_order_relaxed)) return;
    if (!armed_.exchange(false, std::memory_order_relaxed)) return;
    const std::uint64_t one = 1;
    if (fd_ >= 0) {
        const ssize_t put = write(fd_, &one, sizeof one);
        static_cast<void>(put);  // a full counter already wakes the reader
    }
}

}  // namespace gridlume
