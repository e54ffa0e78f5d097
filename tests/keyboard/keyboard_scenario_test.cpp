// SPDX-License-Identifier: GPL-3.0-or-later
// Key notes reaching the sound: the whole synth on the offline device, played through the
// keyboard box's handlers in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

class KeyboardScenario : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness.StartUp()); }

    Synth& synth() { return harness.synth(); }

    SynthHarness harness;
};

TEST_F(KeyboardScenario, EveryKeyPlaysTheStartUpSettings) {
    const char keys[] = "ZSXDCVGBHNJM";
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(keys[i]);
        synth().keyboard().KeyDown(keys[i]);
        const VoiceState& v = synth().voice();
        EXPECT_EQ(v.tone, i + 1);
        EXPECT_EQ(v.shape1, 7);
        EXPECT_EQ(v.shape2, 7);
        EXPECT_EQ(v.am1_rate, 0);
        EXPECT_EQ(v.fm_rate, 0);
        EXPECT_EQ(v.am2_rate, 0);
        EXPECT_EQ(v.cut1, 1000);
        EXPECT_EQ(v.cut2, 1000);
        EXPECT_EQ(v.decay_step, 10);
        EXPECT_EQ(v.attack_step, 25);
        synth().keyboard().KeyUp();
        harness.Advance(30);
    }
}

TEST_F(KeyboardScenario, AKeyNoteWaitsForTheGeneratorsNextTick) {
    synth().keyboard_settings().SetValue(KeySetting::Decay, 0);
    harness.Advance(5);
    const int writes0 = harness.device().write_count(0);
    const int writes1 = harness.device().write_count(1);
    const WaveTable table = synth().voice().wave1;

    synth().keyboard().KeyDown('M');
    synth().keyboard().KeyDown('M');
    synth().keyboard().KeyUp();

    EXPECT_EQ(harness.device().write_count(0), writes0);
    EXPECT_EQ(harness.device().write_count(1), writes1);
    EXPECT_EQ(synth().voice().wave1, table);

    // The generator ticks before the first attack tick of the same millisecond, so the note is
    // heard from the second pass on.
    harness.Advance(1);
    EXPECT_EQ(harness.device().write_count(0), writes0 + 1);
    EXPECT_EQ(harness.device().write_count(1), writes1 + 1);
    harness.Advance(1);
    EXPECT_EQ(harness.device().write_count(0), writes0 + 2);
    EXPECT_NE(synth().voice().wave1, table);
}

struct KeyCase {
    char key;
    int harmonic;
    int vol;  // the keyboard window's VOL, which sets the key note's ceiling
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.key;
}

class KeyPitchScenario : public KeyboardScenario, public ::testing::WithParamInterface<KeyCase> {};

// Keyboard notes pass the cut stage at 1000, which amplifies low harmonics (about 10x at
// harmonic 1); each case keeps its level low enough for the peaks to stay within the table's
// bytes, so the sound is the clean sine of the start-up shape.
TEST_P(KeyPitchScenario, AKeySoundsItsHarmonic) {
    const KeyCase& c = GetParam();
    synth().keyboard_settings().SetValue(KeySetting::Volume, c.vol);
    synth().keyboard_settings().SetValue(KeySetting::Decay, 0);   // hold the peak
    synth().keyboard_settings().SetValue(KeySetting::Attack, 1);  // stop exactly at the ceiling
    synth().keyboard().KeyDown(c.key);
    synth().keyboard().KeyUp();
    harness.Advance(120);
    ASSERT_EQ(synth().voice().level, 100 - c.vol);
    const std::vector<std::int16_t> audio = harness.Render(400);

    EXPECT_GT(testing::Rms(audio), 20.0);
    const double expected = c.harmonic * kBaseHz;
    EXPECT_DOUBLE_EQ(StrongestHarmonic(audio, kTableRate, kBaseHz, 24), expected);
    EXPECT_NEAR(ZeroCrossingFrequency(audio, kTableRate), expected, expected * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPitchScenario,
                         ::testing::Values(KeyCase{'Z', 1, 89}, KeyCase{'D', 4, 53},
                                           KeyCase{'C', 5, 42}, KeyCase{'B', 8, 10},
                                           KeyCase{'N', 10, 10}, KeyCase{'M', 12, 10}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return std::string(1, info.param.key);
                         });

TEST_F(KeyboardScenario, AKeyNoteSoundsUntilTheNextStepThatHoldsANote) {
    StepPattern& pattern = synth().pattern();
    for (int step = 0; step < kSteps; ++step) pattern.SetValue(StepLane::Decay, step, 0);
    pattern.SetValue(StepLane::Tone, 0, 20);  // harmonic 4
    pattern.SetValue(StepLane::Tone, 2, 10);  // harmonic 14; step 1 is a rest
    synth().keyboard_settings().SetValue(KeySetting::Decay, 0);

    synth().transport().Play();
    harness.Advance(250);  // step 0 sounded at 200 ms
    EXPECT_EQ(synth().voice().tone, 4);
    synth().keyboard().KeyDown('M');
    EXPECT_EQ(synth().voice().tone, 12);
    EXPECT_EQ(synth().voice().cut1, 1000);

    harness.Advance(160);  // the rest of step 1 sounded at 400 ms
    EXPECT_EQ(synth().pattern().stepno(), 2);
    const std::vector<std::int16_t> key_note = harness.Render(180);
    EXPECT_EQ(synth().voice().tone, 12);

    harness.Advance(20);  // step 2 sounded at 600 ms
    EXPECT_EQ(synth().voice().tone, 14);
    EXPECT_EQ(synth().voice().cut1, 0);
    const std::vector<std::int16_t> step_note = harness.Render(190);

    EXPECT_DOUBLE_EQ(StrongestHarmonic(key_note, kTableRate, kBaseHz, 24), 12 * kBaseHz);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(step_note, kTableRate, kBaseHz, 24), 14 * kBaseHz);
}

TEST(KeyboardVolSlider, SetsHowLoudAKeyNoteRisesAndAtStartUpItDoesNotClip) {
    std::vector<double> rms;
    std::vector<int> peaks;
    for (int vol : {10, 50, 90}) {
        SynthHarness harness;
        ASSERT_TRUE(harness.StartUp());
        if (vol != 10) harness.synth().keyboard_settings().SetValue(KeySetting::Volume, vol);
        harness.synth().keyboard_settings().SetValue(KeySetting::Decay, 0);  // hold the peak
        harness.Advance(3);
        harness.synth().keyboard().KeyDown('N');
        harness.Advance(10);
        EXPECT_GE(harness.synth().voice().level, 100 - vol) << vol;
        EXPECT_LT(harness.synth().voice().level, 100 - vol + 25) << vol;
        const std::vector<std::int16_t> audio = harness.Render(40);
        rms.push_back(testing::Rms(audio));
        int peak = 0;
        for (std::int16_t s : audio) peak = std::max(peak, std::abs(static_cast<int>(s)));
        peaks.push_back(peak);
    }
    EXPECT_GT(rms[0], rms[1]);
    EXPECT_GT(rms[1], rms[2]);
    EXPECT_GT(rms[2], 1.0);
    EXPECT_LT(peaks[0], 32767) << "the start-up VOL keeps a key note off full scale";
}

}  // namespace
}  // namespace gridlume
