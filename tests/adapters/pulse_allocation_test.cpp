// SPDX-License-Identifier: GPL-3.0-or-later
// The PulseAudio output's thread, once it plays, allocates nothing of ours: every call to malloc
// and operator new from that thread is counted while the UI thread rewrites the tables, with the
// call stack it came from. One with any frame of this executable on its stack (our write
// callback, the mixer, and whatever libpulse does inside the calls they make) is ours; one made
// by libpulse's main loop on its own (reading a message from a late server into a fresh packet,
// say) is counted apart and named. Lives in an executable of its own because the counting
// replaces the allocation functions for the whole process.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "adapters/pulse_audio/pulse_sound_device.h"
#include "allocation_count.h"
#include "processes.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "synth/engine_host.h"
#include "voices.h"

namespace {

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

namespace gridlume {
namespace {

using namespace std::chrono_literals;

// No allocation counted on the audio thread came from the program; libpulse's main loop
// allocating by itself is shown, not failed.
void ExpectNoneOfOurs() {
    testing::ExpectNoneOfOurs("libpulse");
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
    const std::uint64_t frames = device.stats().frames;
    testing::StartCounting(OnAudioThread);
    play(2000ms);
    testing::StopCounting();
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
    const std::uint64_t periods = device.stats().periods;
    testing::StartCounting(OnAudioThread);
    for (int i = 0; i < 8; ++i) note();
    testing::StopCounting();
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
    testing::StartCounting(OnAudioThread);
    std::thread probe([] {
        pthread_setname_np(pthread_self(), "gridlume-audio");
        void* p = ::operator new(16);
        ::operator delete(p);
    });
    probe.join();
    testing::StopCounting();
    EXPECT_EQ(testing::CountedAllocations(), 1);
    // ... and, made by code of this executable, it is ours.
    EXPECT_EQ(testing::Attribute("libpulse").ours, 1);
}

}  // namespace
}  // namespace gridlume
