// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/noise.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace gridlume {
namespace {

std::vector<double> Draw(NoiseSource& noise, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(noise.Next(0.25 * (i + 1)));
    return out;
}

TEST(NoiseSource, PositivePhasesWalkOneFixedSequenceInZeroToOne) {
    NoiseSource first;
    NoiseSource second;
    const std::vector<double> a = Draw(first, 1000);
    EXPECT_EQ(a, Draw(second, 1000));  // never seeded from the time
    std::set<double> distinct(a.begin(), a.end());
    EXPECT_EQ(distinct.size(), a.size());
    for (double r : a) {
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
    // The value of a positive phase plays no part, only how many came before.
    NoiseSource other_phases;
    EXPECT_EQ(other_phases.Next(5.0), a[0]);
    EXPECT_EQ(other_phases.Next(0.001), a[1]);
}

TEST(NoiseSource, ZeroRepeatsTheLastNumber) {
    NoiseSource noise;
    EXPECT_EQ(noise.Next(0.0), 0.0);  // nothing drawn yet
    const double r = noise.Next(1.0);
    EXPECT_EQ(noise.Next(0.0), r);
    EXPECT_EQ(noise.Next(-0.0), r);
    // Repeating does not move the sequence on.
    NoiseSource reference;
    reference.Next(1.0);
    EXPECT_EQ(noise.Next(2.0), reference.Next(2.0));
}

TEST(NoiseSource, NegativePhaseDeterminesItsNumberAndRestartsTheSequence) {
    NoiseSource fresh;
    NoiseSource used;
    Draw(used, 37);
    const double from_fresh = fresh.Next(-2.5);
    EXPECT_EQ(used.Next(-2.5), from_fresh);
    EXPECT_GE(from_fresh, 0.0);
    EXPECT_LT(from_fresh, 1.0);
    EXPECT_EQ(Draw(fresh, 20), Draw(used, 20));
    NoiseSource elsewhere;
    EXPECT_NE(elsewhere.Next(-2.75), from_fresh);
}

}  // namespace
}  // namespace gridlume
