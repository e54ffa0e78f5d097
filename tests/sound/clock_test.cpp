// SPDX-License-Identifier: GPL-3.0-or-later
// The clock the generator reads: when the time-stamp counter may be trusted, its mapping onto
// the steady clock fed made-up readings, the whole clock driven by a made-up counter and steady
// clock with slews and faults, and the real clock against the steady clock itself.
#include "sound/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sound/tsc_mapping.h"

namespace gridlume {
namespace {

TEST(CounterIsSound, OnlyAnInvariantCounterTheKernelKeepsTimeBy) {
    const struct {
        bool invariant;
        const char* kernel_source;
        bool sound;
    } cases[] = {
        {true, "tsc", true},        {false, "tsc", false}, {true, "hpet", false},
        {true, "kvm-clock", false}, {true, "", false},     {true, "acpi_pm", false},
        {true, "TSC", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CounterIsSound(c.invariant, c.kernel_source), c.sound)
            << c.invariant << " " << c.kernel_source;
    }
}

// A counter at `hz` ticks per steady second, starting at `offset`, with the steady clock
// running `ppm` parts per million fast against it (as a slewed clock does) and, from
// `change_ns` on, `ppm_after`. From `fault_ns` on it misbehaves: it moves by `fault_ticks`, or
// stands still.
struct MadeUpCounter {
    double hz;
    std::uint64_t offset;
    double ppm;
    double ppm_after = 0.0;
    double change_ns = std::numeric_limits<double>::infinity();
    enum class Fault { None, Moves, StandsStill } fault = Fault::None;
    double fault_ns = std::numeric_limits<double>::infinity();
    std::int64_t fault_ticks = 0;

    std::uint64_t TicksAt(double steady_ns) const {
        if (fault == Fault::StandsStill && steady_ns >= fault_ns) steady_ns = fault_ns;
        double counter_ns = steady_ns / (1.0 + ppm * 1e-6);
        if (steady_ns > change_ns) {
            counter_ns =
                change_ns / (1.0 + ppm * 1e-6) + (steady_ns - change_ns) / (1.0 + ppm_after * 1e-6);
        }
        std::uint64_t ticks = offset + static_cast<std::uint64_t>(counter_ns * hz / 1e9);
        if (fault == Fault::Moves && steady_ns >= fault_ns) ticks += fault_ticks;
        return ticks;
    }
    TscMapping::Pair PairAt(double steady_ns) const {
        return {TicksAt(steady_ns), static_cast<std::int64_t>(steady_ns)};
    }
};

// Runs the mapping as the clock does for `seconds`, a read every 100 us, and returns the
// largest distance from the steady clock. Between re-anchorings every value must be after
// the one before.
double LargestStray(TscMapping& mapping, const MadeUpCounter& counter, double seconds) {
    double largest = 0.0;
    double previous = -1.0;
    for (double ns = 0.0; ns < seconds * 1e9; ns += 100'000.0) {
        const std::uint64_t ticks = counter.TicksAt(ns);
        if (mapping.Due(ticks, static_cast<std::int64_t>(ns))) {
            EXPECT_TRUE(mapping.Calibrate(counter.PairAt(ns)));
            previous = -1.0;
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

TEST(TscMapping, FollowsTheSteadyClockAtAnyRateAndSlew) {
    const struct {
        MadeUpCounter counter;
        double largest_ns;  // a few ticks' rounding; a change of slew shows for one anchor span
    } cases[] = {
        {{3.0e9, 0, 0.0}, 5.0},
        {{2.4e9, 1ull << 50, 0.0}, 5.0},
        {{1.0e9, 12345, 200.0}, 5.0},  // slewed fast
        {{3.7e9, 999, -450.0}, 5.0},   // slewed slow, near the kernel's limit
        {{3.0e9, 0, 0.0, 500.0, 2.55e9}, 500e-6 * 100e6 + 5.0},
        {{3.0e9, 0, 300.0, -300.0, 1.01e9}, 600e-6 * 100e6 + 5.0},
    };
    for (const auto& c : cases) {
        TscMapping mapping;
        EXPECT_LE(LargestStray(mapping, c.counter, 5.0), c.largest_ns)
            << c.counter.hz << " Hz, " << c.counter.ppm << " then " << c.counter.ppm_after;
        EXPECT_TRUE(mapping.ready());
        // Re-measured every anchor span after the first: 5 s less the first 50 ms.
        EXPECT_GE(mapping.reanchors(), 48u);
        EXPECT_LE(mapping.reanchors(), 50u);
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
    EXPECT_FALSE(mapping.DueByTicks(counter.TicksAt(149e6)));
    EXPECT_TRUE(mapping.DueByTicks(counter.TicksAt(151e6)));
}

TEST(TscMapping, RefusesAPairReadAcrossAPreemption) {
    const MadeUpCounter counter{3.0e9, 0, 0.0};
    TscMapping mapping;
    TscMapping::Pair loose = counter.PairAt(0);
    loose.spread_ns = TscMapping::kMaxSpreadNs + 1;
    EXPECT_FALSE(mapping.Calibrate(loose));
    EXPECT_FALSE(mapping.anchored());
    EXPECT_TRUE(mapping.Calibrate(counter.PairAt(0)));
    loose = counter.PairAt(50e6);
    loose.spread_ns = 2'000'000;
    EXPECT_FALSE(mapping.Calibrate(loose));
    EXPECT_FALSE(mapping.ready());
    EXPECT_TRUE(mapping.Due(counter.TicksAt(51e6), 51'000'000));
    TscMapping::Pair tight = counter.PairAt(51e6);
    tight.spread_ns = TscMapping::kMaxSpreadNs;
    EXPECT_TRUE(mapping.Calibrate(tight));
    EXPECT_TRUE(mapping.ready());
}

TEST(TscMapping, ACounterThatMisbehavesIsNotTrustedAgain) {
    const MadeUpCounter counter{3.0e9, 1'000'000'000, 0.0};
    struct Fault {
        const char* what;
        std::uint64_t ticks_at_anchor;  // what the counter says at the next anchor
    };
    const Fault faults[] = {
        {"went back behind its last pair", 1'000},
        {"jumped ahead, as after a move to another host", counter.TicksAt(0.2e9)},
        {"stood still", counter.TicksAt(50e6)},
    };
    for (const Fault& fault : faults) {
        TscMapping mapping;
        mapping.Calibrate(counter.PairAt(0));
        mapping.Calibrate(counter.PairAt(50e6));
        ASSERT_TRUE(mapping.ready());
        mapping.Calibrate({fault.ticks_at_anchor, 150'000'000});
        EXPECT_TRUE(mapping.broken()) << fault.what;
        EXPECT_FALSE(mapping.Ns(counter.TicksAt(160e6)).has_value()) << fault.what;
        mapping.Calibrate(counter.PairAt(250e6));
        EXPECT_FALSE(mapping.ready()) << fault.what;
    }
    // Between pairs, a reading from before the last pair or no later than the reading before
    // breaks it too.
    const struct {
        const char* what;
        double first_ns, second_ns;
    } readings[] = {
        {"before the last pair", 10e6, 10e6},
        {"the same twice", 60e6, 60e6},
        {"back", 70e6, 69e6},
    };
    for (const auto& reading : readings) {
        TscMapping mapping;
        mapping.Calibrate(counter.PairAt(0));
        mapping.Calibrate(counter.PairAt(50e6));
        mapping.Ns(counter.TicksAt(reading.first_ns));
        EXPECT_FALSE(mapping.Ns(counter.TicksAt(reading.second_ns)).has_value()) << reading.what;
        EXPECT_TRUE(mapping.broken()) << reading.what;
    }
}

// A made-up machine: the steady clock and the counter both follow `now_ns`, which every read
// moves on by what a read costs. A busy machine preempts the thread at every counter read in
// two spells a second, one over the first span's pair and one as long as an anchor span, so
// that pairs are read across a preemption.
struct MadeUpMachine {
    MadeUpCounter counter;
    bool busy = false;
    double now_ns = 0.0;
    std::uint64_t tick_reads = 0;

    bool Preempting() const {
        const double in_second = std::fmod(now_ns, 1e9);
        return busy && ((in_second >= 40e6 && in_second < 90e6) ||
                        (in_second >= 500e6 && in_second < 650e6));
    }

    struct Readers {
        MadeUpMachine* machine;
        std::uint64_t Ticks() {
            machine->now_ns += machine->Preempting() ? 3e6 : 10.0;
            ++machine->tick_reads;
            return machine->counter.TicksAt(machine->now_ns);
        }
        std::int64_t SteadyNs() {
            machine->now_ns += 40.0;
            return static_cast<std::int64_t>(machine->now_ns);
        }
    };
};

TEST(CounterClock, NeverGoesBackKeepsToTheSteadyClockAndFallsBackOnAFault) {
    using Fault = MadeUpCounter::Fault;
    const struct {
        const char* what;
        bool sound;
        MadeUpCounter counter;
        double largest_ns;   // from the steady clock, besides the float's own rounding
        bool counts_at_end;  // whether the counter is still read after five seconds
        bool busy;
    } cases[] = {
        {"sound", true, {3.0e9, 1ull << 40, 0.0}, 50.0, true, false},
        {"slewed, then slewed back", true, {2.1e9, 7, 450.0, -450.0, 2.31e9}, 100e3, true, false},
        {"preempted while pairing", true, {3.0e9, 0, 0.0}, 50.0, true, true},
        {"not invariant", false, {3.0e9, 0, 0.0}, 0.0, false, false},
        {"went back",
         true,
         {3.0e9, 1ull << 40, 0.0, 0, 1e300, Fault::Moves, 2.2e9, -1'000'000},
         50.0,
         false,
         false},
        {"jumped ahead",
         true,
         {3.0e9, 0, 0.0, 0, 1e300, Fault::Moves, 1.234e9, 3'000'000},
         1e6 + 50.0,
         false,
         false},
        // Stale by the time from the read before it stood still, until the next read.
        {"stood still",
         true,
         {3.0e9, 0, 0.0, 0, 1e300, Fault::StandsStill, 3.01e9},
         100e3 + 50.0,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MadeUpMachine machine{c.counter, c.busy};
        CounterClock<MadeUpMachine::Readers> clock(MadeUpMachine::Readers{&machine}, c.sound);
        float previous = 0.0f;
        bool counted = false;
        while (machine.now_ns < 5e9) {
            machine.now_ns += 100'000.0;
            const double before = machine.now_ns;
            const float value = clock.Seconds();
            const double after = machine.now_ns;
            ASSERT_GE(value, previous) << before;
            previous = value;
            counted = counted || clock.counting();
            const double rounding = std::nextafter(value, 1e9f) - value;
            ASSERT_GE(value, (before - c.largest_ns) / 1e9 - rounding) << before;
            ASSERT_LE(value, (after + c.largest_ns) / 1e9 + rounding) << before;
        }
        EXPECT_EQ(counted, c.sound);
        EXPECT_EQ(clock.counting(), c.counts_at_end);
        if (!c.sound) {
            EXPECT_EQ(machine.tick_reads, 0u);
        }
        // Re-measured about ten times a second, less the spells a busy machine spoils.
        if (c.counts_at_end) {
            EXPECT_GE(clock.mapping().reanchors(), 40u);
        }
        if (c.sound && !c.counts_at_end) {
            // Fallen back for good: nothing from the counter and no pair any more.
            EXPECT_TRUE(clock.mapping().broken());
            const std::uint64_t reads_then = machine.tick_reads;
            for (int i = 0; i < 1000; ++i) {
                machine.now_ns += 100'000.0;
                const float value = clock.Seconds();
                EXPECT_EQ(value, std::max(previous, static_cast<float>(machine.now_ns / 1e9)));
                previous = value;
            }
            EXPECT_EQ(machine.tick_reads, reads_then);
        }
    }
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
        for (auto now = after; now - after < std::chrono::milliseconds(250);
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
        // Past the first span, a sound counter answers; the steady clock alone never does.
        EXPECT_EQ(counted,
                  source == SteadyClock::Source::CounterWhereSound && clock.counter_sound());
        RecordProperty(source == SteadyClock::Source::SteadyOnly ? "steady_only" : "counted",
                       counted ? 1 : 0);
    }
}

}  // namespace
}  // namespace gridlume
