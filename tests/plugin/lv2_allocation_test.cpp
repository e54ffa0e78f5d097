// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's run() allocates nothing, takes no lock and makes no system call, whatever a block
// brings: MIDI, host positions, tempo changes and locates, a pattern file or a state arriving,
// control changes. Every call to malloc, calloc, realloc, operator new and pthread_mutex_lock is
// counted while run() is inside, and run() is called on a thread that seccomp's strict mode
// kills at any system call. Lives in an executable of its own because it replaces those
// functions for the whole process, the plugin's library included.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <thread>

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

namespace gridlume::testing {
namespace {

// Plays `blocks` varied blocks in a child process whose run() calls are made on a thread in
// seccomp's strict mode, where any system call but read, write and exit kills that thread. The
// host prepares each block and runs the worker on the child's main thread, handing each block to
// the run() thread through atomics alone. The child exits 0 when every block came back, and
// kKilled when one did not within a second: the run() thread was killed.
constexpr int kKilled = 6;

// Returns the child's wait status.
int PlayUnderStrictSeccomp(const std::string& pattern_file, int blocks, bool call_the_system) {
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
    Lv2World world;
    Lv2Host host(world, 48000);
    if (!host.ok()) _exit(3);
    host.Activate();
    host.Run(256, {host.Position(0, 0, 0, 120, 1), host.Midi(5, 0x90, 60, 100)});

    // acquire and release: each side sees the buffers the other has just finished with.
    std::atomic<int> turn{0};  // 0: the host's, 1: run()'s, 2: stop
    std::thread audio([&] {
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) _exit(4);
        for (;;) {
            int now = turn.load(std::memory_order_acquire);
            while (now == 0) now = turn.load(std::memory_order_acquire);
            if (now == 2) {
                for (;;) {
                }  // the process ends around it: this thread may not even exit
            }
            if (call_the_system) (void)getppid();
            host.RunPrepared(256);
            turn.store(0, std::memory_order_release);
        }
    });
    for (int block = 0; block < blocks; ++block) {
        std::vector<HostEvent> events;
        const auto at = static_cast<std::uint32_t>(block * 37 % 256);
        switch (block % 6) {
            case 0:
                events.push_back(host.Midi(at, 0x90, 50, 90));
                break;
            case 1:
                events.push_back(host.Position(at, 3, 2.5, 150, 1));
                break;
            case 2:
                events.push_back(host.SetPatternFile(at, pattern_file));
                break;
            case 3:
                events.push_back(host.GetPatternFile(at));
                break;
            case 4:
                events.push_back(host.Position(at, 1, 0, 120, 0));
                break;
            default:
                break;
        }
        host.SetControl("sync", block % 20 < 10 ? 0 : 1);
        host.SetControl("play", block % 3 == 0 ? 1 : 0);
        host.SetControl("vol", static_cast<float>(block % 100));
        host.Prepare(256, events);
        turn.store(1, std::memory_order_release);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (turn.load(std::memory_order_acquire) != 0) {
            if (std::chrono::steady_clock::now() > deadline) _exit(kKilled);
        }
        host.Finish(256);
    }
    const bool loaded = !host.announced_files().empty();
    turn.store(2, std::memory_order_release);
    _exit(loaded ? 0 : 5);
}

TEST(Lv2SystemCalls, RunMakesNoSystemCall) {
    TempDir dir;
    const std::string file = dir.path() + "/strict.gridlume";
    std::ofstream(file) << SerializePatternDocument(EveryStepSounds(9));
    const int status = PlayUnderStrictSeccomp(file, 300, false);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), kKilled) << "run() made a system call";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // One system call in the run() thread is caught, so the check can fail.
    const int refused = PlayUnderStrictSeccomp(file, 3, true);
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_EQ(WEXITSTATUS(refused), kKilled);
}

}  // namespace
}  // namespace gridlume::testing
