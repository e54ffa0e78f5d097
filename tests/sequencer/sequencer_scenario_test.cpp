// SPDX-License-Identifier: GPL-3.0-or-later
// Scenarios of the whole core in virtual time: a pattern is set through the lane operations,
// played by the clock, and heard through the offline device.
#include <cmath>
#include <vector>

#include "sequencer_fixture.h"
#include "tests/support/audio_analysis.h"

namespace gridlume::testing {
namespace {

constexpr double kBaseHz = 30.625;

class SequencerScenarioTest : public SequencerTest {
  protected:
    // A held note: harmonic `harmonic`, Decay 0, every other lane at its default (sine on
    // oscillator 1, AM1 100 = am1_rate 0 so oscillator 2 is silent, VOL 10, Attack 25).
    void SetHeldNote(int step, int harmonic) {
        SetNote(step, harmonic);
        pattern().SetValue(StepLane::Decay, step, 0);
    }

    void ExpectPitch(const std::vector<std::int16_t>& audio, int harmonic) {
        const double expected = harmonic * kBaseHz;
        EXPECT_GT(Rms(audio), 100.0) << "the note is heard";
        EXPECT_DOUBLE_EQ(StrongestHarmonic(audio, kTableRate, kBaseHz, 24), expected);
        EXPECT_NEAR(ZeroCrossingFrequency(audio, kTableRate), expected, expected * 0.02);
    }
};

TEST_F(SequencerScenarioTest, APatternOfTwoNotesPlaysAtTheSetSpeedWithBothPitches) {
    SetHeldNote(0, 4);   // 122.5 Hz
    SetHeldNote(1, 10);  // 306.25 Hz
    SetRest(2);
    pattern().SetStepCount(3);
    transport().SetSpeed(300);
    transport().Play();

    // Nothing sounds until the first tick, one step length after play.
    const std::vector<std::int16_t> before = harness_.Render(299);
    EXPECT_LT(Rms(before), 0.5);
    EXPECT_EQ(voice().tone, 0);

    // 300 ms: step 0. The ceiling is 90 (VOL of step 1); att 25 overshoots to 100 and holds.
    harness_.Advance(1);
    EXPECT_EQ(voice().tone, 4);
    EXPECT_EQ(EnvelopeTrace(6), (std::vector<int>{25, 50, 75, 100, 100, 100}));
    harness_.Advance(4);
    ExpectPitch(harness_.Render(289), 4);
    EXPECT_EQ(voice().level, 100);
    EXPECT_EQ(voice().tone, 4) << "still step 0 just before 600 ms";

    // 600 ms: step 1, a second pitch at the held level.
    harness_.Advance(1);
    EXPECT_EQ(voice().tone, 10);
    EXPECT_EQ(voice().level, 100);
    harness_.Advance(9);
    ExpectPitch(harness_.Render(290), 10);

    // 900 ms: step 2 is a rest; the note of step 1 sounds on.
    harness_.Advance(10);
    EXPECT_FALSE(display().marker_visible(2));
    EXPECT_EQ(pattern().stepno(), 0);
    ExpectPitch(harness_.Render(290), 10);

    // 1200 ms: the pattern comes round to step 0 again.
    harness_.Advance(10);
    EXPECT_EQ(voice().tone, 4);
    ExpectPitch(harness_.Render(290), 4);
    EXPECT_EQ(harness_.time().now_ms(), 1499);
}

class SequencedPitchTest : public SequencerScenarioTest,
                           public ::testing::WithParamInterface<int> {};

TEST_P(SequencedPitchTest, AStepSoundsAtItsToneTimesTheBase) {
    const int harmonic = GetParam();
    SetHeldNote(0, harmonic);
    pattern().SetStepCount(1);
    transport().SetSpeed(1600);
    transport().Play();
    harness_.Advance(1610);
    EXPECT_EQ(voice().tone, harmonic);
    ExpectPitch(harness_.Render(500), harmonic);
}

INSTANTIATE_TEST_SUITE_P(SequencedHarmonics, SequencedPitchTest,
                         ::testing::Values(1, 2, 5, 12, 17, 24));

TEST_F(SequencerScenarioTest, TheCeilingComesFromTheNextStepsVol) {
    // Steps 0..2 are rests; step 3 (VOL 10) is followed by step 4 (VOL 100), then step 5 (VOL 10).
    SetNote(3, 6);
    SetNote(4, 9);
    pattern().SetValue(StepLane::VOL, 3, 10);
    pattern().SetValue(StepLane::VOL, 4, 100);
    pattern().SetValue(StepLane::VOL, 5, 10);
    pattern().SetValue(StepLane::Decay, 4, 0);
    transport().SetSpeed(100);
    transport().Play();
    harness_.Advance(400);  // the tick at 400 ms plays step 3
    EXPECT_EQ(voice().tone, 6) << "step 3 is triggered";
    const std::vector<std::int16_t> step3 = harness_.Render(99);
    EXPECT_EQ(voice().level, 0) << "its ceiling is 0, from step 4's VOL";
    EXPECT_LT(Rms(step3), 0.5) << "so it stays silent";

    harness_.Advance(1);  // 500 ms: step 4, whose ceiling comes from step 5
    EXPECT_EQ(voice().tone, 9);
    EXPECT_EQ(EnvelopeTrace(5), (std::vector<int>{25, 50, 75, 100, 100}));
    EXPECT_GT(Rms(harness_.Render(20)), 100.0);
}

TEST_F(SequencerScenarioTest, RetriggerDuringADecayFromTheSequencer) {
    // With 11 ms steps the second note arrives when the first has decayed to 40. Timer3 ticks
    // before Timer4 in the same millisecond, so the trigger stops the decay before it runs.
    SetNote(0, 8);
    SetNote(1, 8);
    pattern().SetStepCount(2);
    transport().SetSpeed(11);
    transport().Play();
    harness_.Advance(11);
    EXPECT_EQ(EnvelopeTrace(10), (std::vector<int>{25, 50, 75, 100, 90, 80, 70, 60, 50, 40}));
    harness_.Advance(1);  // 22 ms: step 1 retriggers at 40
    EXPECT_EQ(voice().level, 40);
    EXPECT_EQ(voice().amplitude1, 40);
    EXPECT_EQ(EnvelopeTrace(4), (std::vector<int>{65, 90, 80, 70}));
}

TEST_F(SequencerScenarioTest, ADefaultPatternPlaysNothing) {
    transport().Play();
    const std::vector<std::int16_t> audio = harness_.Render(200 * 33);
    EXPECT_LT(Rms(audio), 0.5);
    EXPECT_EQ(voice().tone, 0);
    EXPECT_EQ(voice().level, 0);
    for (int step = 0; step < kSteps; ++step) EXPECT_FALSE(display().marker_visible(step));
    EXPECT_EQ(LitSteps(), std::vector<int>{1}) << "33 ticks over 32 steps";
}

TEST_F(SequencerScenarioTest, ResetWhileRunningSilencesTheNextStepsButNotTheSoundingNote) {
    for (int step = 0; step < 4; ++step) SetHeldNote(step, 5);
    pattern().SetStepCount(4);
    transport().Play();
    harness_.Advance(450);  // steps 0 and 1 played
    synth().Reset();
    EXPECT_TRUE(transport().lamp_on());
    EXPECT_EQ(pattern().stepno(), 2);
    EXPECT_TRUE(display().marker_visible(0)) << "markers show what the clock last found";
    EXPECT_TRUE(display().marker_visible(1));
    harness_.Advance(160);  // 600 ms: step 2, now a rest
    EXPECT_FALSE(display().marker_visible(2));
    EXPECT_EQ(pattern().stepno(), 3);
    ExpectPitch(harness_.Render(150), 5);
}

}  // namespace
}  // namespace gridlume::testing
