// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off between the UI thread and SDL's own audio thread, on drivers that need no sound
// server: the UI thread rewrites both tables pass after pass while the callback plays them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/sdl_audio/sdl_sound_device.h"
#include "audio_analysis.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "voices.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;

// Runs generator passes into the device for `duration`, about one a millisecond, as Timer1 does.
void RunPasses(SdlSoundDevice& device, VoiceState& voice, std::chrono::milliseconds duration) {
    SteadyClock clock;
    MeterFrame meters;
    Generator generator(voice, clock, device, meters);
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        generator.Pass();
        std::this_thread::sleep_for(1ms);
    }
}

TEST(SdlHandoff, CallbackKeepsPlayingWhileTheTablesAreRewritten) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlSoundDevice device;
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    ASSERT_TRUE(device.Play(0).ok());
    ASSERT_TRUE(device.Play(1).ok());
    VoiceState voice = testing::SineVoice(6, 90);
    voice.am1_rate = 40;  // both oscillators, fading against each other
    voice.shape2 = 4;
    voice.fm_rate = 7;
    RunPasses(device, voice, 4000ms);
    device.ReleaseSound();
    const CallbackStats stats = device.stats();

    // At 256-frame periods the device asks about 170 times a second.
    EXPECT_GT(stats.periods, 100u);
    EXPECT_GT(stats.longest_callback_ns, 0u);
    EXPECT_LT(stats.longest_callback_ns, 50'000'000u);
    EXPECT_GT(stats.longest_gap_ns, 0u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(device.stats().periods, stats.periods);  // nothing runs after the release
}

// SDL's disk driver paces itself like a device and writes what the callback produced to a file,
// so the output itself can be checked.
TEST(SdlHandoff, WhatTheCallbackPlaysIsTheTableAtItsPitch) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("gridlume-disk-audio-" + std::to_string(::getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    SdlSoundDevice device;
    // Raw, so that every sample played is a table byte as written.
    device.SetRateConversion(RateConversion::Raw);
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    device.Play(0);
    device.Play(1);
    VoiceState voice = testing::SineVoice(8, 100);
    RunPasses(device, voice, 1500ms);
    const int rate = device.device_rate();
    device.ReleaseSound();

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), static_cast<std::size_t>(rate / 2));

    // Every sample is one of the table's bytes, scaled to 16 bits.
    std::set<int> table_values;
    for (int p = 0; p < kLoopLength; ++p) table_values.insert((voice.wave1[p] - 128) * 256);
    for (std::int16_t s : samples) ASSERT_TRUE(table_values.count(s)) << s;
    // Skip the first period or two, which may be silence from before the first write.
    const std::vector<std::int16_t> tail(samples.begin() + samples.size() / 4, samples.end());
    EXPECT_NEAR(testing::ZeroCrossingFrequency(tail, rate), 8 * 30.625, 8 * 30.625 * 0.005);
    EXPECT_GT(testing::Rms(tail), 100 * 256 * 0.6);
}

}  // namespace
}  // namespace gridlume
