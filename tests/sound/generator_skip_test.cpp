// SPDX-License-Identifier: GPL-3.0-or-later
// A generator that leaves out passes which would repeat the last one, run side by side with one
// that computes every pass, through long random sequences of voice changes, clock values and
// passes. Whatever either can be seen to hold must agree after every pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "generator_rig.h"

namespace gridlume {
namespace {

using testing::BasicGeneratorRig;
using testing::GeneratorRig;
using testing::MovingClock;

std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The first difference between the two rigs, or an empty string; the kept time only if asked.
template <typename Rig>
std::string FirstDifference(Rig& a, Rig& b, bool with_seconds = true) {
    std::ostringstream out;
    const VoiceState& va = a.voice;
    const VoiceState& vb = b.voice;
    for (int p = 0; p < kTablePoints; ++p) {
        if (va.wave1[p] != vb.wave1[p]) out << "wave1[" << p << "] ";
        if (va.wave2[p] != vb.wave2[p]) out << "wave2[" << p << "] ";
    }
    if (va.peak1 != vb.peak1 || va.peak2 != vb.peak2) out << "peaks ";
    if (va.amplitude1 != vb.amplitude1 || va.amplitude2 != vb.amplitude2) out << "amplitudes ";
    if (Bits(a.generator.sample1()) != Bits(b.generator.sample1())) out << "sample1 ";
    if (Bits(a.generator.sample2()) != Bits(b.generator.sample2())) out << "sample2 ";
    if (with_seconds && Bits(a.generator.seconds()) != Bits(b.generator.seconds())) {
        out << "seconds ";
    }
    for (int index = 0; index < 2; ++index) {
        if (a.device.write_count(index) != b.device.write_count(index)) out << "write count ";
        if (a.device.last_written(index) != b.device.last_written(index)) out << "buffer ";
    }
    for (MeterBox box :
         {MeterBox::Scope1, MeterBox::LevelBar1, MeterBox::Scope2, MeterBox::LevelBar2}) {
        const int count = a.meters.dot_count(box);
        if (count != b.meters.dot_count(box)) {
            out << "dot count of box " << static_cast<int>(box) << " ";
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const ScopeDot da = a.meters.dots(box)[i];
            const ScopeDot db = b.meters.dots(box)[i];
            if (Bits(da.x) != Bits(db.x) || Bits(da.y) != Bits(db.y)) {
                out << "dot " << i << " of box " << static_cast<int>(box) << " ";
                break;
            }
        }
        const LevelBar& ba = a.meters.bar(box);
        const LevelBar& bb = b.meters.bar(box);
        if (ba.drawn != bb.drawn || ba.length != bb.length || !(ba.colour == bb.colour)) {
            out << "bar of box " << static_cast<int>(box) << " ";
        }
    }
    return out.str();
}

// Draws voices that are mostly still, so that long runs of unchanged passes come up, with
// moving modulators, noise, the residue shape, cuts that fail and clocks that fail mixed in.
class Script {
  public:
    explicit Script(unsigned seed) : random_(seed) {}

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }

    std::int16_t Speed() { return static_cast<std::int16_t>(Chance(85) ? 0 : Pick(1, 100)); }
    std::int16_t Level() {
        const int levels[] = {0, 0, 1, 13, 50, 100, 124};
        return static_cast<std::int16_t>(levels[Pick(0, 6)]);
    }
    std::int16_t Cut() {
        const int cuts[] = {0, 0, 0, 1, 100, 1000, 2000};
        return static_cast<std::int16_t>(cuts[Pick(0, 6)]);
    }
    std::int16_t Tone() {
        return static_cast<std::int16_t>(Chance(90) ? Pick(0, 24) : Pick(-12, -1));
    }

    // A change to the voice, applied alike to both.
    void ChangeVoice(VoiceState& a, VoiceState& b) {
        VoiceState& v = a;
        switch (Pick(0, 6)) {
            case 0:  // a whole note, as the trigger starts one
                v.tone = Tone();
                v.shape1 = static_cast<std::int16_t>(Pick(0, 7));
                v.shape2 = static_cast<std::int16_t>(Pick(0, 7));
                v.fm_rate = Speed();
                v.am1_rate = Speed();
                v.am2_rate = Speed();
                v.cut1 = Cut();
                v.cut2 = Cut();
                v.level = Level();
                v.amplitude1 = v.amplitude2 = v.level;
                break;
            case 1:  // the envelope moves; the amplitudes follow at the next pass
            case 2:
                v.level = Level();
                break;
            case 3:
                v.shape1 = static_cast<std::int16_t>(Pick(0, 7));
                break;
            case 4:
                v.shape2 = static_cast<std::int16_t>(Pick(0, 7));
                break;
            case 5:
                v.fm_rate = Speed();
                v.am1_rate = Speed();
                v.am2_rate = Speed();
                break;
            case 6:
                v.cut1 = Cut();
                v.cut2 = Cut();
                break;
        }
        // Only the fields the note trigger, the envelope and the board write.
        b.level = v.level;
        b.amplitude1 = v.amplitude1;
        b.amplitude2 = v.amplitude2;
        b.tone = v.tone;
        b.fm_rate = v.fm_rate;
        b.am1_rate = v.am1_rate;
        b.am2_rate = v.am2_rate;
        b.cut1 = v.cut1;
        b.cut2 = v.cut2;
        b.shape1 = v.shape1;
        b.shape2 = v.shape2;
    }

    // A new clock value: mostly the next millisecond, at times a jump, a coarse hour of
    // uptime, zero of either sign, a negative time, no finite time at all, or a failing read.
    // A clock that promises plain readings gets only the times among them of 0 or more.
    template <typename ClockKind>
    void ChangeClock(ClockKind& a, ClockKind& b, bool plain_only = false) {
        double value = now_;
        bool failing = false;
        switch (plain_only ? std::array{0, 1, 2, 9}[Pick(0, 3)] : Pick(0, 9)) {
            case 0:
                value = Pick(0, 100000) / 7.0;
                break;
            case 1:
                value = 1e7 + Pick(0, 1000);
                break;
            case 2:
                value = Chance(50) || plain_only ? 0.0 : -0.0;
                break;
            case 3:
                value = -Pick(1, 5000) / 3.0;
                break;
            case 4:
                value = Chance(50) ? std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::quiet_NaN();
                break;
            case 5:
                failing = true;
                break;
            default:
                value = now_ + 0.001;
                break;
        }
        if (std::isfinite(value) && value >= 0) now_ = value;
        for (ClockKind* clock : {&a, &b}) {
            clock->Set(value);
            clock->SetFailing(failing);
        }
    }

  private:
    std::mt19937 random_;
    double now_ = 0.0;
};

class GeneratorSkip : public ::testing::TestWithParam<unsigned> {};

TEST_P(GeneratorSkip, SkippingChangesNothingThatCanBeSeen) {
    GeneratorRig skipping;
    GeneratorRig computing;
    computing.generator.SetSkipUnchanged(false);
    Script script(GetParam());
    int passes = 0;
    int steady_passes = 0;
    for (int event = 0; event < 8000; ++event) {
        const int roll = script.Pick(1, 100);
        if (roll <= 6) {
            script.ChangeVoice(skipping.voice, computing.voice);
        } else if (roll <= 16) {
            script.ChangeClock(skipping.clock, computing.clock);
        } else {
            // A steady generator's next pass, at a plain time, is left out and changes nothing.
            const std::optional<float> next = skipping.clock.ClockSeconds();
            const bool steady =
                skipping.generator.Steady() && next && std::isfinite(*next) && !std::signbit(*next);
            const VoiceState before = skipping.voice;
            const std::uint32_t sample1 = Bits(skipping.generator.sample1());
            const std::uint32_t sample2 = Bits(skipping.generator.sample2());
            const std::uint64_t serial = skipping.meters.serial();
            const std::uint64_t skipped = skipping.generator.skipped_passes();
            skipping.generator.Pass();
            computing.generator.Pass();
            ++passes;
            const std::string difference = FirstDifference(skipping, computing);
            ASSERT_EQ(difference, "") << "pass " << passes << ", event " << event;
            if (steady) {
                ++steady_passes;
                const VoiceState& after = skipping.voice;
                ASSERT_EQ(skipping.generator.skipped_passes(), skipped + 1) << "pass " << passes;
                ASSERT_TRUE(after.wave1 == before.wave1 && after.wave2 == before.wave2 &&
                            after.peak1 == before.peak1 && after.peak2 == before.peak2 &&
                            Bits(skipping.generator.sample1()) == sample1 &&
                            Bits(skipping.generator.sample2()) == sample2 &&
                            skipping.meters.serial() == serial)
                    << "a steady generator's pass " << passes << " changed what it keeps";
            }
        }
    }
    EXPECT_GT(steady_passes, 0);
    EXPECT_EQ(computing.generator.skipped_passes(), 0u);
    // The comparison means something only if a good share of passes really was left out.
    EXPECT_GT(skipping.generator.skipped_passes(), static_cast<std::uint64_t>(passes / 5));
    EXPECT_LT(skipping.generator.skipped_passes(), static_cast<std::uint64_t>(passes));
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratorSkip, ::testing::Values(3u, 14u, 2718u));

// A generator that reads a clock promising plain times once a pass where it may, and leaves out
// repeats, against one that reads the same clock, moving on at every reading, at every point
// and computes every pass. Everything must agree after every pass; the time kept differs only in
// which reading of the pass it is.
class OneClockReading : public ::testing::TestWithParam<unsigned> {};

TEST_P(OneClockReading, ChangesNothingThatCanBeSeen) {
    using Rig = BasicGeneratorRig<MovingClock>;
    Rig reading_once(true);
    Rig reading_always(false);
    reading_always.generator.SetSkipUnchanged(false);
    Script script(GetParam());
    int passes = 0;
    for (int event = 0; event < 8000; ++event) {
        const int roll = script.Pick(1, 100);
        if (roll <= 6) {
            script.ChangeVoice(reading_once.voice, reading_always.voice);
        } else if (roll <= 16) {
            script.ChangeClock(reading_once.clock, reading_always.clock, true);
        } else {
            const VoiceState& v = reading_once.voice;
            const bool still = v.fm_rate == 0 && v.am1_rate == 0 && v.am2_rate == 0;
            for (Rig* rig : {&reading_once, &reading_always}) {
                rig->clock.NewPass();
                rig->generator.Pass();
            }
            ++passes;
            const std::string difference = FirstDifference(reading_once, reading_always, !still);
            ASSERT_EQ(difference, "") << "pass " << passes << ", event " << event;
            if (still) {
                ASSERT_EQ(Bits(reading_once.generator.seconds()), Bits(reading_once.clock.first()))
                    << "pass " << passes << " keeps the one reading it took";
            }
        }
    }
    // Meaningful only if many passes really read the clock once.
    EXPECT_LT(reading_once.clock.reads() * 2, reading_always.clock.reads());
}

INSTANTIATE_TEST_SUITE_P(Seeds, OneClockReading, ::testing::Values(5u, 27u, 1414u));

// Readings a computed pass takes: one from a plain clock while every modulator stands still,
// noise included, since noise does not follow the time; one at each point otherwise.
TEST(OneClockReading, OnlyAStillPassOnAPlainClockReadsOnce) {
    struct Case {
        const char* what;
        bool plain;
        int shape1, fm_rate, am1_rate, am2_rate;
        std::uint64_t reads;
    };
    const std::uint64_t every = kTablePoints;
    const Case cases[] = {
        {"still, plain clock", true, 7, 0, 0, 0, 1},
        {"still noise, plain clock", true, 5, 0, 0, 0, 1},
        {"still, clock without the promise", false, 7, 0, 0, 0, every},
        {"frequency modulator", true, 7, 1, 0, 0, every},
        {"first amplitude modulator", true, 7, 0, 1, 0, every},
        {"second amplitude modulator", true, 7, 0, 0, 1, every},
    };
    for (const Case& c : cases) {
        BasicGeneratorRig<MovingClock> rig(c.plain);
        rig.generator.SetSkipUnchanged(false);
        rig.Note(9, 50, c.shape1, 0);
        rig.voice.fm_rate = static_cast<std::int16_t>(c.fm_rate);
        rig.voice.am1_rate = static_cast<std::int16_t>(c.am1_rate);
        rig.voice.am2_rate = static_cast<std::int16_t>(c.am2_rate);
        rig.clock.Set(3.0);
        rig.generator.Pass();
        EXPECT_EQ(rig.clock.reads(), c.reads) << c.what;
    }
}

// The passes that cannot be shown to repeat are always computed, however long they stand.
TEST(GeneratorSkip, NoiseMovingModulatorsAndOddTimesAreAlwaysComputed) {
    struct Case {
        const char* what;
        int shape1, fm_rate, am1_rate, am2_rate;
        double seconds;
    };
    const Case cases[] = {
        {"noise on oscillator 1", 5, 0, 0, 0, 1.0},
        {"frequency modulator", 7, 1, 0, 0, 1.0},
        {"first amplitude modulator", 7, 0, 1, 0, 1.0},
        {"second amplitude modulator", 7, 0, 0, 1, 1.0},
        {"shape 6's residue under the frequency modulator", 6, 1, 0, 0, 1.0},
        {"shape 6's residue under the first amplitude modulator", 6, 0, 1, 0, 1.0},
        {"negative time", 7, 0, 0, 0, -1.0},
        {"no finite time", 7, 0, 0, 0, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        GeneratorRig rig;
        rig.Note(9, 0, c.shape1, 0);
        rig.voice.fm_rate = static_cast<std::int16_t>(c.fm_rate);
        rig.voice.am1_rate = static_cast<std::int16_t>(c.am1_rate);
        rig.voice.am2_rate = static_cast<std::int16_t>(c.am2_rate);
        rig.clock.Set(c.seconds);
        for (int pass = 0; pass < 10; ++pass) rig.generator.Pass();
        EXPECT_EQ(rig.generator.skipped_passes(), 0u) << c.what;
    }
}

// A still voice at a steady level repeats from its second pass on, shape 6's residue included,
// since its first pass left nothing it found, and a change of any field it reads brings the
// computation back.
TEST(GeneratorSkip, AStillVoiceRepeatsUntilAFieldItReadsChanges) {
    GeneratorRig rig;
    rig.Note(3, 0, 6, 6);
    rig.clock.Set(2.0);
    rig.generator.Pass();
    EXPECT_EQ(rig.generator.skipped_passes(), 0u);
    rig.generator.Pass();
    EXPECT_EQ(rig.generator.skipped_passes(), 1u) << "the first pass kept nothing it found";
    const WaveTable residue = rig.voice.wave1;
    EXPECT_LT(std::count(residue.begin(), residue.end(), 128), kTablePoints)
        << "shape 6 leaves a residue at level 0";
    for (int pass = 0; pass < 5; ++pass) {
        rig.clock.Advance(0.001);
        rig.generator.Pass();
    }
    EXPECT_EQ(rig.generator.skipped_passes(), 6u);
    EXPECT_EQ(rig.voice.wave1, residue);
    EXPECT_FLOAT_EQ(rig.generator.seconds(), 2.005f);

    const std::uint64_t skipped = rig.generator.skipped_passes();
    rig.voice.cut2 = 100;
    rig.generator.Pass();
    EXPECT_EQ(rig.generator.skipped_passes(), skipped);
}

// A note's pass followed by another with the same voice, as a step's own pass and the pass
// timer's next one are, with whatever stood in the tables and the kept samples before the first
// of them: the second is left out when the first kept nothing it found, or only a sample it then
// left as it was, and gives what computing it gives, even over tables written in between.
TEST(GeneratorSkip, TheSecondPassOfANoteRepeatsItsFirst) {
    struct Case {
        const char* what;
        int tone, level, shape1, shape2, cut1, cut2;
        std::uint64_t skipped;
    };
    const Case cases[] = {
        {"sine on both, oscillator 2 silent for its still modulator", 9, 100, 7, 7, 0, 0, 1},
        {"one shared formula on both", 5, 60, 2, 2, 0, 0, 1},
        {"cuts on both", 12, 80, 4, 1, 100, 1000, 1},
        {"a level whose bytes do not fit keeps the old bytes", 9, 200, 7, 7, 0, 0, 0},
        {"a negative harmonic under a cut that cannot be formed", -3, 50, 7, 7, 1, 0, 1},
        {"a shape with no formula keeps the sample found", 9, 50, 9, 7, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (const bool scribble : {false, true}) {
            GeneratorRig skipping;
            GeneratorRig computing;
            computing.generator.SetSkipUnchanged(false);
            for (GeneratorRig* rig : {&skipping, &computing}) {
                // A first note, so that the second starts from tables and samples of its own.
                rig->Note(17, 90, 3, 5);
                rig->clock.Set(1.0);
                rig->generator.Pass();
                rig->Note(c.tone, c.level, c.shape1, c.shape2);
                rig->voice.cut1 = static_cast<std::int16_t>(c.cut1);
                rig->voice.cut2 = static_cast<std::int16_t>(c.cut2);
                rig->generator.Pass();
                if (scribble) {
                    rig->voice.wave1.fill(7);
                    rig->voice.wave2.fill(250);
                }
                rig->clock.Advance(0.001);
                rig->generator.Pass();
            }
            EXPECT_EQ(skipping.generator.skipped_passes(), c.skipped) << c.what;
            EXPECT_EQ(FirstDifference(skipping, computing), "")
                << c.what << (scribble ? ", tables written between" : "");
        }
    }
}

// A looped pattern: step voices played in turn, each step's note pass followed by the pass timer's
// next pass and a pass after the envelope has moved the level, round after round, with the tables
// written over between some passes. While the generator keeps the computed passes of every step,
// every round after the first takes each note's pass and each envelope pass back instead of
// computing them; with more, the oldest is given up before its step comes round again, so nothing
// is taken back. Either way every pass gives what computing it gives, against a
// generator that only skips repeats of the last pass and one that computes every pass.
TEST(GeneratorRecall, ALoopedPatternsPassesGiveWhatComputingThemGives) {
    struct Step {
        int tone, level, shape1, shape2, cut1, cut2;
    };
    // Still voices of every kind a computed pass keeps: nothing found (shared formulas, cuts,
    // shape 6's residue) and oscillator 2's found sample (sine on both).
    // The first finds nothing, so that it is taken back whatever the last step left.
    const Step kinds[] = {
        {5, 60, 2, 2, 0, 0},    {9, 100, 7, 7, 0, 0}, {12, 80, 4, 1, 100, 1000},
        {3, 0, 6, 6, 0, 0},     {-3, 50, 7, 7, 1, 0}, {17, 90, 3, 0, 0, 0},
        {0, 40, 1, 6, 0, 2000}, {24, 50, 0, 5, 0, 0}, {7, 13, 6, 2, 1000, 1000},
    };
    struct Case {
        const char* what;
        int steps;
        bool recalled;
    };
    const Case cases[] = {
        {"two step voices", 2, true},
        {"five step voices", 5, true},
        {"as many step voices as their passes are kept", Generator::kKeptPasses / 2, true},
        {"one step voice more than that", Generator::kKeptPasses / 2 + 1, false},
        {"twice as many step voices as are kept", 2 * Generator::kKeptPasses, false},
    };
    constexpr int kRounds = 4;
    for (const Case& c : cases) {
        GeneratorRig recalling;
        GeneratorRig repeating;
        repeating.generator.SetRecallPasses(false);
        GeneratorRig computing;
        computing.generator.SetSkipUnchanged(false);
        recalling.clock.Set(0.5);
        repeating.clock.Set(0.5);
        computing.clock.Set(0.5);
        int steps_played = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int step = 0; step < c.steps; ++step) {
                // Each step its own voice: the kinds in turn, each at a tone of its own.
                const Step& kind = kinds[step % std::size(kinds)];
                const int tone = kind.tone + static_cast<int>(step / std::size(kinds));
                for (GeneratorRig* rig : {&recalling, &repeating, &computing}) {
                    rig->Note(tone, kind.level, kind.shape1, kind.shape2);
                    rig->voice.cut1 = static_cast<std::int16_t>(kind.cut1);
                    rig->voice.cut2 = static_cast<std::int16_t>(kind.cut2);
                    rig->generator.Pass();
                    if ((step + round) % 3 == 0) {
                        rig->voice.wave1.fill(7);
                        rig->voice.wave2.fill(250);
                    }
                    rig->clock.Advance(0.001);
                    rig->generator.Pass();
                    rig->clock.Advance(0.001);
                    // The envelope moves on; the amplitudes follow at this pass.
                    ++rig->voice.level;
                    rig->generator.Pass();
                    rig->clock.Advance(0.001);
                }
                ++steps_played;
                ASSERT_EQ(FirstDifference(recalling, computing), "")
                    << c.what << ", round " << round << ", step " << step;
                ASSERT_EQ(FirstDifference(repeating, computing), "")
                    << c.what << ", round " << round << ", step " << step;
            }
        }
        const std::uint64_t taken_back =
            c.recalled ? static_cast<std::uint64_t>(2 * (kRounds - 1) * c.steps) : 0u;
        EXPECT_EQ(recalling.generator.recalled_passes(), taken_back) << c.what;
        EXPECT_EQ(repeating.generator.recalled_passes(), 0u) << c.what;
        EXPECT_EQ(computing.generator.recalled_passes(), 0u) << c.what;
        // The pass after each note's pass repeats it, whether that one was computed or taken back.
        EXPECT_EQ(recalling.generator.skipped_passes(), static_cast<std::uint64_t>(steps_played))
            << c.what;
    }
}

// A kept pass is taken back only by a pass that reads what it read: a pass computed with one
// voice, another voice's pass in between, then the first voice again with one input changed.
// The pass is then computed, and gives what computing it gives.
TEST(GeneratorRecall, AKeptPassIsNotTakenWhenAnythingItReadsDiffers) {
    struct Case {
        const char* what;
        void (*change)(VoiceState&);
        std::uint64_t recalled;
    };
    const Case cases[] = {
        {"nothing differs", [](VoiceState&) {}, 1},
        {"the level, as another note's",
         [](VoiceState& v) { v.level = v.amplitude1 = v.amplitude2 = 61; }, 0},
        {"the level moved on by the envelope", [](VoiceState& v) { v.level = 61; }, 0},
        {"oscillator 1's amplitude behind the level", [](VoiceState& v) { v.amplitude1 = 20; }, 0},
        {"oscillator 2's amplitude behind the level", [](VoiceState& v) { v.amplitude2 = 20; }, 0},
        {"the tone", [](VoiceState& v) { v.tone = 10; }, 0},
        {"the frequency modulator", [](VoiceState& v) { v.fm_rate = 1; }, 0},
        {"the first amplitude modulator", [](VoiceState& v) { v.am1_rate = 1; }, 0},
        {"the second amplitude modulator", [](VoiceState& v) { v.am2_rate = 1; }, 0},
        {"oscillator 1's cut", [](VoiceState& v) { v.cut1 = 100; }, 0},
        {"oscillator 2's cut", [](VoiceState& v) { v.cut2 = 100; }, 0},
        {"oscillator 1's shape", [](VoiceState& v) { v.shape1 = 4; }, 0},
        {"oscillator 2's shape", [](VoiceState& v) { v.shape2 = 4; }, 0},
    };
    for (const Case& c : cases) {
        // A pass that found nothing (one shared formula on both), one that read sample 2.
        for (const int shape : {2, 7}) {
            GeneratorRig recalling;
            GeneratorRig computing;
            computing.generator.SetSkipUnchanged(false);
            for (GeneratorRig* rig : {&recalling, &computing}) {
                rig->clock.Set(1.0);
                rig->Note(9, 60, shape, shape);
                rig->generator.Pass();
                rig->Note(4, 30, 1, 4);
                rig->generator.Pass();
                rig->Note(9, 60, shape, shape);
                c.change(rig->voice);
                rig->clock.Advance(0.001);
                rig->generator.Pass();
            }
            EXPECT_EQ(recalling.generator.recalled_passes(), c.recalled)
                << c.what << ", shape " << shape;
            EXPECT_EQ(FirstDifference(recalling, computing), "") << c.what << ", shape " << shape;
        }
    }
}

// A pass that read oscillator 2's found sample is taken back only on finding the same sample: a
// moving voice in between leaves a sample of its own, and the pass is computed again.
TEST(GeneratorRecall, APassThatReadTheFoundSampleNeedsTheSameSample) {
    struct Case {
        const char* what;
        int am1_rate;
        std::uint64_t recalled;
    };
    const Case cases[] = {
        {"a still voice between leaves the sample as found", 0, 1},
        {"a moving voice between leaves a sample of its own", 13, 0},
    };
    for (const Case& c : cases) {
        GeneratorRig recalling;
        GeneratorRig computing;
        computing.generator.SetSkipUnchanged(false);
        std::uint32_t found = 0;
        std::uint32_t found_again = 0;
        for (GeneratorRig* rig : {&recalling, &computing}) {
            rig->clock.Set(1.0);
            found = Bits(rig->generator.sample2());
            rig->Note(9, 60, 7, 7);
            rig->generator.Pass();
            rig->Note(4, 30, 7, 7);
            rig->voice.am1_rate = static_cast<std::int16_t>(c.am1_rate);
            rig->clock.Advance(0.37);
            rig->generator.Pass();
            rig->voice.am1_rate = 0;
            found_again = Bits(rig->generator.sample2());
            rig->Note(9, 60, 7, 7);
            rig->generator.Pass();
        }
        EXPECT_EQ(found_again == found, c.recalled == 1) << c.what;
        EXPECT_EQ(recalling.generator.recalled_passes(), c.recalled) << c.what;
        EXPECT_EQ(FirstDifference(recalling, computing), "") << c.what;
    }
}

// A melody over more tones than the generator keeps the terms of, the level moving at every pass
// as an envelope moves it, on every shape that has terms, still and under the amplitude
// modulators: the kept terms give what computing them gives, and the passes of a tone that comes
// back take its terms instead of computing them.
TEST(GeneratorSkip, KeptToneTermsGiveWhatComputingThemGives) {
    struct Case {
        const char* what;
        int am1_rate, am2_rate;
    };
    const Case cases[] = {{"still", 0, 0}, {"under both amplitude modulators", 13, 7}};
    for (const Case& c : cases) {
        for (const int shape : {0, 1, 2, 3, 4, 6, 7}) {
            GeneratorRig kept;
            GeneratorRig computing;
            computing.generator.SetSkipUnchanged(false);
            int passes = 0;
            for (int round = 0; round < 3; ++round) {
                for (int tone = -2; tone < 20; ++tone) {
                    for (GeneratorRig* rig : {&kept, &computing}) {
                        rig->Note(tone, 40, shape, 7 - shape);
                        rig->voice.am1_rate = static_cast<std::int16_t>(c.am1_rate);
                        rig->voice.am2_rate = static_cast<std::int16_t>(c.am2_rate);
                        rig->clock.Set(0.25 + 0.001 * passes);
                    }
                    for (int level = 40; level <= 100; level += 20) {
                        for (GeneratorRig* rig : {&kept, &computing}) {
                            rig->voice.level = static_cast<std::int16_t>(level);
                            rig->generator.Pass();
                        }
                        ++passes;
                        ASSERT_EQ(FirstDifference(kept, computing), "")
                            << c.what << ", shape " << shape << ", tone " << tone << ", level "
                            << level;
                    }
                }
            }
            EXPECT_EQ(computing.generator.kept_term_points(), 0u);
            // 22 tones outnumber the kept ones, which are given up oldest first, so each tone's
            // first pass of a round computes its terms and its other passes find them.
            const std::uint64_t first_passes = 3 * 22;
            EXPECT_EQ(kept.generator.kept_term_points(),
                      static_cast<std::uint64_t>(passes - first_passes) * kTablePoints)
                << c.what << ", shape " << shape;
        }
    }
}

}  // namespace
}  // namespace gridlume
