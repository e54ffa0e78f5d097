// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/clock.h"

#include <fstream>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace gridlume {

namespace {

// Decides whether the time-stamp counter may stand in for the steady clock, from a processor flag
// and the kernel's current clock source, both read only when the caller asks for the counter.
bool InvariantCounter() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Where the processor lacks this leaf, __get_cpuid returns 0 and the answer is false.
    return __get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) && (edx & (1u << 8)) != 0;
#else
    return false;
#endif
}

std::string KernelClockSource() {
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    source >> name;
    return name;
}

}  // namespace

SteadyClock::SteadyClock(Source source)
    : clock_(SystemReaders{std::chrono::steady_clock::now()},
             source == Source::CounterWhereSound &&
                 CounterIsSound(InvariantCounter(), KernelClockSource())) {}

}  // namespace gridlume
