// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo over the whole synth in virtual time: every kind of edit the windows make, undone
// and redone, and a long random run checked against the states it passed through.
#include "editing/edit_history.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "pattern_snapshot.h"
#include "synth_harness.h"

namespace gridlume {
namespace {

using testing::SynthHarness;

// Everything an undo must put back: the pattern and its step count, the speed, the six slots,
// every keyboard setting and the board's trace, segment by segment.
struct DocumentState {
    testing::LaneValues lanes;
    std::int16_t step_count;
    int speed;
    PresetSlotSet slots;
    std::array<std::int16_t, kKeySettingCount> keys;
    Trace trace;

    // A new field joins this comparison by itself, but Capture has to fill it, or its changes go
    // unnoticed.
    bool operator==(const DocumentState&) const = default;
};

// Reads the state through the synth's own accessors. The initialisers follow the field order of
// DocumentState, so a field moved there must be moved here as well.
DocumentState Capture(Synth& synth) {
    DocumentState state{testing::Snapshot(synth.pattern()),
                        synth.pattern().step_count(),
                        synth.transport().speed(),
                        synth.presets().Contents(),
                        {},
                        synth.board().trace()};
    // Casting the index relies on the KeySetting values running from 0 to kKeySettingCount - 1
    // without gaps.
    for (int i = 0; i < kKeySettingCount; ++i) {
        state.keys[i] = synth.keyboard_settings().Value(static_cast<KeySetting>(i));
    }
    return state;
}

// A stroke with the pen of `swatch` across steps `first` to `last` at height `y`, one move on
// each step.
void Stroke(Synth& synth, int swatch, int first, int last, double y) {
    // The swatch is clicked before the press, so the whole stroke is in one colour. It makes last
    // - first + 1 moves, all between one press and one release, which the history counts as a
    // single step.
    DrawingBoard& board = synth.board();
    board.ClickSwatch(swatch);
    board.Press(kLeftButton, kUnitsPerStep * first, y);
    // The 10 extra units keep the first move off the press point and are far too few to reach the
    // next step: with 240 units per step, step 5 gets x 1210, which still rounds to 5.
    for (int step = first; step <= last; ++step) board.Move(kUnitsPerStep * step + 10, y);
    board.Release(kLeftButton);
}

constexpr int kToneSwatch = 0;
constexpr int kNinthSwatch = 8;  // draws, writes nothing

struct EditCase {
    // Also becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    // May be null when the start-up state is enough; the test checks for that before calling it.
    std::function<void(Synth&)> before;  // what stands before the edit, not itself undone
    // Must change the captured state and amount to exactly one undo step, since the test asserts
    // both.
    std::function<void(Synth&)> edit;
};

// Without this, GoogleTest would print the raw bytes of the struct, function objects included.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class EachEdit : public ::testing::TestWithParam<EditCase> {
  protected:
    // A failed assertion in SetUp makes GoogleTest skip the test body, so no case runs on a synth
    // that did not start.
    void SetUp() override { ASSERT_TRUE(harness_.StartUp()); }
    Synth& synth() { return harness_.synth(); }
    SynthHarness harness_;
};

// Captures the state on both sides of the edit, then walks undo, redo and undo again, comparing
// the whole state at each stop.
TEST_P(EachEdit, IsOneStepThatUndoesAndRedoesExactly) {
    if (GetParam().before) GetParam().before(synth());
    // Closes any run the preparation left open, so the edit cannot merge into its last step.
    synth().history().Seal();
    // The preparation may leave steps of its own, so the counts below are relative to this one.
    const std::size_t steps = synth().history().undo_steps();
    const DocumentState before = Capture(synth());

    GetParam().edit(synth());
    const DocumentState after = Capture(synth());
    // Stops here if nothing changed: such an edit leaves no step, and the undo below would take
    // back part of the preparation instead.
    ASSERT_NE(after, before) << "the edit changed nothing";
    EXPECT_EQ(synth().history().undo_steps(), steps + 1);

    ASSERT_TRUE(synth().history().Undo());
    EXPECT_EQ(Capture(synth()), before);
    ASSERT_TRUE(synth().history().Redo());
    EXPECT_EQ(Capture(synth()), after);
    EXPECT_FALSE(synth().history().can_redo());
    // The second undo shows that a redone step can be taken back just like a fresh one.
    ASSERT_TRUE(synth().history().Undo());
    EXPECT_EQ(Capture(synth()), before);
    EXPECT_EQ(synth().history().undo_steps(), steps);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EachEdit,
    ::testing::Values(
        EditCase{"AToneStroke", nullptr, [](Synth& s) { Stroke(s, kToneSwatch, 2, 20, 1500); }},
        EditCase{"AStrokeOverAnEarlierOne", [](Synth& s) { Stroke(s, kToneSwatch, 0, 31, 3000); },
                 [](Synth& s) { Stroke(s, 7, 4, 9, 400); }},
        EditCase{"AStrokeThatOnlyDraws", nullptr,
                 [](Synth& s) { Stroke(s, kNinthSwatch, 0, 10, 2000); }},
        EditCase{"ASliderDragThroughManyValues", nullptr,
                 [](Synth& s) {
                     // The bracket makes one step of the 21 values from 100 down to 40, and undo
                     // returns to the value before the first of them.
                     s.history().BeginStep();
                     for (int v = 100; v >= 40; v -= 3) s.pattern().SetValue(StepLane::AM1, 5, v);
                     s.history().EndStep();
                 }},
        EditCase{"ARunOfKeysOnOneSlider", nullptr,
                 [](Synth& s) {
                     // There is no bracket here: nine changes in a row to the same lane and step
                     // join into one step by themselves.
                     for (int v = 23; v >= 15; --v) s.pattern().SetValue(StepLane::Tone, 7, v);
                 }},
        EditCase{"Reset", [](Synth& s) { Stroke(s, kToneSwatch, 0, 31, 1000); },
                 [](Synth& s) { s.Reset(); }},
        EditCase{"APresetStore", [](Synth& s) { Stroke(s, kToneSwatch, 0, 31, 1000); },
                 [](Synth& s) { s.StorePreset(2); }},
        EditCase{"APresetStoreOverAStoredSlot",
                 [](Synth& s) {
                     // Gives slot 4 earlier contents, so the undo has to bring those back and not
                     // just empty the slot.
                     s.StorePreset(4);
                     Stroke(s, kToneSwatch, 0, 31, 1000);
                 },
                 [](Synth& s) { s.StorePreset(4); }},
        EditCase{"APresetLoad",
                 [](Synth& s) {
                     Stroke(s, kToneSwatch, 0, 31, 1000);
                     s.pattern().SetStepCount(12);
                     s.StorePreset(1);
                     // Moves the synth away from what slot 1 now holds. Loading a slot equal to
                     // the current state would change nothing and fail the check for a real edit.
                     s.Reset();
                 },
                 [](Synth& s) { s.LoadPreset(1); }},
        EditCase{"AStepCount", nullptr, [](Synth& s) { s.pattern().SetStepCount(8); }},
        EditCase{"ASpeed", nullptr, [](Synth& s) { s.transport().SetSpeed(555); }},
        EditCase{"AKeyboardSetting", nullptr,
                 [](Synth& s) { s.keyboard_settings().SetValue(KeySetting::AM1, 40); }},
        EditCase{"NewErasesATrace",
                 [](Synth& s) {
                     // Two strokes with different pens, so undoing New must restore a trace of
                     // several segments in more than one colour.
                     Stroke(s, kToneSwatch, 0, 31, 1000);
                     Stroke(s, 3, 0, 12, 2500);
                 },
                 [](Synth& s) { s.NewBoard(); }}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

class History : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness_.StartUp()); }
    Synth& synth() { return harness_.synth(); }
    EditHistory& history() { return synth().history(); }
    SynthHarness harness_;
};

TEST_F(History, StartsEmptyAfterStartUpAndRefusesWhatItDoesNotHave) {
    EXPECT_FALSE(history().can_undo());
    EXPECT_FALSE(history().can_redo());
    const DocumentState start = Capture(synth());
    // A refused call returns false and must leave the state untouched, which the comparison below
    // checks.
    EXPECT_FALSE(history().Undo());
    EXPECT_FALSE(history().Redo());
    EXPECT_EQ(Capture(synth()), start);
}

TEST_F(History, RunsOnDifferentSlidersOrSealedApartAreStepsOfTheirOwn) {
    synth().pattern().SetValue(StepLane::Tone, 3, 20);
    synth().pattern().SetValue(StepLane::Tone, 3, 19);
    synth().pattern().SetValue(StepLane::Tone, 4, 18);  // another slider
    history().Seal();                                   // the focus moved
    synth().pattern().SetValue(StepLane::Tone, 4, 17);
    // The steps are Tone 3 to 20 and 19 joined, Tone 4 to 18, and Tone 4 to 17. The undos take
    // them back in reverse order.
    EXPECT_EQ(history().undo_steps(), 3u);
    ASSERT_TRUE(history().Undo());
    EXPECT_EQ(synth().pattern().Value(StepLane::Tone, 4), 18);
    ASSERT_TRUE(history().Undo());
    EXPECT_EQ(synth().pattern().Value(StepLane::Tone, 4), kRestTone);
    EXPECT_EQ(synth().pattern().Value(StepLane::Tone, 3), 19);
    // The joined run is undone in one go, straight from 19 to the rest value without stopping at
    // 20.
    ASSERT_TRUE(history().Undo());
    EXPECT_EQ(synth().pattern().Value(StepLane::Tone, 3), kRestTone);
}

TEST_F(History, WhatChangesNothingLeavesNoStep) {
    synth().pattern().SetValue(StepLane::Tone, 3, 20);
    synth().pattern().SetValue(StepLane::Tone, 3, kRestTone);  // the run came back to its start
    // Writes the value the step already has, as the speed line below does, so neither leaves
    // anything to undo.
    synth().pattern().SetValue(StepLane::VOL, 0, InfoOf(StepLane::VOL).startup);
    synth().transport().SetSpeed(synth().transport().speed());
    synth().NewBoard();  // on an empty board
    DrawingBoard& board = synth().board();
    board.Press(kLeftButton, 100, 100);  // a press and a release without a move draw nothing
    board.Release(kLeftButton);
    EXPECT_FALSE(history().can_undo());
}

TEST_F(History, ANewEditAfterAnUndoLeavesTheUndoneStepsBehind) {
    Stroke(synth(), kToneSwatch, 0, 31, 1000);
    ASSERT_TRUE(history().Undo());
    ASSERT_TRUE(history().can_redo());
    // Any edit that changes something would do here, even one of another kind than the stroke that
    // was undone.
    synth().transport().SetSpeed(321);
    EXPECT_FALSE(history().can_redo());
    EXPECT_FALSE(history().Redo());
    EXPECT_EQ(synth().transport().speed(), 321);
}

TEST_F(History, UndoWaitsUntilTheStrokeInHandIsFinished) {
    DrawingBoard& board = synth().board();
    // Leaves an older step on the history. If Undo did not refuse during the stroke, it would have
    // this one to take back and the speed would change.
    synth().transport().SetSpeed(300);
    board.Press(kLeftButton, 0, 1000);
    board.Move(480, 1000);
    EXPECT_FALSE(history().Undo());
    EXPECT_EQ(synth().transport().speed(), 300);
    board.Release(kLeftButton);
    // The finished stroke is now the newest step, so it goes first and the speed stays at 300.
    ASSERT_TRUE(history().Undo());
    EXPECT_TRUE(board.trace().empty());
    EXPECT_EQ(synth().transport().speed(), 300);
}

TEST_F(History, AStrokeLeftWithoutItsReleaseEndsAtTheNextPress) {
    DrawingBoard& board = synth().board();
    board.Press(kLeftButton, 0, 1000);
    board.Move(480, 1000);
    board.Press(kLeftButton, 0, 3000);  // the release went to another window
    board.Move(960, 3000);
    board.Release(kLeftButton);
    EXPECT_EQ(history().undo_steps(), 2u);
    ASSERT_TRUE(history().Undo());
    // Each stroke made one move and so one segment. Undoing the second leaves the first one's
    // segment in place.
    EXPECT_EQ(board.trace().size(), 1u);
}

// The sequencer plays on through an undo and hears only the values it puts back.
TEST_F(History, PlayingHearsAnUndoOnlyAsTheValuesItRestores) {
    for (int step = 0; step < kSteps; ++step) {
        // The harmonic is 24 minus the Tone value, so 14 sounds harmonic 10.
        synth().pattern().SetValue(StepLane::Tone, step, 24 - 10);  // harmonic 10
        synth().pattern().SetValue(StepLane::Decay, step, 0);       // each note holds
    }
    history().Clear();
    synth().transport().SetSpeed(50);
    synth().transport().Play();
    harness_.Advance(400);
    Stroke(synth(), kToneSwatch, 0, 31, 1400);  // Tone 7 everywhere: harmonic 17
    // At speed 50 a step lasts 50 ms, so 200 ms lets several steps start with the new Tone before
    // the sound is measured.
    harness_.Advance(200);
    EXPECT_EQ(testing::StrongestHarmonic(harness_.Render(600), 11025, 30.625, 24), 17 * 30.625);

    // No virtual time passes between this reading and the checks below, so a changed position
    // could only come from the undo.
    const std::int16_t stepno = synth().pattern().stepno();
    ASSERT_TRUE(history().Undo());
    EXPECT_TRUE(synth().transport().lamp_on());
    EXPECT_EQ(synth().pattern().stepno(), stepno);
    EXPECT_TRUE(synth().timers().step_timer.running());
    harness_.Advance(200);
    EXPECT_EQ(testing::StrongestHarmonic(harness_.Render(600), 11025, 30.625, 24), 10 * 30.625);
}

// A long run of random edits, undos and redos: after each, the synth holds exactly the state the
// history says it stands at.
TEST_F(History, ARandomRunComesBackToEveryStateItPassedThrough) {
    // The fixed seed repeats the same run on a given build, so a failing turn can be found again.
    // Another standard library or compiler may draw a different run, as the distribution and the
    // order of evaluating arguments are not fixed by the language.
    std::mt19937 random(20261224);
    const auto pick = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    // The results of these edits are not predicted. The state captured afterwards is the
    // reference, so values may go past a lane's range, such as 100 for Tone, and an edit may turn
    // out to change nothing.
    const std::vector<std::function<void()>> edits = {
        [&] { Stroke(synth(), pick(0, 8), pick(0, 15), pick(16, 31), pick(0, kBoardHeight - 1)); },
        [&] { synth().pattern().SetValue(kAllLanes[pick(0, 8)], pick(0, 31), pick(0, 100)); },
        [&] {
            // Up to six changes to one slider count as one step, or as none if the last value
            // equals the first state.
            history().AsOneStep([&] {
                const StepLane lane = kAllLanes[pick(0, 8)];
                const int step = pick(0, 31);
                for (int moves = pick(1, 6); moves > 0; --moves) {
                    synth().pattern().SetValue(lane, step, pick(0, 100));
                }
            });
        },
        [&] { synth().Reset(); },
        [&] { synth().StorePreset(pick(0, 5)); },
        [&] { synth().LoadPreset(pick(0, 5)); },
        [&] { synth().pattern().SetStepCount(pick(1, 32)); },
        [&] { synth().transport().SetSpeed(pick(1, 1600)); },
        [&] {
            synth().keyboard_settings().SetValue(static_cast<KeySetting>(pick(0, 9)),
                                                 pick(0, 2000));
        },
        [&] { synth().NewBoard(); },
    };
    // The states the history can reach, oldest first, with `at` marking where the synth stands.
    // Entries before it can be undone to and entries after it redone to.
    std::vector<DocumentState> states = {Capture(synth())};
    std::size_t at = 0;
    for (int turn = 0; turn < 3000; ++turn) {
        SCOPED_TRACE(turn);
        // Rolls 0 to 5 edit, 6 and 7 undo, 8 and 9 redo, so edits outnumber undos and the history
        // grows over the run.
        const int roll = pick(0, 9);
        if (roll < 6) {
            // Without the seal, two turns that happen to hit the same slider would join into one
            // step while two states were recorded.
            history().Seal();
            edits[pick(0, static_cast<int>(edits.size()) - 1)]();
            DocumentState now = Capture(synth());
            // An edit without effect adds no state and leaves the list as it is, so the checks
            // below also require that it keeps the steps waiting to be redone.
            if (now != states[at]) {
                // Drops the undone states, as the history drops its undone steps. With five states
                // and `at` 2, three remain, the new one makes four, and `at` becomes 3 with
                // nothing to redo.
                states.resize(at + 1);
                states.push_back(std::move(now));
                ++at;
            }
            ASSERT_EQ(history().undo_steps(), at);
            ASSERT_EQ(history().redo_steps(), states.size() - 1 - at);
        } else if (roll < 8) {
            // At the oldest state Undo must return false, and the capture below must still equal
            // that state.
            ASSERT_EQ(history().Undo(), at > 0);
            if (at > 0) --at;
            ASSERT_EQ(Capture(synth()), states[at]);
        } else {
            // A redo is possible only while a state lies after `at`; at the newest one it must
            // return false and change nothing.
            ASSERT_EQ(history().Redo(), at + 1 < states.size());
            if (at + 1 < states.size()) ++at;
            ASSERT_EQ(Capture(synth()), states[at]);
        }
    }
    while (history().Undo()) --at;
    // `at` is unsigned, so one undo too many would wrap it to a huge number and fail here, just as
    // one too few would leave it above 0.
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(Capture(synth()), states[0]);
}

}  // namespace
}  // namespace gridlume

namespace gridlume {
namespace {

// The unnamed namespace is reopened in the same source file, so Stroke and kToneSwatch from above
// can be used here.
class HistoryNotRecording : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness_.StartUp()); }
    Synth& synth() { return harness_.synth(); }
    EditHistory& history() { return synth().history(); }
    SynthHarness harness_;
};

TEST_F(HistoryNotRecording, RecordsNoEditAndForgetsWhatItHad) {
    // Puts one step on the history, so that turning recording off has something to forget.
    synth().transport().SetSpeed(321);
    ASSERT_TRUE(history().can_undo());
    history().SetRecording(false);
    EXPECT_FALSE(history().recording());
    EXPECT_FALSE(history().can_undo()) << "turned off, it forgets";
    synth().pattern().SetValue(StepLane::Tone, 3, 20);
    synth().keyboard_settings().SetValue(KeySetting::AM1, 40);
    synth().StorePreset(2);
    synth().Reset();
    // A whole stroke, with its press and release, must leave no step either.
    Stroke(synth(), kToneSwatch, 0, 31, 1000);
    EXPECT_FALSE(history().can_undo());
    EXPECT_FALSE(history().Undo());

    // On again, it starts from what the synth holds then.
    history().SetRecording(true);
    synth().transport().SetSpeed(99);
    ASSERT_TRUE(history().Undo());
    // Undo returns to 321, the speed held when recording was turned on again, and not to the speed
    // of start-up.
    EXPECT_EQ(synth().transport().speed(), 321);
    EXPECT_FALSE(history().can_undo());
}

}  // namespace
}  // namespace gridlume
