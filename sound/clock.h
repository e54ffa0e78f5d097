// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "sound/tsc_mapping.h"

namespace gridlume {

// Seconds as a 32-bit float. Empty when the clock cannot be read, in which case the generator
// keeps its previous value.
// UI thread only.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::optional<float> ClockSeconds() = 0;
};

// Seconds since the program's start rather than since boot, so that a 32-bit float keeps
// sub-millisecond resolution for hours instead of coarsening with the machine's uptime.
//
// A pass reads the clock at each of its 361 points, and the steady clock costs some 30 ns a
// read. Where the processor's time-stamp counter is invariant and the kernel keeps its own time
// by it, the counter is read instead and mapped onto the steady clock's seconds (TscMapping),
// re-anchored every second; elsewhere, or once the counter misbehaves, the steady clock is read.
// Either way no value is ever less than the one before.
class SteadyClock final : public Clock {
public:
    enum class Source { CounterWhereSound, SteadyOnly };

    explicit SteadyClock(Source source = Source::CounterWhereSound);

    std::optional<float> ClockSeconds() override;

    // Whether the last value came from the time-stamp counter.
    bool counting() const { return counting_; }

private:
    std::int64_t SteadyNs() const;
    TscMapping::Pair ReadPair() const;
    float Monotonic(double seconds);

    std::chrono::steady_clock::time_point start_;
    bool counter_usable_ = false;
    bool counting_ = false;
    TscMapping mapping_;
    float last_ = 0.0f;
};

// A clock the tests set by hand; it can also be made to fail.
class ManualClock final : public Clock {
public:
    void Set(double seconds) { seconds_ = seconds; }
    void Advance(double seconds) { seconds_ += seconds; }
    void SetFailing(bool failing) { failing_ = failing; }

    std::optional<float> ClockSeconds() override {
        if (failing_) return std::nullopt;
        return static_cast<float>(seconds_);
    }

private:
    double seconds_ = 0.0;
    bool failing_ = false;
};

}  // namespace gridlume
