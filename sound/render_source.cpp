// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/render_source.h"

#include <algorithm>
#include <chrono>

namespace gridlume {

namespace {

// steady_clock is a vDSO read on Linux: no system call on the audio thread.
std::uint64_t NowNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Only the callback holding the source writes these figures, so a plain load and store keep the
// max. relaxed: readers only want a recent value; nothing else is published through them.
void KeepLargest(std::atomic<std::uint64_t>& slot, std::uint64_t value) {
    if (value > slot.load(std::memory_order_relaxed)) {
        slot.store(value, std::memory_order_relaxed);
    }
}

}  // namespace

void RenderSource::Render(std::int16_t* out, int frames, int device_rate) {
    // acquire: the mixer's positions as the previous holder (perhaps another connection's
    // thread) left them.
    if (rendering_.exchange(true, std::memory_order_acquire)) {
        std::fill_n(out, std::max(frames, 0), std::int16_t{0});
        return;
    }
    const std::uint64_t start = NowNs();
    // relaxed: a lone request flag; what it asks for lives only on this side.
    if (forget_last_.exchange(false, std::memory_order_relaxed)) last_start_ns_ = 0;
    if (last_start_ns_ != 0) KeepLargest(longest_gap_ns_, start - last_start_ns_);
    last_start_ns_ = start;

    mixer_.Render(out, frames, device_rate);

    // relaxed: the probe is a measuring aid; a period's delay in seeing it armed is harmless.
    const bool probing = onset_armed_.load(std::memory_order_relaxed);
    const bool audible =
        probing && std::any_of(out, out + frames, [](std::int16_t s) { return s != 0; });

    const std::uint64_t end = NowNs();
    KeepLargest(longest_callback_ns_, end - start);
    if (audible) {
        // release: pairs with the acquire in onset_ns().
        onset_ns_.store(end, std::memory_order_release);
        onset_armed_.store(false, std::memory_order_relaxed);
    }
    // relaxed: a counter read for display only.
    periods_.fetch_add(1, std::memory_order_relaxed);
    // release: hands the mixer's positions to whichever callback renders next.
    rendering_.store(false, std::memory_order_release);
}

void RenderSource::ForgetLastCallback() {
    forget_last_.store(true, std::memory_order_relaxed);
}

CallbackStats RenderSource::stats() const {
    // relaxed: independent figures for display; no data hangs off them.
    return CallbackStats{periods_.load(std::memory_order_relaxed),
                         longest_callback_ns_.load(std::memory_order_relaxed),
                         longest_gap_ns_.load(std::memory_order_relaxed)};
}

void RenderSource::ArmOnsetProbe() {
    onset_ns_.store(0, std::memory_order_relaxed);
    // release: the cleared time is visible before the callback can see the probe armed.
    onset_armed_.store(true, std::memory_order_release);
}

std::uint64_t RenderSource::onset_ns() const {
    return onset_ns_.load(std::memory_order_acquire);
}

}  // namespace gridlume
