// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/drawing_board.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "common/timer.h"
#include "pattern_snapshot.h"
#include "sequencer/note_trigger.h"
#include "sequencer/step_pattern.h"
#include "sound/voice_state.h"

namespace gridlume {
namespace {

// Checks how the drawing board turns presses, moves and releases into trace segments, lane writes
// and changes to the sounding note. The BoardTest fixture joins a real pattern, envelope and board
// to virtual time and collects what their signals report. Tests put the pen down with Press, feed
// it points with Move, then compare the records, the pattern and the voice. PenMappingTest runs
// the same fixture over a table of points.
struct LaneWrite {
    StepLane lane;
    int step;
    std::int16_t value;
};

// The board with what it touches: the pattern at its start-up defaults, the voice, and the
// envelope driven through Timer2 and Timer4 in virtual time. Records every segment, every clear
// and every lane write.
class BoardTest : public ::testing::Test {
  protected:
    // The signals are connected after the start-up values and the pen colour are set, so this
    // preparation stays out of the records and a test begins with them empty.
    BoardTest() {
        timers.attack_timer.SetHandler([this] { envelope.AttackTick(); });
        timers.decay_timer.SetHandler([this] { envelope.DecayTick(); });
        pattern.FillStartupDefaults();
        board.ColourSwatches();
        board.SetPenColour(InfoOf(StepLane::Tone).colour);
        board.segment_drawn.Connect([this](const TraceSegment& s) { segments.push_back(s); });
        board.cleared.Connect([this] { ++clears; });
        pattern.lane_changed.Connect([this](StepLane lane, int step, std::int16_t value) {
            writes.push_back({lane, step, value});
        });
    }

    using Lanes = testing::LaneValues;
    Lanes Snapshot() const { return testing::Snapshot(pattern); }

    // A note whose attack is still rising (start-up ceiling 90, Attack 1 per tick).
    void StartSlowAttack() {
        // The source is a local copy, so lowering its attack to 1 leaves the pattern as it was.
        // Five units of virtual time then bring the level to 5, far below the ceiling, which
        // leaves the attack timer running for the caller to stop.
        NoteSource source = StepSource(pattern, 0);
        source.attack = 1;
        envelope.TriggerNote(source);
        time.Advance(5);
        ASSERT_EQ(voice.level, 5);
        ASSERT_TRUE(timers.attack_timer.running());
    }

    // The declaration order matters: the envelope is built from the voice, the pattern and two of
    // the timers, and the board from the pattern and the envelope, so those must stand above their
    // users.
    TimerSet timers;
    VoiceState voice;
    StepPattern pattern;
    NoteEnvelope envelope{voice, pattern, timers.attack_timer, timers.decay_timer};
    DrawingBoard board{pattern, envelope};
    VirtualTime time{timers};
    std::vector<TraceSegment> segments;
    std::vector<LaneWrite> writes;
    int clears = 0;
};

// ---- pen mapping ---------------------------------------------------------------------------

struct PenCase {
    const char* name;
    // Index passed to ClickSwatch. The test asks the board which lane that gives instead of
    // repeating the lane here.
    int swatch;
    double x;
    double y;
    int step;
    int value;
};

// Keeps test names short and the same in every run: the case's name, not its bytes.
void PrintTo(const PenCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the wiring and records from BoardTest and adds the parameter, so each case starts with a
// fresh board and pattern.
class PenMappingTest : public BoardTest, public ::testing::WithParamInterface<PenCase> {};

TEST_P(PenMappingTest, OneMoveWritesOneValueIntoOneStep) {
    const PenCase& c = GetParam();
    board.ClickSwatch(c.swatch);
    const StepLane lane = *board.PenLane();
    // A sentinel that differs from the expected value, so an unwritten step cannot pass.
    const LaneInfo& info = InfoOf(lane);
    // DecayY199 expects 0, the lane's minimum, so its steps are filled with 25. DecayY200 expects
    // 1, so its steps are filled with 0.
    const int sentinel = c.value == info.min ? info.max : info.min;
    for (int step = 0; step < kSteps; ++step) pattern.SetValue(lane, step, sentinel);
    const Lanes before = Snapshot();
    // Filling in the sentinels raised lane_changed too. Without this the count of one write below
    // would fail.
    writes.clear();

    board.Press(kLeftButton, c.x, c.y);
    // The move goes to the press point itself: a press alone writes nothing, so it takes a move to
    // produce the write.
    board.Move(c.x, c.y);

    EXPECT_EQ(board.step_under_pen(), c.step);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].lane, lane);
    EXPECT_EQ(writes[0].step, c.step);
    EXPECT_EQ(writes[0].value, c.value);
    // Comparing whole snapshots with one cell replaced also catches a stray change in another step
    // or another lane.
    Lanes expected = before;
    expected[static_cast<int>(lane)][c.step] = static_cast<std::int16_t>(c.value);
    EXPECT_EQ(Snapshot(), expected);
}

// Swatches: 0 Tone, 1 Osc1, 2 Osc2, 3 AM1, 4 FM, 5 VOL, 6 AM2, 7 Decay, 8 Attack.
INSTANTIATE_TEST_SUITE_P(
    Board, PenMappingTest,
    ::testing::Values(
        // X picks the step: X / 240 rounded half to even, clamped into 0..31.
        PenCase{"X120", 0, 120, 2000, 0, 10}, PenCase{"X121", 0, 121, 2000, 1, 10},
        PenCase{"X359", 0, 359, 2000, 1, 10}, PenCase{"X360", 0, 360, 2000, 2, 10},
        PenCase{"X600", 0, 600, 2000, 2, 10}, PenCase{"X7559", 0, 7559, 2000, 31, 10},
        PenCase{"X7560", 0, 7560, 2000, 31, 10}, PenCase{"X7694", 0, 7694, 2000, 31, 10},
        PenCase{"X20000", 0, 20000, 2000, 31, 10}, PenCase{"Xminus1", 0, -1, 2000, 0, 10},
        PenCase{"Xminus500", 0, -500, 2000, 0, 10}, PenCase{"Xminus1e12", 0, -1e12, 2000, 0, 10},
        // Y gives the value: Y rounded half to even, divided by the lane's divisor, truncated.
        PenCase{"DecayY199", 7, 1200, 199, 5, 0}, PenCase{"DecayY200", 7, 1200, 200, 5, 1},
        PenCase{"DecayY199_5", 7, 1200, 199.5, 5, 1}, PenCase{"DecayY200_5", 7, 1200, 200.5, 5, 1},
        PenCase{"DecayY198_5", 7, 1200, 198.5, 5, 0}, PenCase{"DecayY4934", 7, 1200, 4934, 5, 24},
        PenCase{"AttackY190", 8, 1200, 190, 5, 1}, PenCase{"AttackY380", 8, 1200, 380, 5, 2},
        PenCase{"AttackY0", 8, 1200, 0, 5, 1}, PenCase{"AttackY189", 8, 1200, 189, 5, 1},
        PenCase{"AM1Y4900", 3, 1200, 4900, 5, 98}, PenCase{"AM2Y4900", 6, 1200, 4900, 5, 98},
        PenCase{"FMY49", 4, 1200, 49, 5, 0}, PenCase{"VOLY4934", 5, 1200, 4934, 5, 98},
        PenCase{"ToneY4800", 0, 1200, 4800, 5, 24}, PenCase{"ToneY4799", 0, 1200, 4799, 5, 23},
        PenCase{"ToneY0", 0, 1200, 0, 5, 0}, PenCase{"Osc1Y4934", 1, 1200, 4934, 5, 6},
        PenCase{"Osc2Y719", 2, 1200, 719, 5, 0}, PenCase{"Osc2Y720", 2, 1200, 720, 5, 1},
        // Beyond the board's edges, with the left button held: the nearer bound of the lane.
        PenCase{"DecayYminus150", 7, 1200, -150, 5, 0},
        PenCase{"ToneYminus100000", 0, 1200, -100000, 5, 0},
        PenCase{"ToneY100000", 0, 1200, 100000, 5, 24}, PenCase{"Osc1Y6000", 1, 1200, 6000, 5, 7},
        PenCase{"DecayY5200", 7, 1200, 5200, 5, 25}, PenCase{"DecayY1e12", 7, 1200, 1e12, 5, 25},
        PenCase{"AttackYminus1e9", 8, 1200, -1e9, 5, 1},
        PenCase{"VOLY1e300", 5, 1200, 1e300, 5, 100}, PenCase{"AM1Y5100", 3, 1200, 5100, 5, 100}),
    [](const ::testing::TestParamInfo<PenCase>& info) { return std::string(info.param.name); });

// ---- swatches and pen colour ---------------------------------------------------------------

TEST_F(BoardTest, EachSwatchGivesThePenItsColourAndItsLane) {
    struct Swatch {
        Rgb colour;
        StepLane lane;
    };
    // The position in this table is the swatch index, so the order of the rows is part of what is
    // checked.
    const std::array<Swatch, kSwatchCount> swatches = {{
        {{128, 128, 128}, StepLane::Tone},
        {{0, 0, 255}, StepLane::Osc1},
        {{0, 255, 0}, StepLane::Osc2},
        {{0, 255, 255}, StepLane::AM1},
        {{255, 0, 0}, StepLane::FM},
        {{255, 0, 255}, StepLane::VOL},
        {{255, 255, 0}, StepLane::AM2},
        {{255, 255, 255}, StepLane::Decay},
        {{255, 128, 0}, StepLane::Attack},
    }};
    for (int index = 0; index < kSwatchCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(board.swatch_colour(index), swatches[index].colour);
        board.ClickSwatch(index);
        EXPECT_EQ(board.pen_colour(), swatches[index].colour);
        // PenLane gives an optional, so this fails for a pen without a lane as well as for one
        // with the wrong lane.
        EXPECT_EQ(board.PenLane(), swatches[index].lane);
    }
}

TEST_F(BoardTest, APenColourOfNoLaneDrawsButWritesNothing) {
    board.SetPenColour(Rgb{1, 2, 3});
    board.Press(kLeftButton, 100, 100);
    board.Move(2400, 3000);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].colour, (Rgb{1, 2, 3}));
    // 2400 / 240 = 10: the step under the pen is tracked even when the pen's colour belongs to no
    // lane.
    EXPECT_EQ(board.step_under_pen(), 10);
    EXPECT_TRUE(writes.empty());
}

// ---- the trace -----------------------------------------------------------------------------

TEST_F(BoardTest, SegmentsChainFromThePressPointInThePenColourOfTheirMoment) {
    board.Press(kLeftButton, 100, 150);
    board.Move(200, 300);
    // The pen changes in the middle of the stroke. The segment already drawn keeps its grey, the
    // next one is white, and the chain of points goes on unbroken from (200, 300).
    board.ClickSwatch(7);
    board.Move(400, 500);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].x0, 100);
    EXPECT_EQ(segments[0].y0, 150);
    EXPECT_EQ(segments[0].x1, 200);
    EXPECT_EQ(segments[0].y1, 300);
    EXPECT_EQ(segments[0].colour, (Rgb{128, 128, 128}));
    EXPECT_EQ(segments[1].x0, 200);
    EXPECT_EQ(segments[1].y0, 300);
    EXPECT_EQ(segments[1].x1, 400);
    EXPECT_EQ(segments[1].y1, 500);
    EXPECT_EQ(segments[1].colour, (Rgb{255, 255, 255}));
}

TEST_F(BoardTest, AFastStrokeWritesOnlyWhereMovesArrive) {
    board.Press(kLeftButton, 0, 1000);
    board.Move(0, 1000);
    board.Move(2400, 1000);
    // The two moves are ten steps apart and give two writes, with nothing filled in between them.
    ASSERT_EQ(writes.size(), 2u);
    // Tone divides the height by 200, so 1000 gives 5, written at step 0 and at step 2400 / 240 =
    // 10.
    EXPECT_EQ(pattern.Value(StepLane::Tone, 0), 5);
    EXPECT_EQ(pattern.Value(StepLane::Tone, 10), 5);
    // 24 is the start-up Tone, still in place on the steps the pen jumped over.
    for (int step = 1; step < 10; ++step) EXPECT_EQ(pattern.Value(StepLane::Tone, step), 24);
}

TEST_F(BoardTest, NewClearsTheTraceAndLeavesLanesPenAndPenStateAlone) {
    board.ClickSwatch(3);
    board.Press(kLeftButton, 0, 0);
    board.Move(1000, 1000);
    const Lanes before = Snapshot();
    writes.clear();

    // New is called with the pen still down, which shows that it neither lifts the pen nor ends
    // the stroke.
    board.New();

    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(board.pen_colour(), (Rgb{0, 255, 255}));
    EXPECT_TRUE(board.pendown());

    board.Release(kLeftButton);
    board.Press(kLeftButton, 3000, 2500);
    board.Move(3100, 2600);
    // The fixture's list keeps the segment drawn before New, hence two. The second must start at
    // the new press point and not at (1000, 1000), where the first stroke ended.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].x0, 3000);
    EXPECT_EQ(segments[1].y0, 2500);
}

// ---- pen state -----------------------------------------------------------------------------

TEST_F(BoardTest, MovesWithThePenUpDoNothing) {
    board.Move(1200, 1200);
    board.Press(kLeftButton, 0, 0);
    board.Release(kLeftButton);
    board.Move(2400, 2400);
    board.Move(4800, 100);
    EXPECT_TRUE(segments.empty());
    EXPECT_TRUE(writes.empty());
    // The move to x 2400 would have given step 10, so a 0 here shows that moves with the pen up do
    // not update the step either.
    EXPECT_EQ(board.step_under_pen(), 0);
}

TEST_F(BoardTest, PressAndReleaseWithoutMovementWritesNothingAndStopsTheAttack) {
    StartSlowAttack();
    writes.clear();

    board.Press(kLeftButton, 1200, 1200);
    EXPECT_TRUE(board.pendown());
    board.Release(kLeftButton);

    EXPECT_FALSE(board.pendown());
    EXPECT_TRUE(segments.empty());
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(timers.attack_timer.enabled());
}

TEST_F(BoardTest, ARightButtonDragDrawsAndWritesNothingButStopsTheAttack) {
    StartSlowAttack();
    writes.clear();

    board.Press(kRightButton, 100, 100);
    EXPECT_FALSE(board.pendown());
    // Fourteen moves, from x 100 to 6600. With the left button they would have drawn and written,
    // but a right press does not put the pen down.
    for (int x = 100; x < 7000; x += 500) board.Move(x, 2000);
    board.Release(kRightButton);

    EXPECT_TRUE(segments.empty());
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(board.pendown());
    EXPECT_FALSE(timers.attack_timer.enabled());
}

TEST_F(BoardTest, OtherButtonsLeaveALeftPenDownAndALeftReleaseAnywhereLiftsIt) {
    board.Press(kLeftButton, 100, 100);
    // A right press while the left button is held must neither lift the pen nor start a new stroke
    // at (200, 200).
    board.Press(kRightButton, 200, 200);
    board.Release(kRightButton);
    board.Release(kMiddleButton);
    EXPECT_TRUE(board.pendown());
    board.Move(300, 300);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].x0, 100);  // the right press did not move the current point

    board.Release(kLeftButton);
    EXPECT_FALSE(board.pendown());
}

// ---- the envelope --------------------------------------------------------------------------

TEST_F(BoardTest, APressOfAnyButtonRaisesTheLevelToTheFloorOfDecayStepZero) {
    // The expected level is the larger of the current level and Decay at step 0: level 3 with
    // Decay 25 rises to 25, while level 40 with Decay 10 stays at 40. In most rows the other steps
    // hold a different Decay, so taking the floor from one of them would show.
    struct FloorCase {
        std::int16_t level;
        int decay_step0;
        int decay_elsewhere;
        std::int16_t expected;
    };
    const FloorCase cases[] = {
        {0, 10, 25, 10}, {40, 10, 25, 40}, {9, 10, 0, 10},     {10, 10, 25, 10},
        {0, 0, 25, 0},   {3, 25, 0, 25},   {124, 25, 25, 124},
    };
    for (int button : {kLeftButton, kRightButton, kMiddleButton}) {
        for (const FloorCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "button " << button << " level " << c.level
                                              << " decay " << c.decay_step0);
            for (int step = 1; step < kSteps; ++step) {
                pattern.SetValue(StepLane::Decay, step, c.decay_elsewhere);
            }
            pattern.SetValue(StepLane::Decay, 0, c.decay_step0);
            // The playing step is 7 and the pen lands on step 17, since 4000 / 240 is about 16.7.
            // Neither is step 0, so the floor can come from neither position unnoticed.
            pattern.set_stepno(7);
            // Set afresh for each case, because the press before it may have raised the level.
            voice.level = c.level;
            board.Press(button, 4000, 300);  // the pen is over step 17
            EXPECT_EQ(voice.level, c.expected);
            board.Release(button);
        }
    }
}

TEST_F(BoardTest, AReleaseEndsARisingAttackAndTheLevelHolds) {
    StartSlowAttack();
    // No press came before this release, and it is not the left button, yet it ends the attack.
    board.Release(kMiddleButton);
    // Long enough to tell the difference: an attack still rising by 1 per tick would have gone
    // well past 5.
    time.Advance(50);
    EXPECT_EQ(voice.level, 5);
    EXPECT_FALSE(timers.attack_timer.enabled());
    // With the decay timer off as well, nothing pulls the level down, so the note holds where the
    // attack stopped.
    EXPECT_FALSE(timers.decay_timer.enabled());
}

// ---- drawing modes -------------------------------------------------------------------------

TEST_F(BoardTest, ModeOneWritesEveryMoveIntoThePlayingStep) {
    board.SetMode(DrawingBoard::Mode::PlayingStep);
    pattern.set_stepno(7);
    board.ClickSwatch(5);  // VOL
    board.Press(kLeftButton, 0, 0);
    // The points sweep from (0, 0) to (7250, 2900), across many steps of the board, while the
    // writes must all land in step 7.
    for (int i = 0; i < 30; ++i) board.Move(250.0 * i, 100.0 * i);

    ASSERT_EQ(writes.size(), 30u);
    for (const LaneWrite& w : writes) {
        EXPECT_EQ(w.lane, StepLane::VOL);
        EXPECT_EQ(w.step, 7);
    }
    // The last move wins: height 2900 divided by 50, the divisor of VOL, leaves 58.
    EXPECT_EQ(pattern.Value(StepLane::VOL, 7), 2900 / 50);
    for (int step = 0; step < kSteps; ++step) {
        if (step == 7) continue;
        EXPECT_EQ(pattern.Value(StepLane::VOL, step), 10) << step;
    }
    // The last x is 7250, and 7250 / 240 is about 30.2, which rounds to 30.
    EXPECT_EQ(board.step_under_pen(), 30);  // the step under the pen still follows it

    pattern.set_stepno(12);
    // The pen is still down from the stroke above. Its x lies over step 0, but the write follows
    // the playing step to 12, with 4000 / 50 = 80.
    board.Move(0, 4000);
    EXPECT_EQ(pattern.Value(StepLane::VOL, 12), 80);
    EXPECT_EQ(pattern.Value(StepLane::VOL, 0), 10);
}

}  // namespace
}  // namespace gridlume
