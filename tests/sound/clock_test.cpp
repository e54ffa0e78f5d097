// SPDX-License-Identifier: GPL-3.0-or-later
// The time-stamp counter's mapping onto the steady clock, fed made-up readings, and the clock
// the program reads, against the steady clock itself.
#include "sound/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "sound/tsc_mapping.h"

namespace gridlume {
namespace {

// A counter at `hz` ticks per steady second, starting at `offset`, with the steady clock
// running `ppm` parts per million fast against it (as a slewed clock does).
struct MadeUpCounter {
    double hz;
    std::uint64_t offset;
    double ppm;

    std::uint64_t TicksAt(double steady_ns) const {
        return offset + static_cast<std::uint64_t>(steady_ns / (1.0 + ppm * 1e-6) * hz / 1e9);
    }
    TscMapping::Pair PairAt(double steady_ns) const {
        return {TicksAt(steady_ns), static_cast<std::int64_t>(steady_ns)};
    }
};

// Runs the mapping as the clock does for `seconds`, a read every 100 us, and returns the
// largest distance from the steady clock; every value must be after the one before.
double LargestStray(TscMapping& mapping, const MadeUpCounter& counter, double seconds) {
    double largest = 0.0;
    double previous = -1.0;
    for (double ns = 0.0; ns < seconds * 1e9; ns += 100'000.0) {
        const std::uint64_t ticks = counter.TicksAt(ns);
        if (mapping.Due(ticks, static_cast<std::int64_t>(ns))) {
            mapping.Calibrate(counter.PairAt(ns));
            continue;
        }
        if (!mapping.ready()) continue;
        const std::optional<double> mapped = mapping.Ns(ticks);
        EXPECT_TRUE(mapped.has_value());
        if (!mapped) return 1e18;
        EXPECT_GE(*mapped, previous);
        previous = *mapped;
        largest = std::max(largest, std::abs(*mapped - ns));
    }
    return largest;
}

TEST(TscMapping, FollowsTheSteadyClockWithinAMicrosecondAtAnyRateAndSlew) {
    const MadeUpCounter counters[] = {
        {3.0e9, 0, 0.0},
        {2.4e9, 1ull << 50, 0.0},
        {1.0e9, 12345, 200.0},  // slewed fast
        {3.7e9, 999, -450.0},   // slewed slow, near the kernel's limit
    };
    for (const MadeUpCounter& counter : counters) {
        TscMapping mapping;
        EXPECT_LT(LargestStray(mapping, counter, 5.0), 1000.0)
            << counter.hz << " Hz, " << counter.ppm;
        EXPECT_TRUE(mapping.ready());
    }
}

TEST(TscMapping, WaitsForItsFirstSpanBeforeAnswering) {
    const MadeUpCounter counter{3.0e9, 0, 0.0};
    TscMapping mapping;
    EXPECT_TRUE(mapping.Due(counter.TicksAt(0), 0));
    mapping.Calibrate(counter.PairAt(0));
    EXPECT_FALSE(mapping.ready());
    EXPECT_FALSE(mapping.Ns(counter.TicksAt(1e6)).has_value());
    EXPECT_FALSE(mapping.Due(counter.TicksAt(49e6), 49'000'000));
    EXPECT_TRUE(mapping.Due(counter.TicksAt(50e6), 50'000'000));
    mapping.Calibrate(counter.PairAt(50e6));
    ASSERT_TRUE(mapping.ready());
    EXPECT_NEAR(*mapping.Ns(counter.TicksAt(60e6)), 60e6, 1.0);
    EXPECT_FALSE(mapping.DueByTicks(counter.TicksAt(1.04e9)));
    EXPECT_TRUE(mapping.DueByTicks(counter.TicksAt(1.06e9)));
}

TEST(TscMapping, ACounterThatMisbehavesIsNotTrustedAgain) {
    const MadeUpCounter counter{3.0e9, 1'000'000'000, 0.0};
    struct Fault {
        const char* what;
        std::uint64_t ticks_at_second;  // what the counter says one second in
    };
    const Fault faults[] = {
        {"went back behind its last pair", 1'000},
        {"jumped ahead, as after a move to another host", counter.TicksAt(1.2e9)},
        {"stood still", counter.TicksAt(50e6)},
    };
    for (const Fault& fault : faults) {
        TscMapping mapping;
        mapping.Calibrate(counter.PairAt(0));
        mapping.Calibrate(counter.PairAt(50e6));
        ASSERT_TRUE(mapping.ready());
        mapping.Calibrate({fault.ticks_at_second, 1'000'000'000});
        EXPECT_TRUE(mapping.broken()) << fault.what;
        EXPECT_FALSE(mapping.Ns(counter.TicksAt(1.1e9)).has_value()) << fault.what;
        mapping.Calibrate(counter.PairAt(2e9));
        EXPECT_FALSE(mapping.ready()) << fault.what;
    }
    // A reading from before the last pair breaks it too, even between pairs.
    TscMapping mapping;
    mapping.Calibrate(counter.PairAt(0));
    mapping.Calibrate(counter.PairAt(50e6));
    EXPECT_FALSE(mapping.Ns(counter.TicksAt(10e6)).has_value());
    EXPECT_TRUE(mapping.broken());
}

// The real clock, whichever source this machine allows, across its first calibration.
TEST(SteadyClock, NeverGoesBackAndKeepsToTheSteadyClock) {
    for (const SteadyClock::Source source :
         {SteadyClock::Source::CounterWhereSound, SteadyClock::Source::SteadyOnly}) {
        const auto before = std::chrono::steady_clock::now();
        SteadyClock clock(source);
        const auto after = std::chrono::steady_clock::now();
        float previous = 0.0f;
        bool counted = false;
        for (auto now = after; now - after < std::chrono::milliseconds(150);
             now = std::chrono::steady_clock::now()) {
            const std::optional<float> value = clock.ClockSeconds();
            const auto then = std::chrono::steady_clock::now();
            ASSERT_TRUE(value.has_value());
            ASSERT_GE(*value, previous);
            previous = *value;
            counted = counted || clock.counting();
            // Between the earliest and the latest moment the clock can have started and read.
            const double earliest = std::chrono::duration<double>(now - after).count();
            const double latest = std::chrono::duration<double>(then - before).count();
            ASSERT_GE(*value, static_cast<float>(earliest) - 1e-6f);
            ASSERT_LE(*value, static_cast<float>(latest) + 1e-6f);
        }
        if (source == SteadyClock::Source::SteadyOnly) {
            EXPECT_FALSE(counted);
        }
        RecordProperty(source == SteadyClock::Source::SteadyOnly ? "steady_only" : "counted",
                       counted ? 1 : 0);
    }
}

}  // namespace
}  // namespace gridlume
