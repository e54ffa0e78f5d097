// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "sound/tsc_mapping.h"

namespace gridlume {

// Seconds as a 32-bit float. Empty when the clock cannot be read, in which case the generator
// keeps its previous value.
// UI thread only.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::optional<float> ClockSeconds() = 0;

    // Whether every reading succeeds and is a finite time of 0 or more, sign bit clear. A pass
    // whose modulators stand still can then see nothing of its readings but the last time, so
    // the generator reads such a clock once a pass instead of at each of its 361 points.
    // Asked at the start of each pass, so a clock may answer for the readings until that pass
    // ends.
    virtual bool AlwaysPlain() const { return false; }
};

// Seconds since the program's start rather than since boot, so that a 32-bit float keeps
// sub-millisecond resolution for hours instead of coarsening with the machine's uptime.
//
// A pass reads the clock at each of its 361 points, and the steady clock costs some 30 to 46 ns
// a read. Where the processor's time-stamp counter is sound (CounterIsSound) the counter is read
// instead and mapped onto the steady clock's seconds (CounterClock), re-anchored ten times a
// second; elsewhere, or once the counter misbehaves, the steady clock is read. Either way no
// value is ever less than the one before.
class SteadyClock final : public Clock {
  public:
    enum class Source { CounterWhereSound, SteadyOnly };

    explicit SteadyClock(Source source = Source::CounterWhereSound);

    std::optional<float> ClockSeconds() override { return clock_.Seconds(); }
    // Seconds since start never fail and never fall below the first value, +0.
    bool AlwaysPlain() const override { return true; }

    // Whether the last value came from the time-stamp counter.
    bool counting() const { return clock_.counting(); }
    // Whether this machine's counter may be read at all.
    bool counter_sound() const { return clock_.counter_sound(); }

    // The processor's counter and the steady clock since this clock was made.
    struct SystemReaders {
        std::chrono::steady_clock::time_point start;
        std::uint64_t Ticks() const {
#if defined(__x86_64__)
            return __rdtsc();
#else
            return 0;  // never read: the counter is not sound here
#endif
        }
        std::int64_t SteadyNs() const {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        }
    };

  private:
    CounterClock<SystemReaders> clock_;
};

// A clock the tests set by hand; it can also be made to fail.
class ManualClock final : public Clock {
  public:
    void Set(double seconds) { seconds_ = seconds; }
    void Advance(double seconds) { seconds_ += seconds; }
    void SetFailing(bool failing) { failing_ = failing; }

    // A hand-set clock reads the same until it is set again, which nothing does during a pass:
    // while its time is plain, so is every reading until then.
    bool AlwaysPlain() const override {
        const float seconds = static_cast<float>(seconds_);
        return !failing_ && std::isfinite(seconds) && !std::signbit(seconds);
    }

    std::optional<float> ClockSeconds() override {
        if (failing_) return std::nullopt;
        return static_cast<float>(seconds_);
    }

  private:
    double seconds_ = 0.0;
    bool failing_ = false;
};

}  // namespace gridlume
