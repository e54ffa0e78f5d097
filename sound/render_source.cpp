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

// The same for a slot another thread empties: a plain store could put back a value it took.
void KeepLargestShared(std::atomic<std::uint64_t>& slot, std::uint64_t value) {
    std::uint64_t seen = slot.load(std::memory_order_relaxed);
    while (value > seen && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

}  // namespace

bool RenderSource::BeginCallback(std::uint64_t& start) {
    // acquire: the mixer's positions as the previous holder (perhaps another connection's
    // thread) left them.
    if (rendering_.exchange(true, std::memory_order_acquire)) return false;
    start = NowNs();
    // relaxed: a lone request flag; what it asks for lives only on this side.
    if (forget_last_.exchange(false, std::memory_order_relaxed)) last_start_ns_ = 0;
    if (last_start_ns_ != 0) {
        KeepLargest(longest_gap_ns_, start - last_start_ns_);
        KeepLargestShared(recent_longest_gap_ns_, start - last_start_ns_);
    }
    last_start_ns_ = start;
    return true;
}

bool RenderSource::Audible(const std::int16_t* samples, int count) const {
    // relaxed: the probe is a measuring aid; a period's delay in seeing it armed is harmless.
    if (!onset_armed_.load(std::memory_order_relaxed)) return false;
    return std::any_of(samples, samples + count, [](std::int16_t s) { return s != 0; });
}

void RenderSource::EndCallback(std::uint64_t start, bool audible, int frames) {
    const std::uint64_t end = NowNs();
    KeepLargest(longest_callback_ns_, end - start);
    if (audible) {
        // release: pairs with the acquire in onset_ns().
        onset_ns_.store(end, std::memory_order_release);
        onset_armed_.store(false, std::memory_order_relaxed);
    }
    // relaxed: a counter read for display only.
    periods_.fetch_add(1, std::memory_order_relaxed);
    frames_.fetch_add(static_cast<std::uint64_t>(std::max(frames, 0)), std::memory_order_relaxed);
    // release: hands the mixer's positions to whichever callback renders next.
    rendering_.store(false, std::memory_order_release);
}

void RenderSource::Render(std::int16_t* out, int frames, int device_rate) {
    std::uint64_t start = 0;
    if (!BeginCallback(start)) {
        std::fill_n(out, std::max(frames, 0), std::int16_t{0});
        return;
    }
    Mix(out, frames, device_rate);
    EndCallback(start, Audible(out, frames), frames);
}

void RenderSource::Mix(std::int16_t* out, int frames, int device_rate) {
    // acquire: pairs with SetFrameSource's release.
    if (FrameSource* source = frame_source_.load(std::memory_order_acquire)) {
        source->Render(out, frames, device_rate);
    } else {
        mixer_.Render(out, frames, device_rate);
    }
}

void RenderSource::RenderInChunks(ChunkedOutput& output, int frames, int device_rate) {
    std::int16_t chunk[kChunkFrames];
    std::uint64_t start = 0;
    const bool holding = BeginCallback(start);
    if (!holding) std::fill_n(chunk, kChunkFrames, std::int16_t{0});
    bool audible = false;
    for (int done = 0; done < frames;) {
        int count = std::min(kChunkFrames, frames - done);
        if (holding) {
            // acquire: pairs with SetFrameSource's release.
            if (FrameSource* engine = frame_source_.load(std::memory_order_acquire)) {
                // The engine renders up to each event's frame, takes it, and renders on.
                count = std::clamp(output.BeforeEngineChunk(*engine, done, count), 1, count);
            } else {
                output.BeforeChunk(mixer_, done);
            }
            Mix(chunk, count, device_rate);
            audible = audible || Audible(chunk, count);
        }
        output.TakeChunk(chunk, done, count);
        done += count;
    }
    if (holding) EndCallback(start, audible, frames);
}

bool RenderSource::TryRest() {
    // acquire: pairs with SetFrameSource's release.
    FrameSource* engine = frame_source_.load(std::memory_order_acquire);
    if (engine == nullptr) return false;
    // The engine's state is the holder's alone, as while rendering.
    if (rendering_.exchange(true, std::memory_order_acquire)) return false;
    const bool resting = engine->TryRest();
    rendering_.store(false, std::memory_order_release);
    return resting;
}

RestWake* RenderSource::rest_wake() const {
    // acquire: pairs with SetFrameSource's release.
    FrameSource* engine = frame_source_.load(std::memory_order_acquire);
    return engine != nullptr ? engine->rest_wake() : nullptr;
}

void RenderSource::ForgetLastCallback() {
    forget_last_.store(true, std::memory_order_relaxed);
}

CallbackStats RenderSource::stats() const {
    // relaxed: independent figures for display; no data hangs off them.
    return CallbackStats{periods_.load(std::memory_order_relaxed),
                         frames_.load(std::memory_order_relaxed),
                         longest_callback_ns_.load(std::memory_order_relaxed),
                         longest_gap_ns_.load(std::memory_order_relaxed)};
}

std::uint64_t RenderSource::TakeRecentLongestGapNs() {
    // relaxed: a figure on its own, as the others.
    return recent_longest_gap_ns_.exchange(0, std::memory_order_relaxed);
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
