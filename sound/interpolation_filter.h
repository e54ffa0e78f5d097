// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace gridlume {

// The reconstruction filter between the kTableRate stream and a faster device rate: what a sound
// card playing the tables at their own rate does in its output stage. The tables hold nothing
// above half their rate, so everything the device hears there is an image of the steps between
// table samples; the filter passes the band below 3.5 kHz, rolls off above it, and stops
// everything from half the table rate up by more than 80 dB.
//
// Its kernel is minimum phase, so a change in the tables is heard about 0.2 ms later (a
// symmetric kernel of the same length would need 1 ms). Like any such filter it rings past a
// hard edge, by about a quarter of the edge's height; an edge that nears full scale saturates
// there, as the mix of the two buffers does. The kernel is sampled at kPhases
// points per table sample, and an output sample between two of them is interpolated linearly,
// which serves any device rate with one table.
//
// The filter keeps the table samples given to it in a line, and reads a window of kTaps of them
// that ends at its read point. Samples are best given a batch at a time ahead of reading them: a
// vector read of a sample stored just before stalls the processor.
// Audio thread: lock-free, no allocation, no system call; deterministic, so a render gives the
// same samples every time.
class InterpolationFilter {
  public:
    static constexpr int kTaps = 24;      // table samples that make up each output sample
    static constexpr int kPhases = 256;   // kernel points per table sample
    static constexpr int kPhaseBits = 8;  // log2(kPhases)
    static constexpr int kBatch = 64;     // samples that can wait past the read point

    // Builds the kernel the first time any filter is made, on the thread that makes it, so that
    // an audio thread never builds it. The line starts as silence, all read.
    InterpolationFilter();

    // How many more samples can be given before the read point moves on.
    int Room() const { return kBatch - Unread(); }
    int Unread() const { return written_ - read_; }
    // The next table sample, in the mixer's units (mixed byte - 128); needs Room() > 0.
    void Push(float sample);
    // Replaces the newest sample, for a table that changed under the current position; meant for
    // when every sample has been read.
    void ReplaceNewest(float sample) { line_[written_ - 1] = sample; }
    // Moves the read point `samples` on; needs Unread() >= samples.
    void Advance(int samples) { read_ += samples; }
    // True when every sample a read can still reach is exact silence, so that every output from
    // here on is 0 for as long as silence is pushed.
    bool Silent() const {
        for (int i = read_ - kTaps; i < written_; ++i) {
            if (line_[i] != 0.0f) return false;
        }
        return true;
    }

    // The output `fraction` (in 1/2^32 of a table sample) past the newest table sample.
    float At(std::uint32_t fraction) const {
        const std::uint32_t phase = fraction >> (32 - kPhaseBits);
        constexpr std::uint32_t kBetween = (1u << (32 - kPhaseBits)) - 1;
        const float between = static_cast<float>(fraction & kBetween) * (1.0f / (kBetween + 1.0f));
        const float* samples = &line_[read_ - kTaps];  // oldest first
        const float* points = points_ + phase * kTaps;
        const float* slopes = slopes_ + phase * kTaps;
        // Four lanes at a time in two running sums each, always added in the same order, so the
        // same samples always give the same output.
        Lanes at_phase[2] = {};
        Lanes towards_next[2] = {};
        // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 8
        for (int tap = 0; tap < kTaps; tap += kLanes) {
            const Lanes x = Load(samples + tap);
            at_phase[(tap / kLanes) % 2] += x * Load(points + tap);
            towards_next[(tap / kLanes) % 2] += x * Load(slopes + tap);
        }
        const Lanes base = at_phase[0] + at_phase[1];
        const Lanes slope = towards_next[0] + towards_next[1];
        const Lanes sum = base + between * slope;
        return (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }

  private:
    static constexpr int kLanes = 4;
    static_assert(kTaps % (2 * kLanes) == 0);
    using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
    static Lanes Load(const float* from) {
        Lanes lanes;
        std::memcpy(&lanes, from, sizeof lanes);
        return lanes;
    }

    // The samples, oldest first: the window before the read point, then those not read yet.
    // When the end is reached, the window and the unread move back to the start.
    alignas(64) std::array<float, kTaps + 2 * kBatch> line_{};
    int read_ = kTaps;
    int written_ = kTaps;
    // The shared kernel, each row in the order of the window (the oldest sample's point first):
    // kPhases + 1 rows of kTaps points, and the kPhases rows of steps from each row to the next.
    const float* points_;
    const float* slopes_;
};

}  // namespace gridlume
