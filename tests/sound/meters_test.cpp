// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/meters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "generator_rig.h"

namespace gridlume {
namespace {

// Pins down what the meters show: the colour for a level, the units and size of each box, and the
// dots and bars a MeterFrame holds. The frame keeps its contents per box until that box is
// cleared, and readers get them through dots, dot_count and bar. The last test goes through the
// whole path, from a note through one generator pass to the finished scopes and bars.
TEST(LevelBarColour, FollowsTheLevelThresholds) {
    struct Case {
        std::int16_t level;
        Rgb colour;
    };
    // Both sides of each threshold are tried: yellow starts at 75 and red at 96. A negative level
    // falls through to green.
    for (const Case c : {Case{0, kGreen}, Case{74, kGreen}, Case{75, kYellow}, Case{95, kYellow},
                         Case{96, kRed}, Case{120, kRed}, Case{-3, kGreen}}) {
        EXPECT_EQ(LevelBarColour(c.level), c.colour) << c.level;
    }
}

TEST(MeterBoxScales, GiveEachBoxItsUnitsAndSize) {
    struct Case {
        MeterBox box;
        BoxScale scale;
        double visible_x;  // width / x unit
        double visible_y;
    };
    const Case cases[] = {
        {MeterBox::Scope1, {6.875048, 5.099994, 2055, 1335}, 298.9, 261.8},
        {MeterBox::Scope2, {6.875002, 5.099994, 2055, 1335}, 298.9, 261.8},
        {MeterBox::LevelBar1, {24.74966, 75, 2175, 135}, 87.9, 1.8},
        {MeterBox::LevelBar2, {24.74966, 75, 2175, 135}, 87.9, 1.8},
    };
    for (const Case& c : cases) {
        // The enum value is the index, so the order of the table must follow the order of
        // MeterBox.
        const BoxScale& s = kMeterBoxScales[static_cast<int>(c.box)];
        // The units need the exact comparison: 6.875048 and 6.875002 both make 298.9 visible
        // units, so the 0.05 tolerance below could not tell the two scopes apart.
        EXPECT_EQ(s.x_unit, c.scale.x_unit);
        EXPECT_EQ(s.y_unit, c.scale.y_unit);
        EXPECT_EQ(s.width, c.scale.width);
        EXPECT_EQ(s.height, c.scale.height);
        EXPECT_NEAR(s.width / s.x_unit, c.visible_x, 0.05);
        EXPECT_NEAR(s.height / s.y_unit, c.visible_y, 0.05);
    }
}

TEST(MeterFrame, PlotsAtSamplePlus125AndClearsPerBox) {
    MeterFrame frame;
    frame.PlotScopePoint(0, -125.0f, MeterBox::Scope1);
    frame.PlotScopePoint(300, 0.1f, MeterBox::Scope1);
    frame.PlotScopePoint(7, 3.0f, MeterBox::Scope2);
    ASSERT_EQ(frame.dot_count(MeterBox::Scope1), 2);
    EXPECT_EQ(frame.dots(MeterBox::Scope1)[0].y, 0.0f);
    EXPECT_EQ(frame.dots(MeterBox::Scope1)[1].x, 300.0f);
    EXPECT_EQ(frame.dots(MeterBox::Scope1)[1].y, static_cast<float>(0.1f + 125.0));
    const std::uint64_t serial = frame.serial();
    frame.Clear(MeterBox::Scope1);
    EXPECT_EQ(frame.serial(), serial + 1);
    EXPECT_EQ(frame.dot_count(MeterBox::Scope1), 0);
    EXPECT_EQ(frame.dot_count(MeterBox::Scope2), 1);

    frame.DrawLevelBar(96, MeterBox::LevelBar2);
    EXPECT_TRUE(frame.bar(MeterBox::LevelBar2).drawn);
    EXPECT_EQ(frame.bar(MeterBox::LevelBar2).length, 96);
    EXPECT_EQ(frame.bar(MeterBox::LevelBar2).colour, kRed);
    frame.Clear(MeterBox::LevelBar2);
    EXPECT_FALSE(frame.bar(MeterBox::LevelBar2).drawn);
    // Still one step on from the saved serial: clearing Scope1 moved it, while drawing and
    // clearing a level bar did not.
    EXPECT_EQ(frame.serial(), serial + 1);
}

TEST(MeterFrame, APassOfASineTracesFrom25To225AndBarsItsPeak) {
    testing::GeneratorRig rig;
    // Tone 2 puts two sine cycles across 360 points, so the first peak is at point 45 and the
    // first trough at point 135. Level 100 around the middle line at 125 gives the range 25 to
    // 225.
    rig.Note(2, 100, 7, 0);
    rig.generator.Pass();
    const ScopeDot* dots = rig.meters.dots(MeterBox::Scope1);
    ASSERT_EQ(rig.meters.dot_count(MeterBox::Scope1), kTablePoints);
    // Dots are stored in point order with x equal to the index, which is what lets the checks
    // below pick a phase by index.
    for (int p = 0; p < kTablePoints; ++p) ASSERT_EQ(dots[p].x, p);
    const auto [low, high] = std::minmax_element(
        dots, dots + kTablePoints, [](const ScopeDot& a, const ScopeDot& b) { return a.y < b.y; });
    EXPECT_NEAR(low->y, 25.0f, 1e-3);
    EXPECT_NEAR(high->y, 225.0f, 1e-3);
    // Positive half-cycles below the middle line, negative ones above it.
    EXPECT_GT(dots[45].y, 125.0f);
    EXPECT_LT(dots[135].y, 125.0f);
    // Oscillator 2 is silent: a flat line at 125 and a green bar of length 0.
    const ScopeDot* flat = rig.meters.dots(MeterBox::Scope2);
    // Exact equality works here because a sample of 0 plus 125 has no rounding.
    EXPECT_TRUE(
        std::all_of(flat, flat + kTablePoints, [](const ScopeDot& d) { return d.y == 125.0f; }));
    EXPECT_EQ(rig.meters.bar(MeterBox::LevelBar1).length, 100);
    EXPECT_EQ(rig.meters.bar(MeterBox::LevelBar1).colour, kRed);
    EXPECT_EQ(rig.meters.bar(MeterBox::LevelBar2).length, 0);
    EXPECT_EQ(rig.meters.bar(MeterBox::LevelBar2).colour, kGreen);
}

}  // namespace
}  // namespace gridlume
