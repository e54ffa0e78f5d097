// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's run() allocates nothing and takes no lock, whatever a block brings: MIDI, host
// positions, tempo changes and locates, a pattern file or a state arriving, control changes.
// Every call to malloc, calloc, realloc, operator new and pthread_mutex_lock is counted while
// run() is inside. Lives in an executable of its own because it replaces those functions for
// the whole process, the plugin's library included.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include "files/pattern_document.h"
#include "lv2_host.h"
#include "processes.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> locks{0};

void CountAllocation() {
    // relaxed: a tally read on the same thread once run() has returned.
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    CountAllocation();
    return __libc_realloc(p, size);
}
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting.load(std::memory_order_relaxed)) locks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}
void* operator new(std::size_t size) {
    CountAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    __libc_free(p);
}

namespace gridlume::testing {
namespace {

PatternDocument EveryStepSounds(int tone) {
    PatternDocument document;
    for (int step = 0; step < kSteps; ++step) {
        document.lanes[static_cast<int>(StepLane::Tone)][step] =
            static_cast<std::int16_t>(24 - tone);
        document.lanes[static_cast<int>(StepLane::Osc1)][step] =
            static_cast<std::int16_t>(step % 8);
        document.lanes[static_cast<int>(StepLane::Osc2)][step] =
            static_cast<std::int16_t>(step % 8);
        document.lanes[static_cast<int>(StepLane::AM1)][step] = 50;
        document.lanes[static_cast<int>(StepLane::AM2)][step] = 30;
        document.lanes[static_cast<int>(StepLane::FM)][step] = 70;
        document.lanes[static_cast<int>(StepLane::VOL)][step] = 10;
        document.lanes[static_cast<int>(StepLane::Decay)][step] = 5;
        document.lanes[static_cast<int>(StepLane::Attack)][step] = 20;
    }
    document.presets[0] = PresetSlot{document.lanes, 16};
    document.keyboard = {3, 4, 50, 60, 70, 20, 5, 10};
    return document;
}

TEST(Lv2Allocation, RunAllocatesNothingAndTakesNoLock) {
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr) << "the bundle was not found on LV2_PATH";
    TempDir dir;
    const std::string good = dir.path() + "/good.gridlume";
    std::ofstream(good) << SerializePatternDocument(EveryStepSounds(14));

    Lv2Host host(world, 48000);
    ASSERT_TRUE(host.ok());
    host.Activate();
    long in_runs = 0;
    host.run_observer = [&](bool entering) { counting.store(entering); };
    // Anything a first call may set up is done now.
    host.Run(256, {host.Position(0, 0, 0, 120, 1), host.Midi(5, 0x90, 60, 100)});

    allocations.store(0);
    locks.store(0);
    for (int block = 0; block < 400; ++block) {
        std::vector<HostEvent> events;
        const auto at = static_cast<std::uint32_t>(block * 37 % 256);
        switch (block % 10) {
            case 0:
                events.push_back(
                    host.Midi(at, 0x90, static_cast<std::uint8_t>(48 + block % 24), 90));
                break;
            case 1:
                events.push_back(host.Midi(at, 0x80, 50, 0));
                break;
            case 2:
                events.push_back(host.Position(at, block / 16.0, 1.5, 150, 1));
                break;
            case 3:
                events.push_back(host.Position(at, 3, 2.5, 90, 1));
                break;
            case 4:
                events.push_back(host.SetPatternFile(at, good));
                break;
            case 5:
                events.push_back(host.GetPatternFile(at));
                break;
            case 6:
                events.push_back(host.Position(at, 1, 0, 120, 0));
                break;
            case 7:
                events.push_back(host.Position(at, 1, 0, 120, 1));
                break;
            default:
                break;
        }
        host.SetControl("sync", block % 50 < 25 ? 0 : 1);
        host.SetControl("play", block % 7 < 4 ? 1 : 0);
        host.SetControl("step_length", (block / 10) % 2 == 0 ? 16 : 32);
        host.SetControl("steps", static_cast<float>(1 + block % 32));
        host.SetControl("speed", static_cast<float>(1 + block * 13 % 300));
        host.SetControl("vol", static_cast<float>(block % 100));
        if (block % 40 == 20) {
            counting.store(false);
            ASSERT_EQ(host.RestoreDocument(SerializePatternDocument(EveryStepSounds(5))), 0);
        }
        host.Run(256, events);
        ++in_runs;
    }
    EXPECT_EQ(allocations.load(), 0) << "over " << in_runs << " blocks";
    EXPECT_EQ(locks.load(), 0);
    EXPECT_GT(host.announced_files().size(), 10u) << "the files really arrived";

    // The counters do see what they count.
    counting.store(true);
    void* probe = std::malloc(16);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    counting.store(false);
    pthread_mutex_unlock(&mutex);
    std::free(probe);
    EXPECT_EQ(allocations.load(), 1);
    EXPECT_EQ(locks.load(), 1);
}

}  // namespace
}  // namespace gridlume::testing
