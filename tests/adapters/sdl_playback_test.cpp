// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL2 backend on a real sound server: a PulseAudio server of the test's own with a null
// sink, whose monitor is recorded with parec. Nothing reaches any other server: every variable
// that a PulseAudio client reads points into the server's temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adapters/sdl_audio/sdl_sound_device.h"
#include "audio_analysis.h"
#include "processes.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "voices.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;

void UseServer(const testing::PrivatePulse& pulse) {
    pulse.UseInThisProcess();
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
}

// The recording from its first loud sample on, less a little at the end where it may stop.
std::vector<std::int16_t> Heard(const std::vector<std::int16_t>& recording, int rate) {
    std::size_t start = 0;
    while (start < recording.size() && std::abs(recording[start]) < 2000) ++start;
    start += rate / 10;
    const std::size_t end =
        recording.size() > static_cast<std::size_t>(rate / 10) ? recording.size() - rate / 10 : 0;
    if (start >= end) return {};
    return std::vector<std::int16_t>(recording.begin() + start, recording.begin() + end);
}

TEST(SdlPlayback, ATableSoundsAtItsPitchOnTheSoundServer) {
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start";
    UseServer(pulse);
    constexpr int kRate = 44100;
    testing::MonitorRecording recording(pulse, kRate);
    std::this_thread::sleep_for(300ms);  // let parec connect before the sound starts

    for (const int tone : {4, 10}) {
        SdlSoundDevice device;
        const Status opened = device.InitSound();
        ASSERT_TRUE(opened.ok()) << opened.why() << "\nthe server's log ends:\n" << pulse.LogTail();
        VoiceState voice = testing::SineVoice(tone, 100);
        ManualClock clock;
        MeterFrame meters;
        Generator generator(voice, clock, device, meters);
        generator.Pass();  // written before playing, so the first period already has the tone
        ASSERT_TRUE(device.Play(0).ok());
        ASSERT_TRUE(device.Play(1).ok());
        std::this_thread::sleep_for(1500ms);
        EXPECT_GT(device.stats().periods, 50u);
        EXPECT_FALSE(device.TakeLossReport());
        device.ReleaseSound();
        std::this_thread::sleep_for(400ms);  // a gap of silence between the two notes
    }

    const std::vector<std::int16_t> all = recording.Finish();
    ASSERT_GT(all.size(), static_cast<std::size_t>(2 * kRate)) << "parec recorded too little";
    // Split at the silent gap: the first loud stretch is tone 4, the next tone 10.
    std::size_t gap = kRate;  // search after the first note has surely begun
    std::size_t quiet = 0;
    for (; gap < all.size() && quiet < kRate / 5; ++gap) {
        quiet = std::abs(all[gap]) < 100 ? quiet + 1 : 0;
    }
    const std::vector<std::int16_t> first = Heard({all.begin(), all.begin() + gap}, kRate);
    const std::vector<std::int16_t> second = Heard({all.begin() + gap, all.end()}, kRate);
    ASSERT_GT(first.size(), static_cast<std::size_t>(kRate / 2));
    ASSERT_GT(second.size(), static_cast<std::size_t>(kRate / 2));
    // SDL2 keeps a single period on the server, so a busy machine makes it underrun, and each
    // dropout adds or cuts a zero crossing. The pitch is the length most cycles have, and the
    // strongest harmonic over the whole note; a wrong rate or table is off in every cycle.
    for (const auto& [heard, tone] : {std::pair{&first, 4}, std::pair{&second, 10}}) {
        const double expected = tone * 30.625;
        EXPECT_NEAR(testing::MedianCycleFrequency(*heard, kRate), expected, expected * 0.01)
            << "tone " << tone;
        EXPECT_EQ(testing::StrongestHarmonic(*heard, kRate, 30.625, 24), expected)
            << "tone " << tone;
    }
}

TEST(SdlPlayback, ALostServerIsReportedOnceAndReleasingDoesNotHang) {
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start";
    UseServer(pulse);
    SdlSoundDevice device;
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    device.Play(0);
    device.Play(1);
    std::this_thread::sleep_for(300ms);
    pulse.Kill();

    std::optional<std::string> report;
    SteadyClock clock;
    MeterFrame meters;
    VoiceState voice = testing::SineVoice(3, 60);
    Generator generator(voice, clock, device, meters);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!report && std::chrono::steady_clock::now() < deadline) {
        generator.Pass();  // the program goes on writing as if nothing happened
        report = device.TakeLossReport();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(report) << "the loss of the server was never reported";
    EXPECT_FALSE(report->empty());
    EXPECT_FALSE(device.TakeLossReport());
    device.ReleaseSound();
}

}  // namespace
}  // namespace gridlume
