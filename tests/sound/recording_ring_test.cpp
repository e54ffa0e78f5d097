// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/recording_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sound/loop_mixer.h"

namespace gridlume {
namespace {

// Feeds a RecordingRing numbered samples, so that a frame dropped, repeated or out of order shows
// up in what is popped. The ring stores samples only while armed, keeps what fits and counts the
// rest until TakeLost reads the count. The last test attaches the ring to a LoopMixer and compares
// the recording with the rendered audio.
std::vector<std::int16_t> Ramp(int from, int count) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    std::iota(samples.begin(), samples.end(), static_cast<std::int16_t>(from));
    return samples;
}

struct RingCase {
    const char* name;
    int capacity;
    std::vector<int> pushes;  // frames per push, numbered on from 0; negative: pop that many
    std::vector<std::int16_t> popped;
    std::uint64_t lost;
};

// In the last case 0 and 1 go in and 0 comes out, leaving three free places of four. The push of 2
// to 6 then keeps 2, 3 and 4 and loses 5 and 6.
const RingCase kRingCases[] = {
    {"FitsWhole", 8, {3, 4}, {0, 1, 2, 3, 4, 5, 6}, 0},
    {"FullRingCountsTheRest", 4, {3, 3}, {0, 1, 2, 3}, 2},
    {"WrapsAroundTheEnd", 4, {3, -2, 3}, {0, 1, 2, 3, 4, 5}, 0},
    {"DropsOnlyWhatDoesNotFit", 4, {2, -1, 5}, {0, 1, 2, 3, 4}, 2},
};

class RecordingRingCases : public ::testing::TestWithParam<RingCase> {};

TEST_P(RecordingRingCases, KeepsEveryFrameThatFitsInOrderAndCountsTheOthers) {
    const RingCase& c = GetParam();
    RecordingRing ring(static_cast<std::size_t>(c.capacity));
    ring.SetArmed(true);
    std::vector<std::int16_t> popped;
    int next = 0;
    std::vector<std::int16_t> buffer(64);
    for (int step : c.pushes) {
        if (step >= 0) {
            const std::vector<std::int16_t> samples = Ramp(next, step);
            ring.Push(samples.data(), step, 48000);
            // Numbers advance by the whole push even when part of it was lost, so they count
            // frames offered, not frames stored.
            next += step;
        } else {
            const std::size_t got = ring.Pop(buffer.data(), static_cast<std::size_t>(-step));
            popped.insert(popped.end(), buffer.begin(), buffer.begin() + got);
        }
    }
    // The buffer is larger than any capacity in the cases, so one call drains what is left.
    const std::size_t got = ring.Pop(buffer.data(), buffer.size());
    popped.insert(popped.end(), buffer.begin(), buffer.begin() + got);
    // Every frame either arrived or was counted as lost.
    EXPECT_EQ(popped, c.popped);
    EXPECT_EQ(ring.TakeLost(), c.lost);
    EXPECT_EQ(ring.TakeLost(), 0u);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, RecordingRingCases, ::testing::ValuesIn(kRingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingRing, UnarmedItNotesTheRateOnlyAndDiscardForgetsWhatWasLeft) {
    RecordingRing ring(16);
    const std::vector<std::int16_t> samples = Ramp(1, 5);
    ring.Push(samples.data(), 5, 44100);
    EXPECT_EQ(ring.rate(), 44100);
    std::vector<std::int16_t> buffer(16);
    EXPECT_EQ(ring.Pop(buffer.data(), buffer.size()), 0u);

    ring.SetArmed(true);
    ring.Push(samples.data(), 5, 48000);
    ring.Discard();
    ring.Push(samples.data(), 2, 48000);
    EXPECT_EQ(ring.rate(), 48000);
    // Two frames prove both halves: seven would mean Discard kept the old ones, and none would
    // mean it disarmed the ring.
    ASSERT_EQ(ring.Pop(buffer.data(), buffer.size()), 2u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
}

TEST(RecordingRing, TheMixerTapsExactlyWhatItRenders) {
    LoopMixer mixer;
    RecordingRing ring(1024);
    mixer.SetRecordingTap(&ring);
    ring.SetArmed(true);
    WaveTable table{};
    for (int i = 0; i < kLoopLength; ++i) table[i] = static_cast<std::uint8_t>(i % 200 + 20);
    mixer.Publish(0, table);
    mixer.SetPlaying(0, true);
    std::vector<std::int16_t> rendered(300);
    mixer.Render(rendered.data(), 300, 48000);
    std::vector<std::int16_t> recorded(1024);
    // Pop runs before resize takes effect, so it has the full 1024 places to write to, and the
    // vector then shrinks to the count returned.
    recorded.resize(ring.Pop(recorded.data(), recorded.size()));
    EXPECT_EQ(recorded, rendered);
    // Guards against two equal but silent recordings.
    EXPECT_NE(recorded.front(), recorded.back());

    mixer.SetRecordingTap(nullptr);
    mixer.Render(rendered.data(), 300, 48000);
    // The ring is still armed, so it stays empty only because the mixer let go of it.
    EXPECT_EQ(ring.Pop(recorded.data(), recorded.size()), 0u);
}

}  // namespace
}  // namespace gridlume
