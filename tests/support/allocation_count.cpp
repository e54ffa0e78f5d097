// SPDX-License-Identifier: GPL-3.0-or-later
#include "allocation_count.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {

std::atomic<long> counted{0};
std::atomic<gridlume::testing::WatchedThread> watched{nullptr};

// The stacks of the first allocations counted, kept in place: keeping them allocates nothing.
constexpr int kDepth = 32;
constexpr int kKept = 64;
struct Stack {
    int depth = 0;
    void* frames[kDepth];
};
Stack kept[kKept];
std::atomic<int> stacks{0};
thread_local bool taking_stack = false;

std::atomic<bool> noted{false};
std::atomic<pthread_t> noted_thread{};

}  // namespace

// Named and exported (the executable exports its symbols), so that a stack can be told to start
// in the counting.
extern "C" __attribute__((noinline)) void gridlume_count_allocation() {
    // relaxed: a tally read after the watched threads have been stopped or joined.
    const gridlume::testing::WatchedThread watching = watched.load(std::memory_order_relaxed);
    if (watching == nullptr || taking_stack || !watching()) return;
    counted.fetch_add(1, std::memory_order_relaxed);
    const int slot = stacks.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kKept) return;
    taking_stack = true;  // the unwinder's own first allocation is not counted again
    kept[slot].depth = backtrace(kept[slot].frames, kDepth);
    taking_stack = false;
}

namespace {

void Count() {
    gridlume_count_allocation();
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    Count();
    return __libc_realloc(p, size);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
void* operator new(std::size_t size) {
    if (void* p = malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace gridlume::testing {

void NoteThisThread() {
    // relaxed first look; the release store publishes the thread's handle with the flag.
    if (noted.load(std::memory_order_relaxed)) return;
    noted_thread.store(pthread_self(), std::memory_order_relaxed);
    noted.store(true, std::memory_order_release);
}

void ForgetNotedThread() {
    noted = false;
}

bool ThreadNoted() {
    return noted.load(std::memory_order_acquire);
}

bool OnNotedThread() {
    return ThreadNoted() &&
           pthread_equal(pthread_self(), noted_thread.load(std::memory_order_relaxed)) != 0;
}

void StartCounting(WatchedThread watching) {
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder before anything is counted
    counted = 0;
    stacks = 0;
    watched = watching;
}

void StopCounting() {
    watched = nullptr;
}

long CountedAllocations() {
    return counted.load();
}

Whose Attribute(const std::string& library) {
    Whose whose;
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&gridlume_count_allocation), &self);
    const int taken = std::min(stacks.load(), kKept);
    for (int s = 0; s < taken; ++s) {
        bool ours = false;
        std::string names;
        int named = 0;
        bool counting_frames = true;
        for (int f = 0; f < kept[s].depth; ++f) {
            Dl_info where{};
            if (dladdr(kept[s].frames[f], &where) == 0) continue;
            const std::string symbol = where.dli_sname ? where.dli_sname : "?";
            // The stack starts in the counting and the allocation functions this file replaces;
            // the frame after them is the allocation's caller.
            if (counting_frames && (symbol == "gridlume_count_allocation" || symbol == "malloc" ||
                                    symbol == "calloc" || symbol == "realloc" ||
                                    symbol == "memalign" || symbol == "_Znwm")) {
                continue;
            }
            counting_frames = false;
            if (where.dli_fbase == self.dli_fbase) ours = true;
            if (named++ < 6) names += " < " + symbol;
        }
        (ours ? whose.ours : whose.library) += 1;
        whose.described += (ours ? "  ours:" : "  " + library + "'s own:") + names + "\n";
    }
    whose.ours += std::max(0L, counted.load() - taken);
    return whose;
}

void ExpectNoneOfOurs(const std::string& library) {
    const Whose whose = Attribute(library);
    EXPECT_EQ(whose.ours, 0) << whose.described;
    if (whose.library > 0) {
        std::printf("%s allocated %ld times by itself:\n%s", library.c_str(), whose.library,
                    whose.described.c_str());
    }
}

}  // namespace gridlume::testing
