// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/offline_sound_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_sound_device.h"

namespace gridlume {
namespace {

using testing::ScriptedSoundDevice;
using FailAt = ScriptedSoundDevice::FailAt;
using Log = std::vector<std::string>;

// Checks the life of a sound device, from opening through playing and writing to release, and the
// audio its two buffers make together. ScriptedSoundDevice logs each step and can fail at a chosen
// one, so the order of steps is compared as a whole log. OfflineSoundDevice is used directly where
// write counts and rendered samples matter. InitSound must succeed before WriteWave accepts a
// table.
TEST(OfflineSoundDevice, OpensThenReleasesBuffersBeforeTheDevice) {
    ScriptedSoundDevice device;
    ASSERT_TRUE(device.InitSound().ok());
    ASSERT_TRUE(device.Play(0).ok());
    ASSERT_TRUE(device.Play(1).ok());
    device.ReleaseSound();
    EXPECT_EQ(device.log(),
              (Log{"open device", "create buffer 0", "create buffer 1", "play 0", "play 1",
                   "release buffer 0", "release buffer 1", "release device"}));
    EXPECT_FALSE(device.device_open());
    EXPECT_FALSE(device.buffer_exists(0));
}

TEST(OfflineSoundDevice, AFailedOpeningReleasesWhatItCreated) {
    struct Case {
        FailAt fail_at;
        Log log;
    };
    // The step that fails is logged too but gets no release of its own: when buffer 1 fails, only
    // buffer 0 and the device are released, in that order.
    const Case cases[] = {
        {FailAt::OpenDevice, {"open device"}},
        {FailAt::Buffer0, {"open device", "create buffer 0", "release device"}},
        {FailAt::Buffer1,
         {"open device", "create buffer 0", "create buffer 1", "release buffer 0",
          "release device"}},
    };
    for (const Case& c : cases) {
        ScriptedSoundDevice device(c.fail_at);
        const Status status = device.InitSound();
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(status.why().empty());
        EXPECT_EQ(device.log(), c.log);
        EXPECT_FALSE(device.device_open());
        EXPECT_FALSE(device.buffer_exists(0));
        EXPECT_FALSE(device.buffer_exists(1));
        EXPECT_FALSE(device.WriteWave(0, WaveTable{}));
    }
}

TEST(OfflineSoundDevice, PlaybackCanBeMadeToFail) {
    ScriptedSoundDevice device(FailAt::Play1);
    ASSERT_TRUE(device.InitSound().ok());
    EXPECT_TRUE(device.Play(0).ok());
    EXPECT_FALSE(device.Play(1).ok());
}

TEST(OfflineSoundDevice, WriteWaveRefusesAnyIndexButZeroAndOne) {
    OfflineSoundDevice device;
    WaveTable table;
    table.fill(200);
    EXPECT_FALSE(device.WriteWave(0, table));  // nothing opened yet
    ASSERT_TRUE(device.InitSound().ok());
    for (int index : {-1, 2, 32767}) EXPECT_FALSE(device.WriteWave(index, table)) << index;
    EXPECT_TRUE(device.WriteWave(1, table));
    // Index 0 was valid in the refused write before opening, so a count of 0 shows that a refusal
    // leaves no trace.
    EXPECT_EQ(device.write_count(0), 0);
    EXPECT_EQ(device.write_count(1), 1);
    EXPECT_EQ(device.last_written(1), table);
}

TEST(OfflineSoundDevice, WritingBufferOneLeavesBufferZeroPlayingOn) {
    OfflineSoundDevice device;
    ASSERT_TRUE(device.InitSound().ok());
    device.Play(0);
    device.Play(1);
    WaveTable ramp;
    for (int i = 0; i < kTablePoints; ++i) ramp[i] = static_cast<std::uint8_t>(20 + i / 2);
    ASSERT_TRUE(device.WriteWave(0, ramp));
    // Buffer 1 is playing but has no table yet and adds nothing, so frame 99 is ramp byte 69
    // alone, or -15104.
    const std::vector<std::int16_t> first = device.Render(100);
    EXPECT_EQ(first[99], (ramp[99] - 128) * 256);

    WaveTable offset;
    offset.fill(138);  // +10 on top of buffer 0
    ASSERT_TRUE(device.WriteWave(1, offset));
    // Goes on from byte 100, so the first frame is 70 + 10 = 80, or -12288, and frame 260 is back
    // at byte 0. The sums stay between 30 and 209, so saturation cannot hide an error.
    const std::vector<std::int16_t> next = device.Render(2 * kLoopLength);
    for (int i = 0; i < 2 * kLoopLength; ++i) {
        ASSERT_EQ(next[i], (ramp[(100 + i) % kLoopLength] + 10 - 128) * 256) << i;
    }
    EXPECT_EQ(device.write_count(0), 1);
    EXPECT_EQ(device.last_written(0), ramp);
}

}  // namespace
}  // namespace gridlume
