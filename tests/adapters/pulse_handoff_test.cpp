// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off between the UI thread and the PulseAudio output's main loop thread, on a private
// server: the UI thread rewrites both tables pass after pass while the callback plays them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adapters/pulse_audio/pulse_sound_device.h"
#include "processes.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "voices.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;

TEST(PulseHandoff, CallbackKeepsPlayingWhileTheTablesAreRewritten) {
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start";
    pulse.UseInThisProcess();
    PulseSoundDevice device;
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    ASSERT_TRUE(device.Play(0).ok());
    ASSERT_TRUE(device.Play(1).ok());
    VoiceState voice = testing::SineVoice(6, 90);
    voice.am1_rate = 40;
    voice.shape2 = 4;
    voice.fm_rate = 7;
    SteadyClock clock;
    MeterFrame meters;
    Generator generator(voice, clock, device, meters);
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        generator.Pass();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_NE(device.Describe().find("PulseAudio"), std::string::npos) << device.Describe();
    device.ReleaseSound();
    const CallbackStats stats = device.stats();
    // Over a second of the three played, however large the requests a busy machine grew.
    EXPECT_GT(stats.frames, 44100u) << stats.periods << " callbacks";
    EXPECT_GT(stats.longest_callback_ns, 0u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(device.stats().periods, stats.periods);  // nothing runs after the release
}

}  // namespace
}  // namespace gridlume
