// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth_harness.h"

namespace gridlume {
namespace {

using testing::SynthHarness;
using Log = std::vector<std::string>;

// The whole device log is compared, so an added, missing or reordered call fails: both buffers
// must exist before either one plays.
TEST(StartUp, OpensPlaysBothBuffersAndSetsEveryHolderBeforeAnyTick) {
    SynthHarness harness;
    ASSERT_TRUE(harness.StartUp());
    Synth& synth = harness.synth();
    EXPECT_EQ(harness.device().log(),
              (Log{"open device", "create buffer 0", "create buffer 1", "play 0", "play 1"}));
    // Nothing reaches the buffers before the generator's first tick.
    EXPECT_EQ(harness.device().write_count(0), 0);
    EXPECT_EQ(synth.board().pen_colour(), InfoOf(StepLane::Tone).colour);
    // The step timer has its interval of 200 while it is still disabled, so start-up sets the pace
    // without setting the sequence going.
    EXPECT_EQ(synth.timers().step_timer.interval(), 200);
    EXPECT_FALSE(synth.timers().step_timer.enabled());
    EXPECT_EQ(synth.pattern().step_count(), kSteps);
    EXPECT_EQ(synth.keyboard_settings().Value(KeySetting::Cut1), 1000);
    EXPECT_EQ(synth.voice().level, 0);
    EXPECT_EQ(synth.voice().shape1, 0);
    EXPECT_EQ(synth.voice().shape2, 0);

    harness.Advance(1);
    // This stops the test if the tick wrote nothing, because the next lines read what was written
    // last. With the voice at level 0 each byte must be 128, the middle of the unsigned 8-bit
    // range.
    ASSERT_EQ(harness.device().write_count(0), 1);
    for (std::uint8_t byte : harness.device().last_written(0)) ASSERT_EQ(byte, 128);
    for (std::uint8_t byte : harness.device().last_written(1)) ASSERT_EQ(byte, 128);
}

TEST(StartUp, ShutdownReleasesBuffersThenTheDeviceOnce) {
    SynthHarness harness;
    ASSERT_TRUE(harness.StartUp());
    harness.synth().Shutdown();
    // The second call must find nothing left to release and add nothing to the log.
    harness.synth().Shutdown();
    const Log& log = harness.device().log();
    EXPECT_EQ(Log(log.end() - 3, log.end()),
              (Log{"release buffer 0", "release buffer 1", "release device"}));
    // Five calls from start-up and three releases make 8; a repeated release would make it more.
    EXPECT_EQ(log.size(), 8u);
    EXPECT_FALSE(harness.device().device_open());
}

// Every way the sound output can fail at start-up: the start-up stops there with a sentence that
// names the cause, sets nothing further, and leaves no device open.
TEST(StartUp, AFailingSoundOutputEndsTheStartUpWithItsCause) {
    using FailAt = testing::ScriptedSoundDevice::FailAt;
    // The cases follow the order of the start-up calls. The first three fail while the output is
    // being opened, the last two while it is being started, hence the two prefixes.
    const struct {
        FailAt fail_at;
        const char* prefix;
    } cases[] = {
        {FailAt::OpenDevice, "no sound output could be opened: "},
        {FailAt::Buffer0, "no sound output could be opened: "},
        {FailAt::Buffer1, "no sound output could be opened: "},
        {FailAt::Play0, "the sound output could not be started: "},
        {FailAt::Play1, "the sound output could not be started: "},
    };
    for (const auto& c : cases) {
        SynthHarness harness(c.fail_at);
        const Status status = harness.synth().StartUp();
        EXPECT_FALSE(status.ok());
        // rfind with position 0 can match only at the very start, so this is a "starts with" check
        // that yields npos for any other text.
        EXPECT_EQ(status.why().rfind(c.prefix, 0), 0u) << status.why();
        EXPECT_GT(status.why().size(), std::string(c.prefix).size()) << "the cause is missing";
        EXPECT_FALSE(harness.synth().started());
        EXPECT_FALSE(harness.device().device_open()) << status.why();
        // The device is already closed here, so the count is taken before Shutdown and must not
        // grow.
        const std::size_t calls = harness.device().log().size();
        harness.synth().Shutdown();
        EXPECT_EQ(harness.device().log().size(), calls) << "nothing is released twice";
    }
}

}  // namespace
}  // namespace gridlume
