// SPDX-License-Identifier: GPL-3.0-or-later
// "play", "stop", the speed, the Timer3 tick, the indicators and the marker lines.
#include "sequencer/step_transport.h"

#include <string>
#include <vector>

#include "sequencer_fixture.h"

namespace gridlume::testing {
namespace {

using StepTransportTest = SequencerTest;

// Start-up state before anything calls Play: the step timer already holds the 200 ms interval but
// is disabled, so the speed is set independently of running. No box is lit and no marker is shown,
// not even for step 0, the current position.
TEST_F(StepTransportTest, StoppedAtStartUpWithEverythingDark) {
    EXPECT_FALSE(transport().lamp_on());
    EXPECT_FALSE(timers().step_timer.enabled());
    EXPECT_EQ(timers().step_timer.interval(), 200) << "start-up's speed setting counts as a change";
    EXPECT_EQ(transport().speed(), 200);
    EXPECT_EQ(pattern().stepno(), 0);
    EXPECT_TRUE(LitSteps().empty());
    for (int step = 0; step < kSteps; ++step) EXPECT_FALSE(display().marker_visible(step));
}

// Play only arms the timer and lights the lamp. Sound, box and position wait for the first tick,
// so the checks sit on both sides of each boundary: nothing at 199 ms, step 0 played at 200 ms,
// then the next move at 400 ms rather than 399.
TEST_F(StepTransportTest, StepsLast200MsFromTheFirstPlay) {
    SetNote(0, 4);
    std::vector<bool> lamp;
    transport().lamp_changed.Connect([&](bool on) { lamp.push_back(on); });
    transport().Play();
    EXPECT_EQ(lamp, std::vector<bool>{true});
    EXPECT_TRUE(transport().lamp_on());
    EXPECT_TRUE(timers().step_timer.enabled());
    harness_.Advance(199);
    EXPECT_EQ(pattern().stepno(), 0);
    EXPECT_EQ(voice().tone, 0);
    EXPECT_TRUE(LitSteps().empty());
    harness_.Advance(1);
    EXPECT_EQ(voice().tone, 4) << "the first tick, 200 ms after play, plays step 0";
    // The position names the step the next tick will play, not the one sounding. After the tick
    // that plays step 0 it reads 1, and the lit box agrees with it.
    EXPECT_EQ(pattern().stepno(), 1);
    EXPECT_EQ(LitSteps(), std::vector<int>{1}) << "and lights step 1";
    harness_.Advance(199);
    EXPECT_EQ(pattern().stepno(), 1);
    harness_.Advance(1);
    EXPECT_EQ(pattern().stepno(), 2);
    EXPECT_EQ(LitSteps(), std::vector<int>{2});
}

TEST_F(StepTransportTest, SpeedChangeRetimesTheStepTimerWithinItsRange) {
    std::vector<int> notices;
    transport().speed_changed.Connect([&](int ms) { notices.push_back(ms); });
    // Each pair is the speed asked for and the speed kept. Values are clamped to 1..1600 ms: 0 and
    // -3 both become 1, and 1601 becomes 1600. The lower bound keeps the timer from ever getting a
    // zero or negative interval here.
    const std::vector<std::pair<int, int>> cases = {{50, 50},     {0, 1},       {-3, 1},
                                                    {1600, 1600}, {1601, 1600}, {1, 1}};
    for (const auto& [set, expected] : cases) {
        transport().SetSpeed(set);
        EXPECT_EQ(transport().speed(), expected) << set;
        EXPECT_EQ(timers().step_timer.interval(), expected) << set;
    }
    // One notice per call, carrying the clamped value. The repeated 1 and 1600 show that a notice
    // goes out even when the speed ends up where it already was, so listeners cannot take a notice
    // to mean a different value.
    EXPECT_EQ(notices, (std::vector<int>{50, 1, 1, 1600, 1600, 1}));

    transport().SetSpeed(50);
    transport().Play();
    // Seven intervals of 50 ms end exactly on the seventh tick, so the speed change below falls at
    // the start of an interval. The next tick is then due a full 30 ms later.
    harness_.Advance(50 * 7);
    EXPECT_EQ(pattern().stepno(), 7);
    transport().SetSpeed(30);  // while running
    harness_.Advance(29);
    EXPECT_EQ(pattern().stepno(), 7);
    harness_.Advance(1);
    EXPECT_EQ(pattern().stepno(), 8);
}

// With a single step the position wraps from 0 to 0. The tick darkens the played box before
// lighting the next one, and as both are box 0, it ends red. The opposite order would leave it
// dark.
TEST_F(StepTransportTest, StepCountOnePlaysStepZeroEveryTickAndKeepsItRed) {
    SetNote(0, 6);
    // The decay must bring the note down to 0 within one interval, because the level is checked to
    // be 0 again at each following tick.
    pattern().SetValue(StepLane::Decay, 0, 25);
    pattern().SetStepCount(1);
    transport().Play();
    // Stops 1 ms short of the first tick. Each pass of the loop then advances 1 + 1 + 198 = 200
    // ms, so every pass begins 1 ms before a tick.
    harness_.Advance(199);
    EXPECT_TRUE(LitSteps().empty());
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        harness_.Advance(1);  // the tick
        EXPECT_EQ(pattern().stepno(), 0);
        EXPECT_EQ(LitSteps(), std::vector<int>{0}) << "plays step 0 and lights step 0 again";
        EXPECT_TRUE(display().marker_visible(0));
        EXPECT_TRUE(timers().attack_timer.running()) << "every tick triggers step 0";
        EXPECT_EQ(voice().level, 0);
        harness_.Advance(1);
        EXPECT_EQ(voice().level, 25);
        harness_.Advance(198);  // just before the next tick
        EXPECT_EQ(LitSteps(), std::vector<int>{0}) << "red between ticks";
        EXPECT_EQ(voice().level, 0) << "the note has decayed";
    }
}

// Stop switches off the step timer and the lamp and nothing else. Position, lit box and markers
// stay, and the envelope keeps running because it does not depend on the step timer.
TEST_F(StepTransportTest, StopLeavesPositionDisplayAndNoteAsTheyAre) {
    SetNote(0, 5);
    SetNote(1, 6);
    // A decay of 1 lowers the level by one each millisecond, slow enough for the note to be still
    // sounding at the stop and for the fall of 5 in 5 ms to be checked exactly.
    pattern().SetValue(StepLane::Decay, 1, 1);
    transport().Play();
    harness_.Advance(400);  // steps 0 and 1 played
    harness_.Advance(10);   // the note of step 1 is past its attack
    ASSERT_EQ(pattern().stepno(), 2);
    const int level = voice().level;
    ASSERT_GT(level, 0);
    std::vector<bool> lamp;
    transport().lamp_changed.Connect([&](bool on) { lamp.push_back(on); });
    transport().Stop();
    EXPECT_EQ(lamp, std::vector<bool>{false});
    EXPECT_FALSE(transport().lamp_on());
    EXPECT_FALSE(timers().step_timer.enabled());
    EXPECT_EQ(pattern().stepno(), 2);
    EXPECT_EQ(LitSteps(), std::vector<int>{2});
    EXPECT_TRUE(display().marker_visible(0));
    EXPECT_TRUE(display().marker_visible(1));
    harness_.Advance(5);
    EXPECT_EQ(voice().level, level - 5) << "the envelope runs on";
    harness_.Advance(1000);
    EXPECT_EQ(pattern().stepno(), 2) << "no more ticks";
    EXPECT_EQ(voice().tone, 6);
}

// With three steps at 200 ms, steps 0 and 1 play by 400 ms, step 2 and step 0 by 800 ms, and step
// 1 again at 1000 ms, by then a rest. That last tick must leave the voice exactly as step 0 set
// it.
TEST_F(StepTransportTest, ARestStepHidesItsMarkersTriggersNothingAndStillAdvances) {
    SetNote(0, 4);
    pattern().SetValue(StepLane::Decay, 0, 0);  // the note of step 0 holds
    SetNote(1, 6);
    pattern().SetValue(StepLane::Decay, 1, 0);
    pattern().SetStepCount(3);
    transport().Play();
    harness_.Advance(400);
    ASSERT_TRUE(display().marker_visible(1));

    // Step 1 becomes a rest with parameters that would show if they were copied.
    SetRest(1);
    pattern().SetValue(StepLane::Osc1, 1, 3);
    pattern().SetValue(StepLane::AM1, 1, 0);
    pattern().SetValue(StepLane::Attack, 1, 1);
    pattern().SetValue(StepLane::Decay, 1, 25);
    // A marker is brought up to date when its step is played. Step 1 is now a rest, yet its marker
    // stays until the tick at 1000 ms hides it.
    EXPECT_TRUE(display().marker_visible(1)) << "markers do not follow edits";

    harness_.Advance(400);  // step 2 (a rest) and step 0 again
    EXPECT_FALSE(display().marker_visible(2));
    EXPECT_EQ(voice().tone, 4);
    // Gives step 0's attack time to finish. With the level held at 100 and the attack timer off, a
    // trigger from the rest step would show up as a running attack timer.
    harness_.Advance(50);
    const VoiceState before = voice();
    ASSERT_EQ(before.level, 100);
    ASSERT_FALSE(timers().attack_timer.enabled());

    harness_.Advance(150);  // the tick of step 1
    EXPECT_FALSE(display().marker_visible(1));
    EXPECT_EQ(voice().tone, 4);
    EXPECT_EQ(voice().shape1, before.shape1);
    EXPECT_EQ(voice().am1_rate, before.am1_rate);
    EXPECT_EQ(voice().attack_step, before.attack_step);
    EXPECT_EQ(voice().decay_step, before.decay_step);
    EXPECT_FALSE(timers().attack_timer.enabled()) << "no attack restarted";
    EXPECT_EQ(voice().level, 100) << "the previous note sounds on";
    EXPECT_EQ(pattern().stepno(), 2);
    EXPECT_EQ(LitSteps(), std::vector<int>{2});
}

TEST_F(StepTransportTest, EditingToneWhileStoppedChangesNoMarker) {
    SetNote(0, 4);
    transport().Play();
    harness_.Advance(200);
    transport().Stop();
    ASSERT_TRUE(display().marker_visible(0));
    int notices = 0;
    // Connected after the stop, so the marker shown when step 0 played is not counted and any
    // notice would have to come from the edits below.
    transport().display().marker_changed.Connect([&](int, bool) { ++notices; });
    SetRest(0);
    SetNote(3, 2);
    harness_.Advance(1000);
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(display().marker_visible(0));
    EXPECT_FALSE(display().marker_visible(3));
}

// The step count is applied when the position moves on, not when the count is set. Position 20 is
// already outside 0..7, but step 20 is still played once, and only the following move wraps to 0.
// Code indexing by position must therefore not assume it is below the step count.
TEST_F(StepTransportTest, StepCountLoweredBelowThePositionPlaysThatStepThenWraps) {
    SetNote(20, 3);
    transport().Play();
    harness_.Advance(200 * 20);
    ASSERT_EQ(pattern().stepno(), 20);
    pattern().SetStepCount(8);
    EXPECT_EQ(pattern().stepno(), 20) << "the count does not move the position";
    harness_.Advance(200);
    EXPECT_EQ(voice().tone, 3) << "the next tick still plays step 20";
    EXPECT_TRUE(display().marker_visible(20));
    EXPECT_EQ(pattern().stepno(), 0);
    EXPECT_EQ(LitSteps(), std::vector<int>{0});
    harness_.Advance(200 * 8);
    EXPECT_EQ(pattern().stepno(), 0) << "then loops over steps 0..7";
}

// A box turns black only when its own step is played, and Play moves the position without touching
// the boxes. Box 5, lit before the restart, therefore stays red beside the moving one until the
// position comes round to step 5 again.
TEST_F(StepTransportTest, PlayWhileRunningRestartsAtZeroAndTheOldBoxStaysRed) {
    transport().Play();
    harness_.Advance(200 * 5);
    ASSERT_EQ(LitSteps(), std::vector<int>{5});
    transport().Play();
    EXPECT_EQ(pattern().stepno(), 0);
    EXPECT_TRUE(transport().lamp_on());
    harness_.Advance(200);
    EXPECT_EQ(LitSteps(), (std::vector<int>{1, 5}));
    harness_.Advance(200 * 3);
    EXPECT_EQ(LitSteps(), (std::vector<int>{4, 5}));
    // Box 5 is already red, so lighting it changes nothing visible and the two red boxes become
    // one.
    harness_.Advance(200);  // plays step 4, lights 5
    EXPECT_EQ(LitSteps(), std::vector<int>{5});
    harness_.Advance(200);  // plays step 5: its box turns black at last
    EXPECT_EQ(LitSteps(), std::vector<int>{6});
}

TEST_F(StepTransportTest, StopThenPlayAlsoLeavesTheOldBoxRed) {
    transport().Play();
    harness_.Advance(200 * 9);
    transport().Stop();
    // 333 ms is not a multiple of 200, so a timer that kept its old beat through the stop would
    // tick 67 ms after the second Play and fail the check at 199 ms.
    harness_.Advance(333);
    transport().Play();
    EXPECT_EQ(pattern().stepno(), 0);
    harness_.Advance(199);
    EXPECT_EQ(LitSteps(), std::vector<int>{9}) << "the first tick comes one interval after play";
    harness_.Advance(1);
    EXPECT_EQ(LitSteps(), (std::vector<int>{1, 9}));
}

// Fixes the order of notices within a tick. Box 0 is reported black although it was never red, so
// the notice does not depend on a change, and Play itself sends none.
TEST_F(StepTransportTest, TickDarkensTheStepMarksItThenLightsTheNext) {
    SetNote(0, 4);
    std::vector<std::string> notices;
    auto& d = transport().display();
    d.indicator_changed.Connect([&](int step, bool lit) {
        notices.push_back("box " + std::to_string(step) + (lit ? " red" : " black"));
    });
    d.marker_changed.Connect([&](int step, bool shown) {
        notices.push_back("line " + std::to_string(step) + (shown ? " shown" : " hidden"));
    });
    transport().Play();
    harness_.Advance(200);
    const std::vector<std::string> expected = {"box 0 black", "line 0 shown", "box 1 red"};
    EXPECT_EQ(notices, expected);
}

TEST_F(StepTransportTest, EveryTickEndsWithOneDirectGeneratorPass) {
    transport().Play();
    harness_.Advance(199);
    // Counts are taken 1 ms before the tick, so the differences cover only the next milliseconds:
    // two writes to each buffer at 200 ms, then a single one at 201 ms from Timer1 alone.
    const int before = harness_.device().write_count(0);
    const int before1 = harness_.device().write_count(1);
    harness_.Advance(1);  // Timer1's pass and the tick's own pass
    EXPECT_EQ(harness_.device().write_count(0) - before, 2);
    EXPECT_EQ(harness_.device().write_count(1) - before1, 2);
    harness_.Advance(1);
    EXPECT_EQ(harness_.device().write_count(0) - before, 3);
}

TEST_F(StepTransportTest, TheNewNotesWaveIsInTheBufferWhenTheTickEnds) {
    // Two held sines: harmonic 1, then harmonic 2 at the same level.
    SetNote(0, 1);
    SetNote(1, 2);
    // A decay of 0 holds the first note at level 100, so the level is the same before and after
    // the tick and only the harmonic changes the byte.
    pattern().SetValue(StepLane::Decay, 0, 0);
    pattern().SetValue(StepLane::Decay, 1, 0);
    transport().Play();
    harness_.Advance(399);
    ASSERT_EQ(voice().level, 100);
    // Byte 45 is sin(45 degrees) of harmonic 1, sin(90 degrees) of harmonic 2.
    EXPECT_NEAR(harness_.device().last_written(0)[45], 199, 1);
    harness_.Advance(1);  // Timer1 passes first, still harmonic 1; then the tick plays step 1
    // Around a centre of 128 at level 100, harmonic 1 gives 128 + 100 × 0.707 = 199 and harmonic 2
    // gives 128 + 100 = 228. Without the tick's own pass the buffer would still hold 199 until
    // Timer1's next one.
    EXPECT_NEAR(harness_.device().last_written(0)[45], 228, 1);
}

}  // namespace
}  // namespace gridlume::testing

namespace gridlume::testing {
namespace {

using FollowedTransportTest = SequencerTest;

// Follow starts from a given step with the lamp on but leaves the step timer disabled, so time
// alone plays nothing. Each step comes from an outside call to Tick, which plays the current step
// and advances just as a timer tick does.
TEST_F(FollowedTransportTest, FollowLightsTheLampAndLeavesTheStepTimerOff) {
    SetNote(5, 9);
    std::vector<bool> lamp;
    transport().lamp_changed.Connect([&](bool on) { lamp.push_back(on); });
    transport().Follow(5);
    EXPECT_EQ(lamp, std::vector<bool>{true});
    EXPECT_TRUE(transport().lamp_on());
    EXPECT_FALSE(timers().step_timer.enabled());
    harness_.Advance(1000);
    EXPECT_EQ(pattern().stepno(), 5) << "only the one who follows moves it";
    EXPECT_EQ(voice().tone, 0);
    transport().Tick();
    EXPECT_EQ(voice().tone, 9);
    EXPECT_EQ(pattern().stepno(), 6);
    transport().Stop();
    EXPECT_FALSE(transport().lamp_on());
    EXPECT_FALSE(timers().step_timer.enabled());
}

TEST_F(FollowedTransportTest, LocateWrapsIntoTheStepCount) {
    pattern().SetStepCount(12);
    // The result is always in 0..11, also for negative steps: 58 = 4 × 12 + 10 gives 10, and -13 +
    // 24 gives 11. C++'s % alone would give -1 for -13, which is no valid position.
    const std::vector<std::pair<std::int64_t, int>> cases = {
        {0, 0}, {11, 11}, {12, 0}, {58, 10}, {-1, 11}, {-12, 0}, {-13, 11}, {1'000'000'007, 11}};
    for (const auto& [step, expected] : cases) {
        transport().Locate(step);
        EXPECT_EQ(pattern().stepno(), expected) << step;
    }
}

// Play takes over from Follow completely: it enables the step timer again and drops the followed
// position, so the first tick plays step 0 and not step 7.
TEST_F(FollowedTransportTest, PlayAfterFollowRunsOnTheStepTimerAgain) {
    SetNote(0, 3);
    transport().Follow(7);
    transport().Play();
    EXPECT_TRUE(timers().step_timer.enabled());
    EXPECT_EQ(pattern().stepno(), 0);
    harness_.Advance(200);
    EXPECT_EQ(voice().tone, 3);
    EXPECT_EQ(pattern().stepno(), 1);
}

}  // namespace
}  // namespace gridlume::testing
