// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "audio_analysis.h"
#include "generator_rig.h"

namespace gridlume {
namespace {

// A sine of harmonic h completes h cycles per 360-byte loop at 11025 bytes per second.
TEST(Pitch, ASineOfToneHSoundsAtHTimes30point625Hz) {
    for (const int rate : {kTableRate, 44100, 48000}) {
        for (const int tone : {1, 5, 12, 24}) {
            testing::GeneratorRig rig;
            rig.Note(tone, 100, 7, 0);
            rig.generator.Pass();
            const std::vector<std::int16_t> audio = rig.device.Render(rate, rate);  // one second
            const double expected = tone * 30.625;
            EXPECT_NEAR(testing::ZeroCrossingFrequency(audio, rate), expected, expected * 0.005)
                << "tone " << tone << " at " << rate << " Hz";
            EXPECT_EQ(testing::StrongestHarmonic(audio, rate, 30.625, 24), expected);
        }
    }
}

}  // namespace
}  // namespace gridlume
