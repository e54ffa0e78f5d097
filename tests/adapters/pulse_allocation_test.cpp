// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio output's thread, once it plays, allocates nothing: every call to malloc and
// operator new from that thread is counted while the UI thread rewrites the tables. Lives in an
// executable of its own because it replaces the allocation functions for the whole process
// (libpulse's own allocations included, which is the point).
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "adapters/pulse_audio/pulse_sound_device.h"
#include "processes.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "voices.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {

std::atomic<long> audio_allocations{0};
std::atomic<bool> counting{false};

// The output's main loop thread names itself; each thread asks once.
bool OnAudioThread() {
    thread_local int known = -1;
    if (known < 0) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        known = std::strcmp(name, "gridlume-audio") == 0 ? 1 : 0;
    }
    return known == 1;
}

void Count() {
    // relaxed: a tally read after the threads have been joined.
    if (counting.load(std::memory_order_relaxed) && OnAudioThread()) {
        audio_allocations.fetch_add(1, std::memory_order_relaxed);
    }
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace gridlume {
namespace {

using namespace std::chrono_literals;

TEST(PulseAllocation, TheAudioThreadAllocatesNothingWhilePlaying) {
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start";
    pulse.UseInThisProcess();
    PulseSoundDevice device;
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    ASSERT_TRUE(device.Play(0).ok());
    ASSERT_TRUE(device.Play(1).ok());
    VoiceState voice = testing::SineVoice(9, 80);
    SteadyClock clock;
    MeterFrame meters;
    Generator generator(voice, clock, device, meters);
    auto play = [&](std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            generator.Pass();
            std::this_thread::sleep_for(1ms);
        }
    };
    play(500ms);  // whatever the stream's start allocates is done by now
    const std::uint64_t periods = device.stats().periods;
    audio_allocations = 0;
    counting = true;
    play(2000ms);
    counting = false;
    EXPECT_GT(device.stats().periods, periods + 500) << "the callback hardly ran";
    EXPECT_EQ(audio_allocations.load(), 0);
    device.ReleaseSound();
}

TEST(PulseAllocation, TheCounterSeesTheAudioThread) {
    // A thread of the same name allocating once is counted once, so zero above means something.
    audio_allocations = 0;
    counting = true;
    std::thread probe([] {
        pthread_setname_np(pthread_self(), "gridlume-audio");
        void* p = ::operator new(16);
        ::operator delete(p);
    });
    probe.join();
    counting = false;
    EXPECT_EQ(audio_allocations.exchange(0), 1);
}

}  // namespace
}  // namespace gridlume
