// SPDX-License-Identifier: GPL-3.0-or-later
// The step pattern's lanes, defaults, clamping and change notices.
#include "sequencer/step_pattern.h"

#include <tuple>
#include <vector>

#include "sequencer_fixture.h"

namespace gridlume::testing {
namespace {

// One expected row per lane. The start-up and reset values are held apart because they can differ:
// Attack starts at 25 but resets to 10. Both limits are legal values, not one past the end.
struct LaneCase {
    StepLane lane;
    const char* caption;
    int min, max, startup, reset;
    Rgb colour;
};

// The lane table, in canonical order.
const std::vector<LaneCase> kLaneTable = {
    {StepLane::Tone, "Tone", 0, 24, 24, 24, {128, 128, 128}},
    {StepLane::Osc1, "Osc1", 0, 7, 0, 0, {0, 0, 255}},
    {StepLane::Osc2, "Osc2", 0, 7, 0, 0, {0, 255, 0}},
    {StepLane::AM1, "AM1", 0, 100, 100, 100, {0, 255, 255}},
    {StepLane::AM2, "AM2", 0, 100, 100, 100, {255, 255, 0}},
    {StepLane::FM, "FM", 0, 100, 100, 100, {255, 0, 0}},
    {StepLane::VOL, "VOL", 0, 100, 10, 10, {255, 0, 255}},
    {StepLane::Decay, "Decay", 0, 25, 10, 10, {255, 255, 255}},
    {StepLane::Attack, "Attack", 1, 25, 25, 10, {255, 128, 0}},
};

TEST(StepLaneTest, LanesInCanonicalOrderWithRangesDefaultsAndColours) {
    // Stops the test on a size mismatch, since the loop indexes both lists with the same `i`.
    ASSERT_EQ(kAllLanes.size(), kLaneTable.size());
    for (std::size_t i = 0; i < kLaneTable.size(); ++i) {
        const LaneCase& c = kLaneTable[i];
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(kAllLanes[i], c.lane);
        const LaneInfo& info = InfoOf(c.lane);
        EXPECT_STREQ(info.caption, c.caption);
        EXPECT_EQ(info.min, c.min);
        EXPECT_EQ(info.max, c.max);
        EXPECT_EQ(info.startup, c.startup);
        EXPECT_EQ(info.reset, c.reset);
        EXPECT_EQ(info.colour, c.colour);
    }
}

using StepPatternTest = SequencerTest;

// The fixture's SetUp has already started the synth, so this reads what start-up left in the
// pattern without filling anything itself.
TEST_F(StepPatternTest, StartUpFillsEveryStepWithStartUpDefaults) {
    for (const LaneCase& c : kLaneTable) {
        for (int step = 0; step < kSteps; ++step) {
            EXPECT_EQ(pattern().Value(c.lane, step), c.startup) << c.caption << " step " << step;
        }
    }
    EXPECT_EQ(pattern().step_count(), 32);
    EXPECT_EQ(pattern().stepno(), 0);
}

TEST_F(StepPatternTest, StartUpDefaultsAreWrittenStepByStepInLaneOrder) {
    // A pattern of its own, because the fixture's was filled before a listener could be connected.
    // Connecting ahead of FillStartupDefaults is what lets the whole sequence of writes be
    // recorded.
    StepPattern fresh;
    std::vector<std::tuple<StepLane, int, int>> writes;
    fresh.lane_changed.Connect([&](StepLane lane, int step, std::int16_t value) {
        writes.emplace_back(lane, step, value);
    });
    int count_notices = 0;
    fresh.step_count_changed.Connect([&](std::int16_t) { ++count_notices; });
    fresh.FillStartupDefaults();
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(kSteps * kLaneCount));
    for (int step = 0; step < kSteps; ++step) {
        for (int l = 0; l < kLaneCount; ++l) {
            // Writes are grouped by step, then by lane. With the nine lanes of the table, the
            // write for step 3 and lane index 2 is number 3 * 9 + 2 = 29.
            const auto& [lane, at, value] = writes[step * kLaneCount + l];
            EXPECT_EQ(lane, kAllLanes[l]);
            EXPECT_EQ(at, step);
            EXPECT_EQ(value, InfoOf(kAllLanes[l]).startup);
        }
    }
    EXPECT_EQ(count_notices, 0) << "start-up sets the step count itself, as its last step";
}

TEST_F(StepPatternTest, ResetRestoresLanesAndStepCountOnly) {
    // Change everything reset must leave alone, and every lane of every step.
    transport().SetSpeed(480);
    // 3 and 0 differ from the pattern's Attack and Decay reset values (10 and 10), so a reset that
    // spilled over into the keyboard settings would show.
    synth().keyboard_settings().SetValue(KeySetting::Attack, 3);
    synth().keyboard_settings().SetValue(KeySetting::Decay, 0);
    for (const LaneCase& c : kLaneTable) {
        // One above the minimum is inside each lane's range, so nothing is clamped, and it differs
        // from each lane's reset value: Tone 1 against 24, Decay 1 against 10, Attack 2 against
        // 10. A lane that reset skipped is therefore noticed.
        for (int step = 0; step < kSteps; ++step) pattern().SetValue(c.lane, step, c.min + 1);
    }
    pattern().SetStepCount(5);
    // Stored after the lane writes and the step count of 5, so that loading it at the end brings
    // back exactly those values.
    synth().presets().Store(2);
    transport().Play();
    // Ticks fall at 480, 960 and 1440 ms and play steps 0, 1 and 2. The next step, 3, is still
    // below the count of 5, so the position has not wrapped to 0 and a reset of it would be
    // visible.
    harness_.Advance(480 * 3);  // three ticks: stepno 3
    const std::int16_t stepno = pattern().stepno();
    // A copy, not a reference: voice() returns the live state, which would always compare equal to
    // itself. Virtual time stands still from here to the checks, so any difference comes from the
    // reset.
    const VoiceState before = voice();

    synth().Reset();

    for (const LaneCase& c : kLaneTable) {
        for (int step = 0; step < kSteps; ++step) {
            EXPECT_EQ(pattern().Value(c.lane, step), c.reset) << c.caption << " step " << step;
        }
    }
    EXPECT_EQ(pattern().Value(StepLane::Attack, 0), 10) << "reset gives Attack 10, not 25";
    EXPECT_EQ(pattern().step_count(), 32);
    // Untouched: speed, keyboard settings, presets, clock, sounding note and envelope.
    EXPECT_EQ(transport().speed(), 480);
    EXPECT_EQ(timers().step_timer.interval(), 480);
    EXPECT_EQ(synth().keyboard_settings().Value(KeySetting::Attack), 3);
    EXPECT_EQ(synth().keyboard_settings().Value(KeySetting::Decay), 0);
    EXPECT_TRUE(synth().presets().load_visible(2));
    EXPECT_TRUE(transport().lamp_on());
    EXPECT_TRUE(timers().step_timer.enabled());
    EXPECT_EQ(pattern().stepno(), stepno);
    EXPECT_EQ(voice().level, before.level);
    EXPECT_EQ(voice().tone, before.tone);
    EXPECT_EQ(voice().attack_step, before.attack_step);
    EXPECT_EQ(voice().decay_step, before.decay_step);

    // The preset still holds the pattern from before the reset.
    synth().presets().Load(2);
    EXPECT_EQ(pattern().Value(StepLane::Tone, 5), 1);
    EXPECT_EQ(pattern().step_count(), 5);
}

TEST_F(StepPatternTest, ResetNotifiesEveryLaneWriteThenTheStepCount) {
    int lane_notices = 0;
    std::vector<int> order;  // 0 = lane, 1 = step count
    pattern().lane_changed.Connect([&](StepLane, int, std::int16_t) {
        ++lane_notices;
        // A run of lane notices is folded into a single 0, while each step count notice adds its
        // own 1. A lane write after the count would give {0, 1, 0}, and a second count notice {0,
        // 1, 1}.
        if (order.empty() || order.back() != 0) order.push_back(0);
    });
    pattern().step_count_changed.Connect([&](std::int16_t count) {
        EXPECT_EQ(count, 32);
        order.push_back(1);
    });
    synth().Reset();
    EXPECT_EQ(lane_notices, kSteps * kLaneCount);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

// `written` is an int, wider than the 16-bit value listeners receive, so the cases can go beyond
// that range. Narrowing before clamping would turn 100000 into -31072 and store Tone 0 instead of
// 24.
struct ClampCase {
    StepLane lane;
    int written;
    int stored;
};

TEST_F(StepPatternTest, LaneWritesClampToTheLaneRange) {
    const std::vector<ClampCase> cases = {
        {StepLane::Tone, -1, 0},    {StepLane::Tone, 25, 24},     {StepLane::Tone, 23, 23},
        {StepLane::Osc1, -40, 0},   {StepLane::Osc1, 8, 7},       {StepLane::Osc2, 9, 7},
        {StepLane::AM1, 101, 100},  {StepLane::AM2, -1, 0},       {StepLane::FM, 32767, 100},
        {StepLane::VOL, -32768, 0}, {StepLane::VOL, 100, 100},    {StepLane::Decay, 26, 25},
        {StepLane::Decay, 0, 0},    {StepLane::Attack, 0, 1},     {StepLane::Attack, 26, 25},
        {StepLane::Attack, 1, 1},   {StepLane::Tone, 100000, 24}, {StepLane::Attack, -100000, 1},
    };
    for (const ClampCase& c : cases) {
        // -999 lies outside all lane ranges, so a write that sends no notice fails the check
        // below.
        std::int16_t notified = -999;
        // A new pattern for each case keeps one listener per pattern. Being declared after
        // `notified`, it is destroyed first, so the listener's reference stays valid.
        StepPattern p;
        p.lane_changed.Connect([&](StepLane, int, std::int16_t value) { notified = value; });
        p.SetValue(c.lane, 7, c.written);
        EXPECT_EQ(p.Value(c.lane, 7), c.stored) << InfoOf(c.lane).caption << " " << c.written;
        EXPECT_EQ(notified, c.stored) << "the view is told the stored value";
    }
}

TEST_F(StepPatternTest, StepCountClampsToOneToThirtyTwo) {
    // Each limit is tried on the value itself and just outside it; zero steps becomes one.
    const std::vector<std::pair<int, int>> cases = {{0, 1}, {-5, 1},  {1, 1},
                                                    {8, 8}, {32, 32}, {33, 32}};
    for (const auto& [written, stored] : cases) {
        pattern().SetStepCount(written);
        EXPECT_EQ(pattern().step_count(), stored) << written;
    }
}

TEST_F(StepPatternTest, WriteOutsideTheStepsIsIgnored) {
    int notices = 0;
    pattern().lane_changed.Connect([&](StepLane, int, std::int16_t) { ++notices; });
    pattern().SetValue(StepLane::Tone, -1, 3);
    pattern().SetValue(StepLane::Tone, 32, 3);
    EXPECT_EQ(notices, 0);
    // Reading all steps also shows that the index was not clamped: a 3 landing on step 0 or 31
    // would break the default of 24.
    for (int step = 0; step < kSteps; ++step) EXPECT_EQ(pattern().Value(StepLane::Tone, step), 24);
}

TEST_F(StepPatternTest, EveryLaneWriteNotifiesAtOnceEvenWithoutAChange) {
    std::vector<std::tuple<StepLane, int, int>> notices;
    pattern().lane_changed.Connect([&](StepLane lane, int step, std::int16_t value) {
        notices.emplace_back(lane, step, value);
        // The view reads the new value while being told.
        EXPECT_EQ(pattern().Value(lane, step), value);
    });
    // Each lane writes to a step of its own, so lane index 4 uses step 4 and its two notices are
    // entries 8 and 9.
    int step = 0;
    for (StepLane lane : kAllLanes) {
        // For Tone, AM1, AM2, FM and Attack the maximum is also the start-up value, so even the
        // first write changes nothing and must still notify.
        pattern().SetValue(lane, step, InfoOf(lane).max);
        pattern().SetValue(lane, step, InfoOf(lane).max);  // same value again
        ++step;
    }
    ASSERT_EQ(notices.size(), 2u * kLaneCount);
    for (int l = 0; l < kLaneCount; ++l) {
        for (int k = 0; k < 2; ++k) {
            const auto& [lane, at, value] = notices[2 * l + k];
            EXPECT_EQ(lane, kAllLanes[l]);
            EXPECT_EQ(at, l);
            EXPECT_EQ(value, InfoOf(kAllLanes[l]).max);
        }
    }
    std::vector<int> counts;
    pattern().step_count_changed.Connect([&](std::int16_t count) { counts.push_back(count); });
    pattern().SetStepCount(12);
    pattern().SetStepCount(12);
    EXPECT_EQ(counts, (std::vector<int>{12, 12}));
}

TEST_F(StepPatternTest, StepsBeyondTheStepCountKeepTheirValues) {
    // SetNote stores 24 minus the harmonic, so harmonic 5 is read back below as 19.
    SetNote(20, 5);
    pattern().SetValue(StepLane::VOL, 31, 42);
    // Steps 20 and 31 now lie outside the played range; growing the count again must reveal their
    // old values, not defaults.
    pattern().SetStepCount(8);
    pattern().SetStepCount(32);
    EXPECT_EQ(pattern().Value(StepLane::Tone, 20), 19);
    EXPECT_EQ(pattern().Value(StepLane::VOL, 31), 42);
}

}  // namespace
}  // namespace gridlume::testing
