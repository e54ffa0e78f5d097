// SPDX-License-Identifier: GPL-3.0-or-later
// The beat follower in virtual time: transports as anchors at frames, played through in blocks
// as a renderer would, against the frames where their steps must begin.
#include "sequencer/beat_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace gridlume {
namespace {

// One case: the anchors given to the follower during the run and the onsets it must yield, each
// written as step, then frame. Steps are counted from bar 0, beat 0, not from where playing began,
// so a start at beat 0.1 yields step 1 first.
struct Transport {
    std::string name;
    int rate;
    StepLength length;
    std::vector<TransportPosition> anchors;  // in frame order
    // The end is exclusive: a run of 24000 frames leaves out a step that begins at frame 24000,
    // and a run of 24001 keeps it.
    std::int64_t frames;
    std::vector<StepOnset> onsets;
};

// Bars and beats both count from 0: bar 3, beat 2.5 is 14.5 beats in, which is sixteenth 58. Beats
// per bar stay at the struct's default, which the expected steps take to be 4.
TransportPosition Rolling(std::int64_t frame, double bar, double beat, double bpm) {
    return {.frame = frame, .bar = bar, .bar_beat = beat, .bpm = bpm, .speed = 1};
}

// Speed 0 holds the place, so no step begins until a rolling anchor follows.
TransportPosition Stopped(std::int64_t frame, double bar, double beat, double bpm) {
    return {.frame = frame, .bar = bar, .bar_beat = beat, .bpm = bpm, .speed = 0};
}

// Works on a copy. With three beats to the bar, bar 2 begins at beat 6 rather than 8.
TransportPosition InThreeFour(TransportPosition position) {
    position.beats_per_bar = 3;
    return position;
}

// Plays the transport through in blocks: each anchor takes effect at its frame inside a block,
// and the onsets of each stretch between anchors are asked for in order.
std::vector<StepOnset> Play(const Transport& transport, std::int64_t block) {
    BeatFollower follower(transport.rate);
    std::vector<StepOnset> onsets;
    // Index of the first anchor not yet given to the follower. It only moves forward, so an anchor
    // out of frame order would be applied late.
    std::size_t next = 0;
    for (std::int64_t start = 0; start < transport.frames; start += block) {
        const std::int64_t end = std::min(start + block, transport.frames);
        std::int64_t cursor = start;
        for (;;) {
            // An anchor exactly on the block's end is left to the next block, where the stretch
            // before it is empty.
            const bool anchor_here =
                next < transport.anchors.size() && transport.anchors[next].frame < end;
            const std::int64_t stretch_end = anchor_here ? transport.anchors[next].frame : end;
            // The range is half open. Asking again from the frame after the last onset keeps the
            // same step from coming back, and the loop ends when the stretch holds no more.
            while (auto onset = follower.NextOnset(cursor, stretch_end, transport.length)) {
                onsets.push_back(*onset);
                cursor = onset->frame + 1;
            }
            cursor = std::max(cursor, stretch_end);
            if (!anchor_here) break;
            // Given after the frames before it are played and before its own frame is asked for,
            // so a step on that frame comes once, from the new position: at 24000 step 4 begins,
            // and step 5 follows 4800 frames later at the new tempo.
            follower.Anchor(transport.anchors[next++]);
        }
    }
    return onsets;
}

// A host that reports its position at the start of every 256-frame block, worked out from its
// own frame count, as most hosts do.
std::vector<TransportPosition> ReportedEveryBlock(int rate, double bpm, std::int64_t frames) {
    std::vector<TransportPosition> anchors;
    for (std::int64_t frame = 0; frame < frames; frame += 256) {
        // The reported beats carry floating-point rounding, which must not move a step. The last
        // report before frame 24000 is at 23808, beat 0.992; the remaining 0.008 beat is 192
        // frames, and step 4 must still land on 24000, not 24001.
        const double beats = static_cast<double>(frame) * bpm / 60.0 / rate;
        const double bar = static_cast<double>(static_cast<std::int64_t>(beats / 4));
        anchors.push_back(Rolling(frame, bar, beats - bar * 4, bpm));
    }
    return anchors;
}

// Expected frames follow from 60 * rate / bpm frames a beat: at 48000 Hz and 120 bpm a beat is
// 24000 frames and a sixteenth 6000. A step that falls between frames begins on the next whole
// one, as 5512.5 becomes 5513 at 44100 Hz.
const std::vector<Transport>& Transports() {
    // Cases with a later anchor count on from it. In TempoChangeBetweenSteps, frame 3000 is beat
    // 0.125; the other 0.125 beat to step 1 takes 6000 frames at 60 bpm, giving 9000. In
    // StopAndStartWhereItStood, step 2 was 5000 frames away at the stop, so it begins 5000 frames
    // after the restart at 20000.
    static const std::vector<Transport> transports = {
        {"Steady120Sixteenths48k",
         48000,
         StepLength::Sixteenth,
         {Rolling(0, 0, 0, 120)},
         24000,
         {{0, 0}, {1, 6000}, {2, 12000}, {3, 18000}}},
        {"Steady150Eighths48k",
         48000,
         StepLength::Eighth,
         {Rolling(0, 0, 0, 150)},
         50000,
         {{0, 0}, {1, 9600}, {2, 19200}, {3, 28800}, {4, 38400}, {5, 48000}}},
        {"Steady150Quarters44k",
         44100,
         StepLength::Quarter,
         {Rolling(0, 0, 0, 150)},
         60000,
         {{0, 0}, {1, 17640}, {2, 35280}, {3, 52920}}},
        {"HalfFramesRoundUp44k",
         44100,
         StepLength::Sixteenth,
         {Rolling(0, 0, 0, 120)},
         20000,
         {{0, 0}, {1, 5513}, {2, 11025}, {3, 16538}}},
        {"ThirtySecondsAt96k",
         96000,
         StepLength::ThirtySecond,
         {Rolling(0, 0, 0, 150)},
         15000,
         {{0, 0}, {1, 4800}, {2, 9600}, {3, 14400}}},
        {"StartedBetweenSteps",
         48000,
         StepLength::Sixteenth,
         {Rolling(100, 0, 0.1, 120)},
         12000,
         {{1, 3700}, {2, 9700}}},
        {"TempoChangeOnAStep",
         48000,
         StepLength::Sixteenth,
         {Rolling(0, 0, 0, 120), Rolling(24000, 0, 1, 150)},
         36000,
         {{0, 0}, {1, 6000}, {2, 12000}, {3, 18000}, {4, 24000}, {5, 28800}, {6, 33600}}},
        {"TempoChangeBetweenSteps",
         48000,
         StepLength::Sixteenth,
         {Rolling(0, 0, 0, 120), Rolling(3000, 0, 0.125, 60)},
         30000,
         {{0, 0}, {1, 9000}, {2, 21000}}},
        {"RelocationToBar3Beat2Point5",
         48000,
         StepLength::Sixteenth,
         {Rolling(0, 0, 0, 120), Rolling(10000, 3, 2.5, 120)},
         20000,
         {{0, 0}, {1, 6000}, {58, 10000}, {59, 16000}}},
        {"StopAndStartWhereItStood",
         48000,
         StepLength::Sixteenth,
         {Rolling(0, 0, 0, 120), Stopped(7000, 0, 7000.0 / 24000, 120),
          Rolling(20000, 0, 7000.0 / 24000, 120)},
         32000,
         {{0, 0}, {1, 6000}, {2, 25000}, {3, 31000}}},
        {"StoppedFromTheStart", 48000, StepLength::Sixteenth, {Stopped(0, 0, 0, 120)}, 48000, {}},
        {"ThreeFourBarsCountThreeBeats",
         48000,
         StepLength::Quarter,
         {InThreeFour(Rolling(0, 0, 0, 120)), InThreeFour(Rolling(24000, 2, 0, 120))},
         48001,
         {{0, 0}, {6, 24000}, {7, 48000}}},
        {"ReportedEveryBlock",
         48000,
         StepLength::Sixteenth,
         ReportedEveryBlock(48000, 120, 24001),
         24001,
         {{0, 0}, {1, 6000}, {2, 12000}, {3, 18000}, {4, 24000}}},
    };
    return transports;
}

class BeatFollowerTransport : public ::testing::TestWithParam<Transport> {};

TEST_P(BeatFollowerTransport, StepsBeginOnTheFramesTheirBeatsGive) {
    const Transport& transport = GetParam();
    // However the frames are cut into blocks, the steps begin at the same frames.
    for (std::int64_t block : {1, 64, 256, 4096}) {
        // Whole lists are compared, so a lost, doubled or shifted step fails. Blocks of 1 put each
        // anchor on a block's start; blocks of 4096 put up to 16 of the 256-frame reports into one
        // block.
        EXPECT_EQ(Play(transport, block), transport.onsets) << "in blocks of " << block;
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Transports, BeatFollowerTransport, ::testing::ValuesIn(Transports()),
                         [](const auto& info) { return info.param.name; });

TEST(BeatFollower, TenMinutesFromOneAnchorDoNotDrift) {
    // At 44100 Hz a sixteenth at 120 bpm lasts 5512.5 frames: a sum of rounded step lengths
    // would drift by half a frame a step, 40 ms in ten minutes.
    BeatFollower follower(44100);
    follower.Anchor(Rolling(0, 0, 0, 120));
    std::int64_t cursor = 0;
    std::int64_t steps = 0;
    std::optional<StepOnset> last;
    // Ten minutes are 26460000 frames, exactly 4800 sixteenths, so step 4800 would begin on the
    // excluded end and the last one is 4799.
    while (auto onset = follower.NextOnset(cursor, 600LL * 44100, StepLength::Sixteenth)) {
        EXPECT_EQ(onset->step, steps);
        ++steps;
        last = onset;
        cursor = onset->frame + 1;
    }
    EXPECT_EQ(steps, 4800);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, (StepOnset{4799, 26454488}));  // ceil(4799 * 5512.5)
}

TEST(BeatFollower, PositionsAreCarriedOnFromTheAnchor) {
    BeatFollower follower(48000);
    // Bar 5, beat 2.5 in three-four is 5 * 3 + 2.5 = 17.5 beats from the start.
    TransportPosition three_four = Rolling(1000, 5, 2.5, 90);
    three_four.beats_per_bar = 3;
    follower.Anchor(three_four);
    // 90 bpm: 32000 frames a beat. Half a beat on, the bar turns.
    const TransportPosition later = follower.PositionAt(1000 + 16000);
    EXPECT_EQ(later.bar, 6);
    EXPECT_DOUBLE_EQ(later.bar_beat, 0);
    EXPECT_EQ(later.frame, 17000);
    EXPECT_DOUBLE_EQ(follower.BeatsAt(1000 + 32000 * 4), 5 * 3 + 2.5 + 4);
    EXPECT_EQ(follower.StepAt(1000, StepLength::Eighth), 35);  // 17.5 beats, eighths
}

TEST(BeatFollower, StepsBeforeTheFirstBarCountDown) {
    BeatFollower follower(48000);
    follower.Anchor(Rolling(0, -1, 3.5, 120));  // half a beat of count-in
    // Bar -1, beat 3.5 is -4 + 3.5 = -0.5 beats, two sixteenths before step 0.
    EXPECT_EQ(follower.StepAt(0, StepLength::Sixteenth), -2);
    EXPECT_EQ(follower.NextOnset(0, 48000, StepLength::Sixteenth), (StepOnset{-2, 0}));
    EXPECT_EQ(follower.NextOnset(1, 48000, StepLength::Sixteenth), (StepOnset{-1, 6000}));
}

TEST(BeatFollower, ATransportRollingBackwardsPlaysNoStep) {
    BeatFollower follower(48000);
    TransportPosition backwards = Rolling(0, 2, 0, 120);
    backwards.speed = -1;
    follower.Anchor(backwards);
    EXPECT_FALSE(follower.rolling());
    // No onset comes although the position still moves with the speed: bar 2 is beat 8, and 24000
    // frames at 120 bpm take one beat off it.
    EXPECT_EQ(follower.NextOnset(0, 96000, StepLength::Sixteenth), std::nullopt);
    EXPECT_DOUBLE_EQ(follower.BeatsAt(24000), 7);  // a beat back from bar 2
}

TEST(BeatFollower, AnUnusableFieldKeepsThePreviousValue) {
    BeatFollower follower(48000);
    follower.Anchor(Rolling(0, 0, 0, 150));
    // Each bad value goes into the tempo and the bar length at once, and each must be refused on
    // its own without losing the rest of the anchor.
    for (double bad : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        TransportPosition position = Rolling(0, 0, 0, bad);
        position.beats_per_bar = bad;
        follower.Anchor(position);
        EXPECT_EQ(follower.anchor().bpm, 150) << bad;
        EXPECT_EQ(follower.anchor().beats_per_bar, 4) << bad;
    }
    // Asked from frame 1 to pass step 0. The tempo kept is 150 bpm, so a sixteenth is 19200 / 4 =
    // 4800 frames.
    EXPECT_EQ(follower.NextOnset(1, 48000, StepLength::Sixteenth), (StepOnset{1, 4800}));
}

TEST(BeatFollower, NoteValuesNameStepLengths) {
    for (int value : {4, 8, 16, 32}) {
        ASSERT_TRUE(StepLengthFor(value).has_value()) << value;
        // The enumerators carry the note value itself as their number, so a cast gives it back.
        EXPECT_EQ(static_cast<int>(*StepLengthFor(value)), value);
    }
    for (int value : {0, 1, 2, 3, 12, 64, -16}) EXPECT_FALSE(StepLengthFor(value)) << value;
}

}  // namespace
}  // namespace gridlume
