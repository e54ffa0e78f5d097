// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/clock.h"

#include <fstream>
#include <limits>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace gridlume {

namespace {

// The counter is trusted only when the processor promises a constant rate through every power
// state (the invariant flag) and the kernel, which checks the counters of all cores against each
// other and against other clocks, has chosen it as its own clock source.
bool CounterIsSound() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) || (edx & (1u << 8)) == 0) return false;
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    return static_cast<bool>(source >> name) && name == "tsc";
#else
    return false;
#endif
}

std::uint64_t ReadTicks() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

}  // namespace

SteadyClock::SteadyClock(Source source)
    : start_(std::chrono::steady_clock::now()),
      counter_usable_(source == Source::CounterWhereSound && CounterIsSound()) {}

std::int64_t SteadyClock::SteadyNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

TscMapping::Pair SteadyClock::ReadPair() const {
    // The steady clock read between two counter reads, taking the closest of three tries, so
    // that a preemption in the middle does not skew the pair.
    // A counter that went back within a try leaves ticks at 0, which the mapping refuses.
    TscMapping::Pair best{0, 0};
    std::uint64_t best_gap = std::numeric_limits<std::uint64_t>::max();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint64_t before = ReadTicks();
        const std::int64_t ns = SteadyNs();
        const std::uint64_t after = ReadTicks();
        if (after >= before && after - before < best_gap) {
            best_gap = after - before;
            best = {before + (after - before) / 2, ns};
        } else if (best_gap == std::numeric_limits<std::uint64_t>::max()) {
            best.ns = ns;
        }
    }
    return best;
}

float SteadyClock::Monotonic(double seconds) {
    float value = static_cast<float>(seconds);
    if (value < last_) value = last_;
    last_ = value;
    return value;
}

std::optional<float> SteadyClock::ClockSeconds() {
    counting_ = false;
    if (counter_usable_ && mapping_.ready()) {
        const std::uint64_t ticks = ReadTicks();
        if (mapping_.DueByTicks(ticks)) {
            const TscMapping::Pair pair = ReadPair();
            mapping_.Calibrate(pair);
            return Monotonic(static_cast<double>(pair.ns) / 1e9);
        }
        if (const std::optional<double> ns = mapping_.Ns(ticks)) {
            counting_ = true;
            return Monotonic(*ns / 1e9);
        }
    } else if (counter_usable_ && !mapping_.broken()) {
        // Until the first slope is known the steady clock answers, and supplies the pairs.
        const TscMapping::Pair pair = ReadPair();
        if (mapping_.Due(pair.ticks, pair.ns)) mapping_.Calibrate(pair);
        return Monotonic(static_cast<double>(pair.ns) / 1e9);
    }
    return Monotonic(static_cast<double>(SteadyNs()) / 1e9);
}

}  // namespace gridlume
