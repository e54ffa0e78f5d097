// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/preset_slots.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "pattern_snapshot.h"
#include "sequencer/step_pattern.h"

namespace gridlume {
namespace {

using Lanes = testing::LaneValues;

// Checks that storing a step pattern in one of the six slots and loading it back restores the
// lanes and the step count, and that the slot indicators follow. The tests share one pattern and
// the slots bound to it: they fill the pattern, store it, overwrite it, load it and compare
// snapshots. The constructor subscribes to the change signal only after the pattern is set up, so
// the notice count starts at zero.
class PresetSlotsTest : public ::testing::Test {
  protected:
    PresetSlotsTest() {
        pattern.FillStartupDefaults();
        pattern.SetStepCount(kSteps);
        slots.changed.Connect([this] { ++notices; });
    }

    // A pattern in which every lane and step holds a value of its own, varied by `seed`.
    void Fill(int seed) {
        // The remainder keeps each value inside its lane's range, provided the seed is not
        // negative. In a lane of 0..7 the span is 8, so with offset 5 at one step the next gives
        // (5 + 7) % 8 = 4. The step count is left as it was.
        for (StepLane lane : kAllLanes) {
            const LaneInfo& info = InfoOf(lane);
            const int span = info.max - info.min + 1;
            for (int step = 0; step < kSteps; ++step) {
                const int offset = (step * 7 + static_cast<int>(lane) * 3 + seed) % span;
                pattern.SetValue(lane, step, info.min + offset);
            }
        }
    }

    Lanes Snapshot() const { return testing::Snapshot(pattern); }

    void ExpectIndicator(int red, std::initializer_list<int> visible) {
        EXPECT_EQ(slots.red_indicator(), red);
        // Going through all slots also catches a load button that shows when it should not.
        for (int slot = 0; slot < kPresetSlots; ++slot) {
            bool expected = false;
            for (int v : visible) expected = expected || v == slot;
            EXPECT_EQ(slots.load_visible(slot), expected) << "slot " << slot;
        }
    }

    StepPattern pattern;
    // Must stay declared after the pattern, because members are built in declaration order and
    // this one is given the pattern.
    PresetSlots slots{pattern};
    int notices = 0;
};

TEST_F(PresetSlotsTest, StartsEmptyWithEveryBoxBlack) {
    ExpectIndicator(-1, {});
}

TEST_F(PresetSlotsTest, LoadBringsBackEveryLaneOfEveryStepAndTheStepCount) {
    Fill(1);
    pattern.SetStepCount(19);
    const Lanes stored = Snapshot();
    slots.Store(0);

    Fill(5);
    pattern.FillResetDefaults();
    pattern.SetValue(StepLane::Tone, 3, 2);
    // Without a difference here, a load that did nothing would pass.
    ASSERT_NE(Snapshot(), stored);

    slots.Load(0);
    EXPECT_EQ(Snapshot(), stored);
    EXPECT_EQ(pattern.step_count(), 19);
}

TEST_F(PresetSlotsTest, AllThirtyTwoStepsTravelWhateverTheStepCount) {
    Fill(2);
    pattern.SetStepCount(8);
    const Lanes stored = Snapshot();
    slots.Store(4);

    pattern.FillResetDefaults();
    // The reset puts the count at 32, so the 8 seen after the load can only come from the slot.
    ASSERT_EQ(pattern.step_count(), 32);

    slots.Load(4);
    EXPECT_EQ(pattern.step_count(), 8);
    EXPECT_EQ(Snapshot(), stored);  // steps 8..31 included
}

TEST_F(PresetSlotsTest, ASecondStoreReplacesTheWholeFirstCopy) {
    Fill(3);
    pattern.SetStepCount(5);
    slots.Store(1);

    Fill(11);
    pattern.SetStepCount(27);
    const Lanes second = Snapshot();
    slots.Store(1);

    // Third contents, so the pattern itself holds neither copy when the slot is loaded.
    Fill(17);
    pattern.SetStepCount(2);
    slots.Load(1);
    EXPECT_EQ(Snapshot(), second);
    EXPECT_EQ(pattern.step_count(), 27);
}

TEST_F(PresetSlotsTest, SlotsKeepTheirOwnCopies) {
    std::array<Lanes, kPresetSlots> copies{};
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        Fill(slot * 13);
        pattern.SetStepCount(slot + 1);
        copies[slot] = Snapshot();
        slots.Store(slot);
    }
    // Loading starts only once all six are stored, and in another order, so slots sharing storage
    // would show up.
    for (int slot : {3, 0, 5, 1, 4, 2}) {
        SCOPED_TRACE(slot);
        slots.Load(slot);
        EXPECT_EQ(Snapshot(), copies[slot]);
        EXPECT_EQ(pattern.step_count(), slot + 1);
    }
}

TEST_F(PresetSlotsTest, OneRedBoxMarksTheSlotUsedLastAndLButtonsStayVisible) {
    struct Action {
        bool store;
        int slot;
        int red;
        std::initializer_list<int> visible;
    };
    // The lists live as long as this array, so the loop takes its rows by reference.
    const Action actions[] = {
        {true, 0, 0, {0}},        {true, 2, 2, {0, 2}},    {false, 0, 0, {0, 2}},
        {false, 2, 2, {0, 2}},    {true, 5, 5, {0, 2, 5}}, {true, 0, 0, {0, 2, 5}},
        {false, 5, 5, {0, 2, 5}},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(::testing::Message() << (a.store ? "store " : "load ") << a.slot);
        a.store ? slots.Store(a.slot) : slots.Load(a.slot);
        ExpectIndicator(a.red, a.visible);
    }
    // One notice for each action, loads and repeated stores included.
    EXPECT_EQ(notices, 7);
}

TEST_F(PresetSlotsTest, LoadingASlotNeverStoredDoesNothing) {
    Fill(4);
    slots.Store(2);
    Fill(9);
    pattern.SetStepCount(12);
    const Lanes current = Snapshot();
    // Taken after the store, so only notices from the empty loads would change it.
    const int before = notices;

    for (int slot : {0, 1, 3, 4, 5}) slots.Load(slot);

    EXPECT_EQ(Snapshot(), current);
    EXPECT_EQ(pattern.step_count(), 12);
    ExpectIndicator(2, {2});
    EXPECT_EQ(notices, before);
}

TEST_F(PresetSlotsTest, StoreAndLoadLeaveThePlayPositionAlone) {
    pattern.set_stepno(13);
    Fill(6);
    slots.Store(3);
    // Differs from the 13 at the time of storing, so a position kept in the slot would come back
    // and fail the check.
    pattern.set_stepno(21);
    slots.Load(3);
    EXPECT_EQ(pattern.stepno(), 21);
}

}  // namespace
}  // namespace gridlume
