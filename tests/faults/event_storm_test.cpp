// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "invariants.h"
#include "synth_harness.h"

namespace gridlume::testing {
namespace {

// Thousands of random user events, many of them out of any sane range, delivered through the
// same handlers the windows call, with virtual time passing in between.
class EventStorm : public ::testing::TestWithParam<unsigned> {
  protected:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    double Position(double lo, double hi) {
        // Whole pixels, as the board receives them, converted to layout units.
        return 15.0 * Pick(static_cast<int>(lo / 15), static_cast<int>(hi / 15));
    }

    void OneEvent(Synth& synth) {
        const int buttons[] = {kNoButton, kLeftButton, kRightButton, kMiddleButton};
        DrawingBoard& board = synth.board();
        switch (Pick(0, 17)) {
            case 0:
                board.Press(buttons[Pick(0, 3)], Position(-3000, 11000), Position(-3000, 8000));
                break;
            case 1:
            case 2:
                board.Move(Position(-3000, 11000), Position(-3000, 8000));
                break;
            case 3:
                board.Release(buttons[Pick(0, 3)]);
                break;
            case 4:
                board.ClickSwatch(Pick(-1, 9));
                break;
            case 5:
                board.SetMode(Pick(0, 1) ? DrawingBoard::Mode::PlayingStep
                                         : DrawingBoard::Mode::StepUnderPen);
                break;
            case 6:
                synth.keyboard().KeyDown(Pick(0, 127));
                break;
            case 7:
                synth.keyboard().KeyUp();
                break;
            case 8:
                synth.transport().Play();
                break;
            case 9:
                synth.transport().Stop();
                break;
            case 10:
                synth.transport().SetSpeed(Pick(-50, 2000));
                break;
            case 11:
                Pick(0, 1) ? synth.Reset() : board.New();
                break;
            case 12:
                synth.presets().Store(Pick(-1, 6));
                break;
            case 13:
                synth.presets().Load(Pick(-1, 6));
                break;
            case 14:
                synth.pattern().SetValue(kAllLanes[Pick(0, 8)], Pick(-2, 33), Pick(-500, 2500));
                break;
            case 15:
                synth.pattern().SetStepCount(Pick(-5, 40));
                break;
            case 16:
                synth.keyboard_settings().SetValue(
                    static_cast<KeySetting>(Pick(0, kKeySettingCount - 1)), Pick(-100, 3000));
                break;
            case 17:
                harness_.Advance(Pick(0, 40));
                break;
        }
    }

    SynthHarness harness_;
    std::mt19937 random_{GetParam()};
};

TEST_P(EventStorm, EveryInvariantHoldsAfterEveryEvent) {
    ASSERT_TRUE(harness_.StartUp());
    Synth& synth = harness_.synth();
    // Fast steps so the sequencer really plays through the storm.
    synth.transport().SetSpeed(1);
    synth.transport().Play();
    for (int event = 0; event < 4000; ++event) {
        OneEvent(synth);
        ASSERT_TRUE(HoldsInvariants(synth)) << "after event " << event;
    }
    // The pen never stays down once the left button has come up.
    synth.board().Release(kLeftButton);
    EXPECT_FALSE(synth.board().pendown());
}

INSTANTIATE_TEST_SUITE_P(Seeds, EventStorm, ::testing::Values(1u, 7u, 2024u));

}  // namespace
}  // namespace gridlume::testing
