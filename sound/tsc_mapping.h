// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace gridlume {

// Whether the time-stamp counter may stand in for the steady clock: the processor must promise
// a constant rate through every power state (the invariant flag), and the kernel, which checks
// the counters of all cores against each other and against other clocks, must have chosen it as
// its own clock source. A virtual machine's clock, the HPET or a counter the kernel's watchdog
// has refused all mean the steady clock is read instead.
constexpr bool CounterIsSound(bool invariant, std::string_view kernel_clock_source) {
    return invariant && kernel_clock_source == "tsc";
}

// Turns readings of the processor's time-stamp counter into the steady clock's nanoseconds since
// start, from pairs of readings of both taken together. The first slope comes from a short span,
// and a fresh pair every kAnchorSpanNs re-anchors the mapping and re-measures the slope, so that
// it follows the steady clock as that is slewed. A pair whose steady readings lie too far apart
// (the thread was preempted between them) is refused, to be read again. A counter that runs
// backwards or stands still between two readings, or a mapping that has strayed from the steady
// clock by more than kMaxStrayNs at a fresh pair, is not trusted again: the mapping then stays
// broken and the caller reads the steady clock itself. Pure arithmetic on the readings it is given;
// UI thread only, as the clock that owns it.
class TscMapping {
  public:
    struct Pair {
        std::uint64_t ticks;
        std::int64_t ns;             // steady clock, since start
        std::int64_t spread_ns = 0;  // between the steady readings either side of the ticks
    };

    static constexpr std::int64_t kFirstSpanNs = 50'000'000;
    static constexpr std::int64_t kAnchorSpanNs = 100'000'000;
    static constexpr std::int64_t kMaxSpreadNs = 5'000;
    static constexpr double kMaxStrayNs = 100'000.0;

    // Takes a pair read together; the first only anchors, the later ones also measure. False
    // when the pair was refused as too loose, so that the caller reads another.
    bool Calibrate(Pair pair);
    // Whether a fresh pair is due: before the first slope, once the steady clock says the first
    // span has passed; after it, once an anchor span's worth of ticks has.
    bool Due(std::uint64_t ticks, std::int64_t steady_ns) const;
    bool DueByTicks(std::uint64_t ticks) const {
        return ticks - anchor_.ticks >= anchor_span_ticks_;
    }

    bool ready() const { return ready_ && !broken_; }
    bool broken() const { return broken_; }
    bool anchored() const { return anchored_; }
    // Pairs taken since the first slope was known.
    std::uint64_t reanchors() const { return reanchors_; }

    // Nanoseconds since start for a reading taken after the last pair, or nothing when the
    // mapping is not ready or the counter has not moved on since the reading before (which
    // breaks it: a working counter moves on by many ticks between two reads).
    std::optional<double> Ns(std::uint64_t ticks) {
        // Inline: the clock asks this at every point of a pass.
        if (!ready_ || broken_) return std::nullopt;
        if (ticks <= last_ticks_) {
            broken_ = true;
            return std::nullopt;
        }
        last_ticks_ = ticks;
        return anchor_ns_ +
               static_cast<double>(static_cast<std::int64_t>(ticks - anchor_.ticks)) * ns_per_tick_;
    }

  private:
    Pair anchor_{};
    double anchor_ns_ = 0.0;
    double ns_per_tick_ = 0.0;
    std::uint64_t anchor_span_ticks_ = 0;
    std::uint64_t last_ticks_ = 0;
    std::uint64_t reanchors_ = 0;
    bool anchored_ = false;
    bool ready_ = false;
    bool broken_ = false;
};

// Seconds since start from the time-stamp counter where that is sound, and from the steady
// clock otherwise or once the counter misbehaves; no value is ever less than the one before.
// `Readers` supplies `std::uint64_t Ticks()` and `std::int64_t SteadyNs()` (since start): the
// processor and the steady clock in the program, made-up ones in the tests.
// UI thread only.
template <typename Readers>
class CounterClock {
  public:
    CounterClock(Readers readers, bool counter_sound)
        : readers_(readers), counter_sound_(counter_sound) {}

    float Seconds() {
        counting_ = false;
        if (counter_sound_ && mapping_.ready()) {
            const std::uint64_t ticks = readers_.Ticks();
            if (mapping_.DueByTicks(ticks)) return Recalibrate();
            if (const std::optional<double> ns = mapping_.Ns(ticks)) {
                counting_ = true;
                return Monotonic(*ns / 1e9);
            }
        } else if (counter_sound_ && !mapping_.broken()) {
            // Until the first slope is known the steady clock answers, and supplies the pairs.
            return Recalibrate();
        }
        return Monotonic(static_cast<double>(readers_.SteadyNs()) / 1e9);
    }

    // Whether the last value came from the counter.
    bool counting() const { return counting_; }
    bool counter_sound() const { return counter_sound_; }
    const TscMapping& mapping() const { return mapping_; }
    Readers& readers() { return readers_; }

  private:
    // A value read from the steady clock, taking a pair along when one is due.
    float Recalibrate() {
        const TscMapping::Pair pair = ReadPair();
        if (mapping_.Due(pair.ticks, pair.ns)) mapping_.Calibrate(pair);
        return Monotonic(static_cast<double>(pair.ns) / 1e9);
    }

    // The counter read between two steady readings, the tightest of three tries, so that a
    // preemption in the middle of one does not skew the pair.
    TscMapping::Pair ReadPair() {
        TscMapping::Pair best{0, 0, std::numeric_limits<std::int64_t>::max()};
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::int64_t before = readers_.SteadyNs();
            const std::uint64_t ticks = readers_.Ticks();
            const std::int64_t after = readers_.SteadyNs();
            if (after - before < best.spread_ns) {
                best = {ticks, before + (after - before) / 2, after - before};
            }
        }
        return best;
    }

    float Monotonic(double seconds) {
        float value = static_cast<float>(seconds);
        // Written so that a value that is not a number would also give way to the last one.
        if (!(value >= last_)) value = last_;
        last_ = value;
        return value;
    }

    Readers readers_;
    bool counter_sound_;
    bool counting_ = false;
    TscMapping mapping_;
    float last_ = 0.0f;
};

}  // namespace gridlume
