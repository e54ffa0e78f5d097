// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio output's thread, once it plays, allocates nothing of ours: every call to malloc
// and operator new from that thread is counted while the UI thread rewrites the tables, with the
// call stack it came from. One with any frame of this executable on its stack (our write
// callback, the mixer, and whatever libpulse does inside the calls they make) is ours; one made
// by libpulse's main loop on its own (reading a message from a late server into a fresh packet,
// say) is counted apart and named. Lives in an executable of its own because it replaces the
// allocation functions for the whole process.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "adapters/pulse_audio/pulse_sound_device.h"
#include "processes.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "synth/engine_host.h"
#include "voices.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {

std::atomic<long> audio_allocations{0};
std::atomic<bool> counting{false};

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

}  // namespace

// Named and exported (the executable exports its symbols), so that a stack can be told to start
// in the counting.
extern "C" __attribute__((noinline)) void gridlume_count_allocation() {
    // relaxed: a tally read after the threads have been joined.
    if (!counting.load(std::memory_order_relaxed) || taking_stack || !OnAudioThread()) return;
    audio_allocations.fetch_add(1, std::memory_order_relaxed);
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

// Whose an allocation is: ours when any frame of its stack, past the counting itself, lies in this
// executable, where all of our code is linked; libpulse's own otherwise.
struct Whose {
    long ours = 0;
    long libpulse = 0;
    std::string described;  // each stack's innermost named frames
};

Whose Attribute() {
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
        (ours ? whose.ours : whose.libpulse) += 1;
        whose.described += (ours ? "  ours:" : "  libpulse's own:") + names + "\n";
    }
    // Allocations past the kept stacks cannot be told apart, so they count as ours.
    whose.ours += std::max(0L, audio_allocations.load() - taken);
    return whose;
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

namespace gridlume {
namespace {

using namespace std::chrono_literals;

// No allocation counted on the audio thread came from the program; libpulse's main loop
// allocating by itself is shown, not failed.
void ExpectNoneOfOurs() {
    const Whose whose = Attribute();
    EXPECT_EQ(whose.ours, 0) << whose.described;
    if (whose.libpulse > 0) {
        std::printf("libpulse's main loop allocated %ld times by itself:\n%s", whose.libpulse,
                    whose.described.c_str());
    }
}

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
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder before anything is counted
    const std::uint64_t frames = device.stats().frames;
    audio_allocations = 0;
    stacks = 0;
    counting = true;
    play(2000ms);
    counting = false;
    EXPECT_GT(device.stats().frames, frames + 44100) << "the callback played under half of 2 s";
    ExpectNoneOfOurs();
    device.ReleaseSound();
}

// With the engine in the callback, between notes the output rests and a post wakes it: neither
// the rest nor the wake-up, nor the writes made on it, allocate.
TEST(PulseAllocation, TheAudioThreadAllocatesNothingAsTheEngineRestsAndWakes) {
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start";
    pulse.UseInThisProcess();
    auto engine = std::make_unique<EngineHost>(44100);
    ASSERT_TRUE(engine->StartUp().ok());
    PulseSoundDevice device;
    ASSERT_TRUE(device.SetFrameSource(engine.get()));
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    ASSERT_TRUE(device.Play(0).ok());
    ASSERT_TRUE(device.Play(1).ok());
    // A short note, then silence long enough for the engine to rest.
    auto note = [&] {
        ASSERT_TRUE(engine->Post(EngineMessage{EngineMessage::Kind::PlayTone, 12}));
        std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(engine->Post(EngineMessage{EngineMessage::Kind::AllNotesOff}));
        std::this_thread::sleep_for(200ms);
    };
    note();  // whatever the stream's start allocates is done by now
    void* warm[1];
    backtrace(warm, 1);
    const std::uint64_t periods = device.stats().periods;
    audio_allocations = 0;
    stacks = 0;
    counting = true;
    for (int i = 0; i < 8; ++i) note();
    counting = false;
    EXPECT_GT(device.stats().periods, periods + 8) << "the callback hardly ran";
    const std::string described = device.Describe();
    const std::size_t at = described.find("rested ");
    ASSERT_NE(at, std::string::npos) << described;
    EXPECT_GE(std::stoi(described.substr(at + 7)), 8) << "the output did not rest between notes";
    ExpectNoneOfOurs();
    device.ReleaseSound();
}

TEST(PulseAllocation, TheCounterSeesTheAudioThread) {
    // A thread of the same name allocating once is counted once, so zero above means something.
    void* warm[1];
    backtrace(warm, 1);
    audio_allocations = 0;
    stacks = 0;
    counting = true;
    std::thread probe([] {
        pthread_setname_np(pthread_self(), "gridlume-audio");
        void* p = ::operator new(16);
        ::operator delete(p);
    });
    probe.join();
    counting = false;
    EXPECT_EQ(audio_allocations.load(), 1);
    // ... and, made by code of this executable, it is ours.
    EXPECT_EQ(Attribute().ours, 1);
    audio_allocations = 0;
    stacks = 0;
}

}  // namespace
}  // namespace gridlume
