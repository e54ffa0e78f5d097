// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "sound/interpolation_filter.h"
#include "sound/rate_conversion.h"
#include "sound/recording_ring.h"
#include "sound/voice_state.h"

namespace gridlume {

// The two looping buffers as the audio thread sees them. The UI thread publishes whole tables
// through a lock-free triple buffer per buffer; the audio thread walks both at kTableRate, picks
// up the newest table at the start of each render while keeping its play position, mixes them
// additively around 128 with saturation, and converts to the device rate (see RateConversion;
// at kTableRate itself every mixed byte is one output sample either way). Both buffers hold
// silence (128) until their first table.
class LoopMixer {
  public:
    LoopMixer();

    // UI thread; lock-free. Band-limited unless told otherwise; meant to be set before playing.
    void SetConversion(RateConversion conversion) {
        // relaxed: a lone setting with no data behind it.
        conversion_.store(conversion, std::memory_order_relaxed);
    }

    // One writer thread (the UI thread, or an output's own thread that takes the tables over from
    // it); lock-free, never blocks. Replaces buffer `buffer` (0 or 1) with bytes
    // 0..kLoopLength-1 of `table`; any other index is ignored.
    void Publish(int buffer, const WaveTable& table);
    // UI thread; lock-free. A buffer that is not playing contributes silence and stands still.
    void SetPlaying(int buffer, bool playing);

    // Audio thread; lock-free, no allocation, no system call. Fills `out` with `frames` mono
    // signed 16-bit samples at `device_rate`: (mixed byte - 128) * 256, and copies them into the
    // recording tap, if there is one.
    void Render(std::int16_t* out, int frames, int device_rate);

    // UI thread. Every output renders through this mixer, so a tap here records exactly what any
    // of them plays. The ring must outlive the mixer's last render; null removes the tap.
    void SetRecordingTap(RecordingRing* tap) {
        // release: the ring's construction is visible before the audio thread can reach it.
        tap_.store(tap, std::memory_order_release);
    }

    // Audio thread or tests: the mixed 8-bit value (128 = silence) at the current positions.
    std::uint8_t MixedSample() const { return MixedAt(0); }

    // Audio thread, between renders: true when every sample from here on is exact silence for
    // as long as no new table sounds: every playing buffer's table is all 128 and the band-limited
    // conversion holds nothing but silence. A table still waiting to be taken is not looked at.
    bool Silent() const;
    // Audio thread: true while a recording tap takes what is rendered.
    bool Recording() const;

  private:
    struct Slot {
        std::array<std::uint8_t, kLoopLength> bytes;
    };
    struct TripleBuffer {
        std::array<Slot, 3> slots{};
        // Index of the slot the writer hands over, with kFresh set until the reader takes it.
        std::atomic<std::uint8_t> middle{1};
        std::uint8_t back = 0;   // owned by the writer
        std::uint8_t front = 2;  // owned by the reader
        std::atomic<bool> playing{false};
        bool reader_playing = false;  // the reader's copy of `playing` for the current render
        std::uint16_t position = 0;   // reader's play position, 0..kLoopLength-1
    };

    static void TakeFresh(TripleBuffer& buffer);
    // The mixed byte `ahead` source samples past the current positions.
    std::uint8_t MixedAt(int ahead) const;
    void AdvanceSource();
    void Mix(std::int16_t* out, int frames, int device_rate);
    void MixRaw(std::int16_t* out, int frames, int device_rate);
    void MixBandLimited(std::int16_t* out, int frames, int device_rate);

    std::array<TripleBuffer, 2> buffers_;
    // Fractional source position in 1/2^32 of a source sample.
    std::uint64_t phase_ = 0;
    std::atomic<RateConversion> conversion_{RateConversion::BandLimited};
    // The mixed stream so far, for the band-limited conversion; audio thread only.
    InterpolationFilter filter_;
    std::atomic<RecordingRing*> tap_{nullptr};
};

}  // namespace gridlume
