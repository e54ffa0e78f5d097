// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL2 output's audio thread, with the engine in its callback, allocates nothing of ours:
// notes posted from the test's thread are played, on SDL's PulseAudio back-end against a server
// of the test's own and on its dummy driver, and every call to malloc and operator new on the
// thread that runs the engine is counted, with its stack. One with any frame of this executable
// on its stack (our callback, the engine, and whatever SDL does inside the calls they make) is
// ours; one SDL's own thread loop or its back-end makes by itself is counted apart and named.
// Lives in an executable of its own because the counting replaces the allocation functions for
// the whole process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "adapters/sdl_audio/sdl_sound_device.h"
#include "allocation_count.h"
#include "processes.h"
#include "synth/engine_host.h"
#include "thread_noting_source.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;

constexpr std::int16_t kTone = 12;

// Whether the callback has played a period that is not silence since the probe was armed,
// waiting up to a second for it and letting it sound a little. The note's end waits for it: a
// busy machine can hold the audio thread back for longer than a note, and an end that reached
// the engine in the same period as its start would rightly leave it unheard.
bool Sounded(SdlSoundDevice& device) {
    for (int waited = 0; waited < 1000 && device.onset_ns() == 0; ++waited) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    return device.onset_ns() != 0;
}

// A short note from the windows' side, then a while of silence. True when the callback played it.
bool PostedNote(EngineHost& engine, SdlSoundDevice& device) {
    device.ArmOnsetProbe();
    EXPECT_TRUE(engine.Post(EngineMessage{EngineMessage::Kind::PlayTone, kTone}));
    const bool played = Sounded(device);
    EXPECT_TRUE(engine.Post(EngineMessage{EngineMessage::Kind::AllNotesOff}));
    std::this_thread::sleep_for(150ms);
    return played;
}

struct SdlDriverCase {
    const char* name;
    const char* driver;  // SDL_AUDIODRIVER
    bool needs_server;   // a PulseAudio server of the test's own
};

void PrintTo(const SdlDriverCase& c, std::ostream* out) {
    *out << c.name;
}

class SdlAllocation : public ::testing::TestWithParam<SdlDriverCase> {};

TEST_P(SdlAllocation, TheAudioThreadAllocatesNothingAsPostedNotesPlay) {
    const SdlDriverCase& c = GetParam();
    // SDL2 asks the session bus for real-time scheduling of its audio thread, whatever the driver;
    // a test keeps off the session it runs in.
    setenv("DBUS_SESSION_BUS_ADDRESS", testing::kNoBus, 1);
    std::optional<testing::PrivatePulse> pulse;
    if (c.needs_server) {
        pulse.emplace();
        ASSERT_TRUE(pulse->ready()) << "the private PulseAudio server did not start";
        pulse->UseInThisProcess();
    }
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    testing::ForgetNotedThread();
    auto engine = std::make_unique<EngineHost>(44100);
    ASSERT_TRUE(engine->StartUp().ok());
    testing::ThreadNotingSource noting(*engine);
    SdlSoundDevice device;
    ASSERT_TRUE(device.SetFrameSource(&noting));
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    ASSERT_TRUE(device.Play(0).ok());
    ASSERT_TRUE(device.Play(1).ok());
    // Whatever the device's start and the first note set up is done by now.
    ASSERT_TRUE(PostedNote(*engine, device)) << "a posted note was not played";
    ASSERT_TRUE(testing::ThreadNoted()) << "the callback never reached the engine";
    const std::uint64_t periods = device.stats().periods;

    constexpr int kNotes = 8;
    int played = 0;
    testing::StartCounting(testing::OnNotedThread);
    for (int note = 0; note < kNotes; ++note) played += PostedNote(*engine, device) ? 1 : 0;
    testing::StopCounting();

    EXPECT_GT(device.stats().periods, periods + kNotes) << "the callback hardly ran";
    EXPECT_EQ(played, kNotes) << "posted notes went unplayed";
    testing::ExpectNoneOfOurs("SDL2");
    device.ReleaseSound();
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlAllocation,
                         ::testing::Values(SdlDriverCase{"PulseAudio", "pulseaudio", true},
                                           SdlDriverCase{"Dummy", "dummy", false}),
                         [](const ::testing::TestParamInfo<SdlDriverCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace gridlume
