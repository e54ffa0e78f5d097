// SPDX-License-Identifier: GPL-3.0-or-later
// Strokes and presets reaching the sound: the whole synth on the offline device, driven
// through the board's handlers and played in virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "synth_harness.h"

namespace gridlume {
namespace {

using testing::StrongestHarmonic;
using testing::SynthHarness;
using testing::ZeroCrossingFrequency;

constexpr double kBaseHz = 30.625;
constexpr int kSwatchDecay = 7;

// Drags the left button across the whole board at height `y`, one move every 60 units so that
// every step receives a value.
void Stroke(DrawingBoard& board, double y) {
    board.Press(kLeftButton, 0, y);
    for (double x = 0; x <= kBoardWidth; x += 60) board.Move(x, y);
    board.Release(kLeftButton);
}

class DrawingScenario : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness.StartUp()); }

    Synth& synth() { return harness.synth(); }
    DrawingBoard& board() { return synth().board(); }

    SynthHarness harness;
};

TEST_F(DrawingScenario, StartUpColoursTheSwatchesAndTakesUpTheGreyPen) {
    EXPECT_EQ(board().pen_colour(), (Rgb{128, 128, 128}));
    EXPECT_EQ(board().PenLane(), StepLane::Tone);
    EXPECT_EQ(board().swatch_colour(0), (Rgb{128, 128, 128}));
    EXPECT_EQ(board().swatch_colour(7), (Rgb{255, 255, 255}));
    EXPECT_EQ(board().swatch_colour(8), (Rgb{255, 128, 0}));
    EXPECT_FALSE(board().pendown());
    EXPECT_EQ(board().mode(), DrawingBoard::Mode::StepUnderPen);
}

TEST_F(DrawingScenario, APressOnTheBoardLiftsARestingVoiceToTheDecayFloor) {
    harness.Advance(20);
    ASSERT_EQ(synth().voice().level, 0);
    board().Press(kRightButton, 3000, 3000);
    board().Release(kRightButton);
    harness.Advance(200);
    EXPECT_EQ(synth().voice().level, 10);  // the start-up Decay value of step 0
}

struct ToneCase {
    double y;
    int harmonic;
};

void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << "y" << c.y;
}

class DrawnToneScenario : public DrawingScenario, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(DrawnToneScenario, PlayingADrawnToneSoundsItsHarmonic) {
    const ToneCase& c = GetParam();
    Stroke(board(), c.y);  // Tone: the pen of start-up
    board().ClickSwatch(kSwatchDecay);
    Stroke(board(), 50);  // Decay 0: every note holds its peak
    ASSERT_EQ(synth().pattern().Value(StepLane::Tone, 9), 24 - c.harmonic);
    ASSERT_EQ(synth().pattern().Value(StepLane::Decay, 0), 0);

    synth().transport().Play();
    harness.Advance(260);  // the first step sounds 200 ms after "play"
    const std::vector<std::int16_t> audio = harness.Render(400);

    EXPECT_EQ(synth().voice().tone, c.harmonic);
    EXPECT_GT(testing::Rms(audio), 10.0);
    const double expected = c.harmonic * kBaseHz;
    EXPECT_DOUBLE_EQ(StrongestHarmonic(audio, kTableRate, kBaseHz, 24), expected);
    EXPECT_NEAR(ZeroCrossingFrequency(audio, kTableRate), expected, expected * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Board, DrawnToneScenario,
                         ::testing::Values(ToneCase{4700, 1}, ToneCase{4000, 4}, ToneCase{2300, 13},
                                           ToneCase{1010, 19}, ToneCase{100, 24}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             std::string name(1, 'Y');
                             name += std::to_string(static_cast<int>(info.param.y));
                             return name;
                         });

TEST_F(DrawingScenario, AStrokeThatChangesHeightChangesThePitchAtItsStep) {
    // Steps 0..15 at harmonic 6, steps 16..31 at harmonic 15.
    board().Press(kLeftButton, 0, 3600);
    for (double x = 0; x <= kBoardWidth; x += 60) {
        board().Move(x, x < 16 * kUnitsPerStep - 120 ? 3600 : 1800);
    }
    board().Release(kLeftButton);
    board().ClickSwatch(kSwatchDecay);
    Stroke(board(), 0);
    synth().transport().SetSpeed(50);

    synth().transport().Play();
    harness.Advance(50 * 3 + 10);  // steps 0..2 have sounded
    const std::vector<std::int16_t> early = harness.Render(300);
    harness.Advance(50 * 18 - 460 + 10);  // steps 16 and 17 have sounded
    ASSERT_GE(synth().pattern().stepno(), 18);
    const std::vector<std::int16_t> late = harness.Render(300);

    EXPECT_DOUBLE_EQ(StrongestHarmonic(early, kTableRate, kBaseHz, 24), 6 * kBaseHz);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(late, kTableRate, kBaseHz, 24), 15 * kBaseHz);
}

TEST_F(DrawingScenario, PresetsSwapPatternsWithoutTouchingTheSoundingNote) {
    Stroke(board(), 4000);  // harmonic 4
    board().ClickSwatch(kSwatchDecay);
    Stroke(board(), 0);
    synth().presets().Store(0);
    board().ClickSwatch(0);
    Stroke(board(), 1000);  // harmonic 19
    synth().presets().Store(1);

    int clears = 0;
    board().cleared.Connect([&] { ++clears; });
    synth().presets().Load(0);
    synth().transport().Play();
    harness.Advance(250);
    EXPECT_EQ(synth().voice().tone, 4);

    // Mid-note: loading and storing change neither the voice, the envelope, the play position
    // nor the trace.
    const VoiceState before = synth().voice();
    const std::int16_t stepno = synth().pattern().stepno();
    const bool attack = synth().timers().attack_timer.enabled();
    const bool decay = synth().timers().decay_timer.enabled();
    synth().presets().Load(1);
    synth().presets().Store(2);
    EXPECT_EQ(synth().voice().level, before.level);
    EXPECT_EQ(synth().voice().tone, before.tone);
    EXPECT_EQ(synth().voice().decay_step, before.decay_step);
    EXPECT_EQ(synth().voice().attack_step, before.attack_step);
    EXPECT_EQ(synth().pattern().stepno(), stepno);
    EXPECT_EQ(synth().timers().attack_timer.enabled(), attack);
    EXPECT_EQ(synth().timers().decay_timer.enabled(), decay);
    EXPECT_EQ(clears, 0);

    // The loaded pattern plays from the next step on.
    harness.Advance(200);
    const std::vector<std::int16_t> audio = harness.Render(300);
    EXPECT_EQ(synth().voice().tone, 19);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(audio, kTableRate, kBaseHz, 24), 19 * kBaseHz);
}

}  // namespace
}  // namespace gridlume
