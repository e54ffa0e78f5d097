// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <set>

#include "common/rounding.h"
#include "generator_rig.h"

namespace gridlume {
namespace {

using testing::GeneratorRig;
using Samples = std::array<float, kTablePoints>;

// The shape formulas written out again independently of the generator, each product in the
// order the generator must evaluate it, left to right.
using Formula = std::function<double(double x, double a)>;
// Slots 0, 5 and 7 are empty because FormulaOf settles those shapes before it reads this table.
// Floating-point products depend on grouping, and the tests compare floats exactly, so regrouping
// a product here can fail a test in its last bit.
const std::array<Formula, kShapeCount> kShared = {
    nullptr,
    [](double x, double a) { return std::floor(std::sin(x)) * a; },
    [](double x, double a) { return std::sin(x) * std::sin(std::tan(x)) * a; },
    [](double x, double a) {
        // The floor of the cosine is -1 where the cosine is negative and 0 where it lies in [0,
        // 1), so about half of each turn is silent.
        return std::floor(std::cos(x)) * std::sin(x) * std::sin(std::cos(x)) *
               std::tan(std::sin(x)) * a;
    },
    [](double x, double a) {
        return std::sin(x) * std::cos(x) * std::cos(std::sin(x)) * std::sin(std::tan(x)) *
               std::sin(std::tan(x)) * a;
    },
    nullptr,
    [](double x, double a) {
        // The bracket is not scaled by `a`, so this shape does not vanish at level 0. At x = 3.2
        // and a = 60 the floor of the sine is -1 and sin(3) is 0.141, giving -30 - 1.141 =
        // -31.141.
        return std::floor(std::sin(x)) / 2 * a +
               (std::floor(std::sin(x)) - std::sin(std::floor(x)));
    },
    nullptr,
};
// Shapes 0 and 7 are swapped between the oscillators: what one plays as a plain sine, the other
// plays stepped. Oscillator 1 with shape 5 yields an empty function, and calling that throws, so
// callers must leave that pair out.
Formula FormulaOf(int oscillator, int shape) {
    const Formula plain = [](double x, double a) { return std::sin(x) * a; };
    // Flooring x first holds the value for a whole radian: every x from 2 up to 3 gives sin(2).
    const Formula stepped = [](double x, double a) { return std::sin(std::floor(x)) * a; };
    if (shape == 0) return oscillator == 1 ? stepped : plain;
    if (shape == 7) return oscillator == 1 ? plain : stepped;
    if (shape == 5) {
        if (oscillator == 2) return [](double x, double a) { return std::tan(std::cos(x)) * a; };
        return nullptr;  // noise: checked on its own below
    }
    // Just shapes 1 to 4 and 6 get this far, so an empty slot is never returned.
    return kShared[shape];
}

// The samples one oscillator ends a point with, for a clock that stands at `seconds`, the
// second modulator off, and an optional cut.
Samples Reference(int oscillator, int shape, int harmonic, int level, double seconds, int am1_rate,
                  int cut) {
    // The formula, the modulator and the cut are applied in this order, with a narrowing to float
    // after each. The callers compare with exact equality, so keeping doubles throughout would
    // change the last bits.
    const Formula formula = FormulaOf(oscillator, shape);
    Samples out{};
    for (int p = 0; p < kTablePoints; ++p) {
        // Points are one degree apart. The angle becomes a float before the harmonic multiplies
        // it, so its rounding error grows with the harmonic and has to be reproduced here.
        const float angle = static_cast<float>(p * 0.01745329251994);
        const double x = static_cast<double>(angle) * harmonic;
        float s = static_cast<float>(formula(x, level));
        // Oscillator 1 follows the cosine and oscillator 2 the sine of the same angle. At rate 0
        // that means factors of 1 and 0, whatever the clock says.
        const double modulator =
            oscillator == 1 ? std::cos(seconds * am1_rate) : std::sin(seconds * am1_rate);
        s = static_cast<float>(modulator * s);
        if (cut > 0) {
            // Harmonic 12 at cut 1000 gives 12 / 100 + 1 = 1.12, whose log is 0.1133, so the
            // sample is divided by 1.133.
            const double argument = harmonic / (cut * 0.1) + 1;
            // A logarithm needs a positive argument, and an argument of 1 would make the divisor
            // zero. In both cases the sample passes through uncut.
            if (argument > 0 && std::log(argument) != 0) {
                s = static_cast<float>(s / (10 * std::log(argument)));
            }
        }
        out[p] = s;
    }
    return out;
}

// What the table holds after a pass: each byte that fits is new, the others keep `before`.
WaveTable BytesAfter(const Samples& samples, const WaveTable& before) {
    WaveTable out = before;
    for (int p = 0; p < kTablePoints; ++p) {
        if (auto byte = TableByte(samples[p])) out[p] = *byte;
    }
    return out;
}

// Starting from 0 means that a table without positive samples has peak 0. Each sample is compared
// with the rounded peak so far; the result is still the rounded maximum, since rounding never
// reverses order.
std::int16_t PeakOf(const Samples& samples) {
    std::int16_t peak = 0;
    for (float s : samples) {
        if (s > peak) peak = *RoundHalfEven<std::int16_t>(s);
    }
    return peak;
}

TEST(TableByte, StoresRoundedSamplesAndRefusesTheBoundaries) {
    struct Case {
        float sample;
        std::optional<int> byte;
    };
    // A sample is rounded half to even and then moved up by 128. So 127.5 becomes 128 and would
    // need byte 256, while 126.5 becomes 126 and gives 254. At the low end -128.5 rounds to -128,
    // byte 0, but anything lower rounds to -129 and is refused.
    const Case cases[] = {{127.5f, std::nullopt},
                          {127.49999f, 255},
                          {126.5f, 254},
                          {-128.5f, 0},
                          {-128.50002f, std::nullopt},
                          {-127.5f, 0},
                          {0.5f, 128},
                          {-0.5f, 128},
                          {1.5f, 130},
                          {-300.0f, std::nullopt}};
    for (const Case& c : cases) {
        const std::optional<std::uint8_t> byte = TableByte(c.sample);
        // This has to stop the test on a mismatch, because the next check dereferences both
        // optionals.
        ASSERT_EQ(byte.has_value(), c.byte.has_value()) << c.sample;
        if (c.byte) {
            EXPECT_EQ(*byte, *c.byte) << c.sample;
        }
    }
}

TEST(Generator, BeforeTheFirstNoteEveryByteIsSilenceAndBothPeaksAreZero) {
    GeneratorRig rig;
    rig.clock.Set(12.5);
    // Zero differs from the silent byte 128, so the checks below prove that the pass stored every
    // byte itself.
    rig.voice.wave1.fill(0);  // as the tables start
    rig.voice.wave2.fill(0);
    rig.generator.Pass();
    for (int p = 0; p < kTablePoints; ++p) {
        ASSERT_EQ(rig.voice.wave1[p], 128) << p;
        ASSERT_EQ(rig.voice.wave2[p], 128) << p;
    }
    EXPECT_EQ(rig.voice.peak1, 0);
    EXPECT_EQ(rig.voice.peak2, 0);
    EXPECT_EQ(rig.device.write_count(0), 1);
    EXPECT_EQ(rig.device.write_count(1), 1);
    EXPECT_EQ(rig.device.last_written(1), rig.voice.wave2);
}

struct ShapeCase {
    int shape;
    int tone;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, in place
// of a dump of raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << "shape" << c.shape << "_tone" << c.tone;
}

class ShapeFormulas : public ::testing::TestWithParam<ShapeCase> {};

// Both oscillators, every shape but the noise, against their formulas: the bytes, byte 360
// included, and the peaks. The first modulator stands at 1 rad so both oscillators are heard.
TEST_P(ShapeFormulas, BytesAndPeaksFollowTheFormulaOfEachOscillator) {
    const ShapeCase c = GetParam();
    GeneratorRig rig;
    rig.clock.Set(1.0);
    rig.voice.am1_rate = 1;
    rig.Note(c.tone, 60, c.shape, c.shape);
    // The old tables are saved before the pass, since a refused sample leaves its old byte in
    // place and the expected table needs that byte.
    const WaveTable before1 = rig.voice.wave1;
    const WaveTable before2 = rig.voice.wave2;
    rig.generator.Pass();

    // With no frequency modulation set, the harmonic is the tone itself, so the tone is passed
    // straight to the reference.
    const Samples s2 = Reference(2, c.shape, c.tone, 60, 1.0, 1, 0);
    EXPECT_EQ(rig.voice.wave2, BytesAfter(s2, before2));
    EXPECT_EQ(rig.voice.peak2, PeakOf(s2));
    // The generator still holds the sample of its last point. Comparing it as a float catches
    // differences that rounding to a byte would hide.
    EXPECT_EQ(rig.generator.sample2(), s2[360]);
    // Oscillator 1 plays noise for shape 5 and has no formula to compare with.
    if (c.shape != 5) {
        const Samples s1 = Reference(1, c.shape, c.tone, 60, 1.0, 1, 0);
        EXPECT_EQ(rig.voice.wave1, BytesAfter(s1, before1));
        EXPECT_EQ(rig.voice.peak1, PeakOf(s1));
    }
}

INSTANTIATE_TEST_SUITE_P(AllShapes, ShapeFormulas,
                         ::testing::Values(ShapeCase{0, 1}, ShapeCase{0, 9}, ShapeCase{1, 3},
                                           ShapeCase{2, 5}, ShapeCase{3, 2}, ShapeCase{4, 7},
                                           ShapeCase{5, 4}, ShapeCase{6, 11}, ShapeCase{7, 1},
                                           ShapeCase{7, 24}));

// The modulator rate stays 0 here, so oscillator 2 is multiplied by sin(0) = 0 and oscillator 1 by
// cos(0) = 1, even with the clock at 3.7.
TEST(Generator, AmspZeroSilencesOscillatorTwoAndLeavesOscillatorOneWhole) {
    for (int shape = 0; shape < kShapeCount; ++shape) {
        GeneratorRig rig;
        rig.clock.Set(3.7);
        rig.Note(5, 100, 7, shape);
        rig.generator.Pass();
        for (int p = 0; p < kTablePoints; ++p) ASSERT_EQ(rig.voice.wave2[p], 128) << shape;
        EXPECT_EQ(rig.voice.peak2, 0);
        // The blank starting table cannot show through: a sine at level 100 needs only bytes 28 to
        // 228, so every sample is stored.
        EXPECT_EQ(rig.voice.wave1, BytesAfter(Reference(1, 7, 5, 100, 3.7, 0, 0), WaveTable{}));
        EXPECT_EQ(rig.voice.peak1, 100);
    }
}

TEST(Generator, ToneZeroGivesZeroForEveryShapeButTheTangents) {
    for (int shape = 0; shape < kShapeCount; ++shape) {
        // For this shape oscillator 1 plays noise and oscillator 2 a tangent that is not zero at x
        // = 0.
        if (shape == 5) continue;
        GeneratorRig rig;
        rig.clock.Set(0.7);
        rig.voice.am1_rate = 1;
        rig.Note(0, 90, shape, shape);
        rig.generator.Pass();
        for (int p = 0; p < kTablePoints; ++p) {
            ASSERT_EQ(rig.voice.wave1[p], 128) << "shape " << shape << " point " << p;
            ASSERT_EQ(rig.voice.wave2[p], 128) << "shape " << shape << " point " << p;
        }
    }
    // Oscillator 2's shape 5 is tan(cos 0) = tan(1) at every point, before the modulator.
    GeneratorRig rig;
    rig.clock.Set(1.0);
    rig.voice.am1_rate = 1;
    rig.Note(0, 50, 0, 5);
    rig.generator.Pass();
    // The inner cast repeats the narrowing that comes before the modulator. The value is about
    // 77.87 * 0.8415 = 65.5, which is stored as byte 194.
    const float expected =
        static_cast<float>(std::sin(1.0) * static_cast<float>(std::tan(1.0) * 50));
    EXPECT_EQ(rig.generator.sample2(), expected);
    for (int p = 0; p < kTablePoints; ++p) ASSERT_EQ(rig.voice.wave2[p], *TableByte(expected));
}

TEST(Generator, NoiseShapeRepeatsItsLastNumberAtHarmonicZero) {
    GeneratorRig rig;
    rig.clock.Set(2.0);
    rig.Note(3, 50, 5, 0);
    rig.generator.Pass();
    const std::uint8_t last = rig.voice.wave1[360];
    const float last_sample = rig.generator.sample1();
    // The tone is changed directly on the voice, so the noise keeps the state that the first pass
    // left.
    rig.voice.tone = 0;
    rig.generator.Pass();
    for (int p = 0; p < kTablePoints; ++p) ASSERT_EQ(rig.voice.wave1[p], last) << p;
    EXPECT_EQ(rig.generator.sample1(), last_sample);
}

TEST(Generator, NoiseIsTheSameInEveryRunAndNeverNegative) {
    GeneratorRig first;
    GeneratorRig second;
    for (GeneratorRig* rig : {&first, &second}) {
        rig->Note(6, 50, 5, 0);
        rig->generator.Pass();
        rig->generator.Pass();
    }
    EXPECT_EQ(first.voice.wave1, second.voice.wave1);
    std::set<int> distinct(first.voice.wave1.begin(), first.voice.wave1.end());
    // A constant table would also pass the equality and range checks; this rules it out.
    EXPECT_GT(distinct.size(), 30u);
    // tan(r) * 50 for r in [0, 1): 128 up to 128 + 77.9.
    EXPECT_GE(*std::min_element(first.voice.wave1.begin(), first.voice.wave1.end()), 128);
    EXPECT_LE(*std::max_element(first.voice.wave1.begin(), first.voice.wave1.end()), 206);
}

TEST(Generator, BytesOutOfRangeKeepTheirOldValue) {
    // Noise at level 100: tan(r) * 100 passes 127.5 for r above about 0.906.
    GeneratorRig rig;
    // If the numbers spread evenly over [0, 1), about 9% of the points are refused. The limits at
    // the end are set loosely around that.
    rig.Note(4, 100, 5, 0);
    rig.voice.wave1.fill(7);  // a value this shape can never store
    rig.generator.Pass();
    int kept = 0;
    int stored = 0;
    for (std::uint8_t byte : rig.voice.wave1) {
        if (byte == 7) {
            ++kept;
        } else {
            ++stored;
            EXPECT_GE(byte, 128);
        }
    }
    EXPECT_GT(kept, 5);
    EXPECT_GT(stored, 250);
}

TEST(Generator, FullLevelSineStaysWithinFourTo252) {
    for (int tone = 1; tone <= 24; ++tone) {
        GeneratorRig rig;
        rig.Note(tone, 124, 7, 0);
        rig.generator.Pass();
        const auto [low, high] =
            std::minmax_element(rig.voice.wave1.begin(), rig.voice.wave1.end());
        EXPECT_GE(*low, 4) << tone;
        EXPECT_LE(*high, 252) << tone;
        // Only tone 1 is held to the exact extremes, because a higher tone can step over the
        // crest. Tone 24 moves 24 degrees per point and gets no nearer than 96 degrees, where 124
        // * sin gives 123.3 and byte 251.
        if (tone == 1) {
            EXPECT_EQ(*low, 4);
            EXPECT_EQ(*high, 252);
            EXPECT_EQ(rig.voice.peak1, 124);
        }
    }
}

TEST(Generator, ShapeSixLeavesAResidueAtLevelZero) {
    GeneratorRig rig;
    rig.clock.Set(1.0);
    rig.voice.am1_rate = 1;
    rig.Note(3, 0, 6, 6);
    rig.generator.Pass();
    for (const WaveTable* table : {&rig.voice.wave1, &rig.voice.wave2}) {
        std::set<int> seen(table->begin(), table->end());
        EXPECT_GT(seen.size(), 1u);
        EXPECT_GE(*seen.begin(), 126);  // residue within -2..1
        EXPECT_LE(*seen.rbegin(), 129);
    }
    const ScopeDot* dots = rig.meters.dots(MeterBox::Scope1);
    // The check takes y = 125 as the height of a zero sample, so one dot elsewhere shows that the
    // residue reaches the scope too.
    const bool any_nonzero =
        std::any_of(dots, dots + kTablePoints, [](const ScopeDot& d) { return d.y != 125.0f; });
    EXPECT_TRUE(any_nonzero);
}

TEST(Generator, PointZeroUsesTheAmplitudeOfThePreviousPass) {
    GeneratorRig rig;
    rig.clock.Set(1.0);
    rig.voice.am1_rate = 1;
    rig.Note(2, 50, 0, 5);  // oscillator 2: tan(cos x), not zero at x = 0
    // This stands in for an earlier pass at level 0: point 0 still reads this amplitude, while the
    // later points use the level of the note.
    rig.voice.amplitude2 = 0;
    rig.generator.Pass();
    EXPECT_EQ(rig.voice.wave2[0], 128);
    EXPECT_NE(rig.voice.wave2[1], 128);
    EXPECT_EQ(rig.voice.amplitude1, 50);
    EXPECT_EQ(rig.voice.amplitude2, 50);
    rig.generator.Pass();
    EXPECT_NE(rig.voice.wave2[0], 128);
}

TEST(Generator, FrequencyModulatorRoundsTheHarmonic) {
    struct Case {
        double seconds;
        int harmonic;  // round(cos(seconds * 2 / 2) * 10)
    };
    // At 2 seconds cos(2) * 10 = -4.16, which rounds to harmonic -4. The second rig plays that
    // harmonic as its tone without modulation, and the tables must match byte for byte.
    for (const Case c : {Case{0.0, 10}, Case{1.0, 5}, Case{2.0, -4}, Case{std::numbers::pi, -10}}) {
        GeneratorRig modulated;
        modulated.clock.Set(c.seconds);
        modulated.voice.fm_rate = 2;
        modulated.Note(10, 40, 7, 0);
        modulated.generator.Pass();
        GeneratorRig plain;
        plain.clock.Set(c.seconds);
        plain.Note(c.harmonic, 40, 7, 0);
        plain.generator.Pass();
        EXPECT_EQ(modulated.voice.wave1, plain.voice.wave1) << c.seconds;
    }
}

// The harmonic is written out by hand rather than taken from the generator, so the first five
// fields must be changed together. In the last case cos(1.35 * 4 / 2) * 5 = -4.52, hence -5.
struct CutCase {
    int tone;
    int fm_rate;
    int am1_rate;
    double seconds;
    int harmonic;  // round(cos(seconds * fm_rate / 2) * tone)
    int cut1;      // oscillator 2 gets half of it
    int level;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << "harmonic" << c.harmonic << "_cut" << c.cut1;
}

class CutStages : public ::testing::TestWithParam<CutCase> {};

// Where a stage runs it divides by 10 ln(harmonic / (cut / 10) + 1): an amplifier at small
// harmonics, a sign flip just below zero. Bytes pushed out of range keep their old value.
TEST_P(CutStages, DivideByTenTimesTheLogOfHarmonicOverCutWhereItExists) {
    const CutCase c = GetParam();
    GeneratorRig rig;
    rig.clock.Set(c.seconds);
    rig.voice.fm_rate = static_cast<std::int16_t>(c.fm_rate);
    rig.voice.am1_rate = static_cast<std::int16_t>(c.am1_rate);
    rig.voice.cut1 = static_cast<std::int16_t>(c.cut1);
    rig.voice.cut2 = static_cast<std::int16_t>(c.cut1 / 2);
    rig.Note(c.tone, c.level, 7, 0);
    WaveTable threes;
    threes.fill(3);
    rig.voice.wave1 = threes;
    rig.voice.wave2 = threes;
    rig.generator.Pass();
    // The generator keeps its time as a float, and 1.35 has no exact float, so the reference must
    // start from the same narrowed value.
    const double seconds = static_cast<float>(c.seconds);
    const Samples s1 = Reference(1, 7, c.harmonic, c.level, seconds, c.am1_rate, c.cut1);
    const Samples s2 = Reference(2, 0, c.harmonic, c.level, seconds, c.am1_rate, c.cut1 / 2);
    EXPECT_EQ(rig.voice.wave1, BytesAfter(s1, threes));
    EXPECT_EQ(rig.voice.wave2, BytesAfter(s2, threes));
    // Peaks count samples that the table refuses. At level 40 and harmonic 1, oscillator 1 reaches
    // about 217, far above the largest storable sample.
    EXPECT_EQ(rig.voice.peak1, PeakOf(s1));
    EXPECT_EQ(rig.voice.peak2, PeakOf(s2));
}

INSTANTIATE_TEST_SUITE_P(
    Divisors, CutStages,
    ::testing::Values(CutCase{1, 0, 1, 1.0, 1, 1000, 10},    // about x10 and x5
                      CutCase{1, 0, 1, 1.0, 1, 1000, 40},    // the peaks leave 0..255
                      CutCase{12, 0, 1, 1.0, 12, 1000, 60},  // divisor 1.133
                      CutCase{24, 0, 1, 1.0, 24, 2000, 60},
                      CutCase{5, 4, 3, 1.35, -5, 100, 60}));  // flip; oscillator 2: ln 0, skipped

TEST(Generator, CutIsSkippedWhereItsDivisorCannotBeFormed) {
    struct Case {
        int tone;
        double seconds;
        int cut1;
    };
    // Harmonic 0 (ln 1 = 0), -10 at cut 100 (ln 0), -20 at cut 100 (ln of a negative).
    for (const Case c :
         {Case{0, 0.0, 1000}, Case{10, std::numbers::pi, 100}, Case{20, std::numbers::pi, 100}}) {
        GeneratorRig with_cut;
        GeneratorRig without;
        // Both rigs make the same first pass so that their noise stands at the same state. After
        // that the cut is their only difference.
        for (GeneratorRig* rig : {&with_cut, &without}) {
            rig->Note(3, 40, 5, 0);  // noise, so that harmonic 0 still sounds
            rig->generator.Pass();
            rig->clock.Set(c.seconds);
            rig->voice.fm_rate = 2;
            rig->voice.tone = static_cast<std::int16_t>(c.tone);
        }
        with_cut.voice.cut1 = static_cast<std::int16_t>(c.cut1);
        with_cut.generator.Pass();
        without.generator.Pass();
        EXPECT_EQ(with_cut.voice.wave1, without.voice.wave1) << c.tone;
        EXPECT_EQ(with_cut.generator.sample1(), without.generator.sample1()) << c.tone;
        // Without this the equality above would prove little, since zero divided by any divisor is
        // still zero.
        EXPECT_NE(with_cut.generator.sample1(), 0.0f);
    }
}

TEST(Generator, AFailingClockKeepsTheLastTime) {
    GeneratorRig rig;
    rig.clock.Set(4.25);
    rig.generator.Pass();
    rig.clock.SetFailing(true);
    // The new time is set while the clock fails, so a pass that took it anyway would show 9
    // instead of 4.25.
    rig.clock.Set(9.0);
    rig.generator.Pass();
    EXPECT_EQ(rig.generator.seconds(), 4.25f);
}

// Both buffers are written after the points, each followed by its own bar, after a clear.
TEST(Generator, WritesEachTableBeforeDrawingItsBar) {
    struct Snapshot {
        int dots1, dots2;
        bool bar1, bar2;
    };
    // The generator calls WriteWave in the middle of its pass, so this device can record what the
    // meters show at that moment. It keeps a reference to the meters, which must outlive it.
    class WatchingDevice final : public SoundDevice {
      public:
        explicit WatchingDevice(const MeterFrame& meters) : meters_(meters) {}
        Status InitSound() override { return Success(); }
        Status Play(int) override { return Success(); }
        bool WriteWave(int index, const WaveTable&) override {
            seen[index] = {meters_.dot_count(MeterBox::Scope1), meters_.dot_count(MeterBox::Scope2),
                           meters_.bar(MeterBox::LevelBar1).drawn,
                           meters_.bar(MeterBox::LevelBar2).drawn};
            return true;
        }
        void ReleaseSound() override {}
        void SetRateConversion(RateConversion) override {}
        Snapshot seen[2] = {};

      private:
        const MeterFrame& meters_;
    };
    VoiceState voice;
    ManualClock clock;
    MeterFrame meters;
    WatchingDevice device(meters);
    Generator generator(voice, clock, device, meters);
    meters.DrawLevelBar(50, MeterBox::LevelBar1);  // left from an earlier pass: cleared first
    meters.DrawLevelBar(50, MeterBox::LevelBar2);
    generator.Pass();
    // Both scopes are already full at the first write, so the points of both oscillators come
    // before either buffer is written.
    EXPECT_EQ(device.seen[0].dots1, kTablePoints);
    EXPECT_EQ(device.seen[0].dots2, kTablePoints);
    EXPECT_FALSE(device.seen[0].bar1);
    EXPECT_FALSE(device.seen[0].bar2);
    // Bar 1 appears between the two writes and bar 2 only after the second, which fixes the order
    // as write, bar, write, bar.
    EXPECT_TRUE(device.seen[1].bar1);
    EXPECT_FALSE(device.seen[1].bar2);
    EXPECT_TRUE(meters.bar(MeterBox::LevelBar2).drawn);
}

}  // namespace
}  // namespace gridlume
