// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/loop_mixer.h"

#include <algorithm>
#include <cmath>

namespace gridlume {

namespace {

constexpr std::uint8_t kFresh = 0x4;        // set in `middle` while it holds an unread table
constexpr std::uint8_t kIndexMask = 0x3;    // the slot index part of `middle`
constexpr std::uint64_t kOne = 1ull << 32;  // one source sample in phase units
constexpr std::uint8_t kSilence = 128;

}  // namespace

LoopMixer::LoopMixer() {
    // A freshly created buffer plays silence, not the full negative swing that zeros would be.
    for (TripleBuffer& buffer : buffers_) {
        for (Slot& slot : buffer.slots) slot.bytes.fill(kSilence);
    }
}

void LoopMixer::Publish(int buffer, const WaveTable& table) {
    if (buffer != 0 && buffer != 1) return;
    TripleBuffer& target = buffers_[buffer];
    std::copy_n(table.begin(), kLoopLength, target.slots[target.back].bytes.begin());
    // acq_rel: release hands the bytes just written to the reader; acquire makes the slot we get
    // back safe to overwrite, since the reader finished reading it before it released it.
    const std::uint8_t previous = target.middle.exchange(
        static_cast<std::uint8_t>(target.back | kFresh), std::memory_order_acq_rel);
    target.back = previous & kIndexMask;
}

void LoopMixer::SetPlaying(int buffer, bool playing) {
    if (buffer != 0 && buffer != 1) return;
    // relaxed: a lone flag with no data behind it; the tables travel through `middle`.
    buffers_[buffer].playing.store(playing, std::memory_order_relaxed);
}

void LoopMixer::TakeFresh(TripleBuffer& buffer) {
    // relaxed: only a hint whether to swap; the exchange below carries the ordering.
    buffer.reader_playing = buffer.playing.load(std::memory_order_relaxed);
    if ((buffer.middle.load(std::memory_order_relaxed) & kFresh) == 0) return;
    // acq_rel: acquire sees the writer's bytes of the slot we take; release hands back our old
    // front slot only after every read of it in earlier renders.
    const std::uint8_t previous = buffer.middle.exchange(buffer.front, std::memory_order_acq_rel);
    buffer.front = previous & kIndexMask;
}

std::uint8_t LoopMixer::MixedAt(int ahead) const {
    int sum = 0;
    for (const TripleBuffer& buffer : buffers_) {
        if (!buffer.reader_playing) {
            sum += kSilence;
            continue;
        }
        int index = buffer.position + ahead;
        if (index >= kLoopLength) index -= kLoopLength;
        sum += buffer.slots[buffer.front].bytes[index];
    }
    // Two buffers summed around 128, clipped at full scale as a hardware mixer would.
    return static_cast<std::uint8_t>(std::clamp(sum - kSilence, 0, 255));
}

void LoopMixer::AdvanceSource() {
    for (TripleBuffer& buffer : buffers_) {
        if (!buffer.reader_playing) continue;
        buffer.position = static_cast<std::uint16_t>(
            buffer.position + 1 == kLoopLength ? 0 : buffer.position + 1);
    }
}

bool LoopMixer::Silent() const {
    for (const TripleBuffer& buffer : buffers_) {
        if (!buffer.reader_playing) continue;
        const auto& bytes = buffer.slots[buffer.front].bytes;
        if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != kSilence; })) {
            return false;
        }
    }
    return filter_.Silent();
}

bool LoopMixer::Recording() const {
    // acquire: pairs with SetRecordingTap, as in Render.
    const RecordingRing* tap = tap_.load(std::memory_order_acquire);
    return tap != nullptr && tap->armed();
}

void LoopMixer::Render(std::int16_t* out, int frames, int device_rate) {
    Mix(out, frames, device_rate);
    // acquire: pairs with SetRecordingTap, so the ring is whole when first pushed to.
    if (RecordingRing* tap = tap_.load(std::memory_order_acquire))
        tap->Push(out, frames, device_rate);
}

void LoopMixer::Mix(std::int16_t* out, int frames, int device_rate) {
    for (TripleBuffer& buffer : buffers_) TakeFresh(buffer);
    if (frames <= 0) return;
    if (device_rate <= 0) {
        std::fill_n(out, frames, std::int16_t{0});
        return;
    }
    // At the table rate or below there are no images to take away. relaxed: see SetConversion.
    const bool raw = conversion_.load(std::memory_order_relaxed) == RateConversion::Raw;
    if (raw || device_rate <= kTableRate) {
        MixRaw(out, frames, device_rate);
    } else {
        MixBandLimited(out, frames, device_rate);
    }
}

void LoopMixer::MixRaw(std::int16_t* out, int frames, int device_rate) {
    // 44100 Hz is exactly four output samples per source sample: hold each one four times.
    const bool hold = device_rate == 4 * kTableRate;
    const std::uint64_t step =
        (static_cast<std::uint64_t>(kTableRate) << 32) / static_cast<std::uint64_t>(device_rate);
    int current = MixedAt(0) - kSilence;
    int next = MixedAt(1) - kSilence;
    for (int i = 0; i < frames; ++i) {
        std::int64_t value = static_cast<std::int64_t>(current) * 256;
        if (!hold) {
            const std::int64_t fraction = static_cast<std::int64_t>(phase_ >> 16);  // 0..65535
            value += ((next - current) * 256 * fraction) >> 16;
        }
        out[i] = static_cast<std::int16_t>(value);
        phase_ += step;
        if (phase_ >= kOne) {
            do {
                phase_ -= kOne;
                AdvanceSource();
            } while (phase_ >= kOne);
            current = MixedAt(0) - kSilence;
            next = MixedAt(1) - kSilence;
        }
    }
}

void LoopMixer::MixBandLimited(std::int16_t* out, int frames, int device_rate) {
    const std::uint64_t step =
        (static_cast<std::uint64_t>(kTableRate) << 32) / static_cast<std::uint64_t>(device_rate);
    // A table taken over or a buffer started at this render sounds from the current position
    // on, as it does in the raw conversion.
    filter_.ReplaceNewest(static_cast<float>(MixedAt(0) - kSilence));
    // The positions move exactly as in the raw conversion, one source sample each time the
    // phase passes a whole one, but the samples they reach go to the filter a batch ahead of
    // the outputs that read them: `due` counts the source samples this render still moves on.
    std::uint64_t phase = phase_;
    std::uint64_t due = (phase + static_cast<std::uint64_t>(frames) * step) >> 32;
    for (int i = 0; i < frames; ++i) {
        const float value = filter_.At(static_cast<std::uint32_t>(phase)) * 256.0f;
        // The kernel rings a little past full scale on a full-scale edge; clip it there. Without
        // branches: a branch on the signal's sign is mispredicted once a cycle of it.
        const float clipped = std::min(std::max(value, -32768.0f), 32767.0f);
        out[i] = static_cast<std::int16_t>(clipped + std::copysign(0.5f, clipped));
        // Faster than the table rate, the phase passes at most one whole source sample a frame.
        phase += step;
        const int passed = static_cast<int>(phase >> 32);
        phase &= kOne - 1;
        if (filter_.Unread() < passed) {
            const auto batch = std::min<std::uint64_t>(due, filter_.Room());
            for (std::uint64_t n = 0; n < batch; ++n) {
                AdvanceSource();
                filter_.Push(static_cast<float>(MixedAt(0) - kSilence));
            }
            due -= batch;
        }
        filter_.Advance(passed);
    }
    phase_ = phase;
}

}  // namespace gridlume
