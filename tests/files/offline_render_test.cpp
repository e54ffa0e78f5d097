// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/offline_render.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio_analysis.h"
#include "pattern_fixture.h"

namespace gridlume::testing {
namespace {

constexpr double kBase = 30.625;

// Every step the same sine note, held high, so the render is one steady tone.
PatternDocument HeldNote(int harmonic) {
    PatternDocument document;
    for (StepLane lane : kAllLanes)
        document.lanes[static_cast<int>(lane)].fill(InfoOf(lane).startup);
    document.lanes[static_cast<int>(StepLane::Tone)].fill(static_cast<std::int16_t>(24 - harmonic));
    document.lanes[static_cast<int>(StepLane::Decay)].fill(0);  // the level holds
    // The plain sine on both: shape 8 on oscillator 1, shape 1 on oscillator 2.
    document.lanes[static_cast<int>(StepLane::Osc1)].fill(0);
    document.lanes[static_cast<int>(StepLane::Osc2)].fill(7);
    document.speed_ms = 400;
    return document;
}

std::vector<std::int16_t> Rendered(const PatternDocument& document, double seconds,
                                   RateConversion conversion = RateConversion::BandLimited) {
    std::vector<std::int16_t> out;
    const Status rendered = RenderOffline(
        document, seconds,
        [&out](auto block) {
            out.insert(out.end(), block.begin(), block.end());
            return true;
        },
        {}, conversion);
    EXPECT_TRUE(rendered.ok()) << rendered.why();
    return out;
}

TEST(OfflineRender, AHeldNoteSoundsAtItsHarmonic) {
    for (int harmonic : {4, 11, 19}) {
        const std::vector<std::int16_t> out = Rendered(HeldNote(harmonic), 1.5);
        ASSERT_EQ(out.size(), 66150u);
        // The first step triggers after one step length; listen after the attack.
        const std::vector<std::int16_t> tail(out.begin() + 30000, out.end());
        EXPECT_GT(Rms(tail), 1000.0) << "harmonic " << harmonic;
        EXPECT_NEAR(StrongestHarmonic(tail, kRenderRate, kBase, 24), harmonic * kBase, 0.01);
    }
}

TEST(OfflineRender, IsTheSameEveryTimeAndSilentUntilTheFirstStep) {
    const PatternDocument document = BusyDocument();
    const std::vector<std::int16_t> first = Rendered(document, 2.0);
    EXPECT_EQ(first, Rendered(document, 2.0));
    EXPECT_GT(Rms(first), 0.0);
    const std::vector<std::int16_t> before_play(first.begin(), first.begin() + 30 * 44);
    EXPECT_EQ(Rms(before_play), 0.0);  // speed 37 ms: the first tick comes at 37 ms
}

TEST(OfflineRender, IsBandLimitedUnlessAskedForTheRawSound) {
    const PatternDocument document = BusyDocument();
    const std::vector<std::int16_t> filtered = Rendered(document, 2.0);
    const std::vector<std::int16_t> raw = Rendered(document, 2.0, RateConversion::Raw);
    EXPECT_LE(EnergyAboveDb(filtered, kRenderRate, kTableRate / 2.0), -70.0);
    // The raw sound holds the mixed bytes as they are, images and all.
    EXPECT_GT(EnergyAboveDb(raw, kRenderRate, kTableRate / 2.0), -40.0);
    for (std::size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(raw[i] % 256, 0) << i;
}

TEST(OfflineRender, StopsWhenTheOutputCannotBeWritten) {
    int blocks = 0;
    const Status rendered =
        RenderOffline(BusyDocument(), 10.0, [&blocks](auto) { return ++blocks < 3; });
    EXPECT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.why(), "the output could not be written");
    EXPECT_EQ(blocks, 3);
}

}  // namespace
}  // namespace gridlume::testing
