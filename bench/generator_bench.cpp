// SPDX-License-Identifier: GPL-3.0-or-later
// The generator pass as Timer1 runs it, into the in-memory device and the meter model, against
// the cost of the trigonometric calls its formulas name. The typical and worst passes move the
// envelope level by one at every pass, as a sounding note does, and take nothing back from the
// kept passes, so that each is computed (the typical one then finds its tone's shape terms kept
// from the pass before); the new-tone pass also moves through more tones than the generator
// keeps the terms of, as no melody does, so that it computes them all; the repeated pass holds
// everything still, as an idle synth does, and is left out. The looped pass plays a note of its
// own at every pass, twelve tones in turn, as a looped pattern at 1 ms steps does, and takes
// them back from the kept passes after the first round.
#include <benchmark/benchmark.h>

#include <cmath>

#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "sound/offline_sound_device.h"

namespace gridlume {
namespace {

struct Voice {
    int shape1, shape2, fm_rate, am1_rate, am2_rate, cut1, cut2;
};
constexpr Voice kTypical{7, 7, 0, 0, 0, 0, 0};
constexpr Voice kWorst{4, 4, 37, 61, 23, 700, 1500};

// How the voice changes before each pass.
using Move = void (*)(VoiceState& voice, int pass);

void RunPasses(benchmark::State& state, const Voice& v, bool recall, Move move) {
    VoiceState voice;
    voice.tone = 9;
    voice.level = 100;
    voice.amplitude1 = voice.amplitude2 = voice.level;
    voice.shape1 = static_cast<std::int16_t>(v.shape1);
    voice.shape2 = static_cast<std::int16_t>(v.shape2);
    voice.fm_rate = static_cast<std::int16_t>(v.fm_rate);
    voice.am1_rate = static_cast<std::int16_t>(v.am1_rate);
    voice.am2_rate = static_cast<std::int16_t>(v.am2_rate);
    voice.cut1 = static_cast<std::int16_t>(v.cut1);
    voice.cut2 = static_cast<std::int16_t>(v.cut2);
    SteadyClock clock;  // the real clock, read at every point as in the app
    OfflineSoundDevice device;
    device.InitSound();
    device.Play(0);
    device.Play(1);
    MeterFrame meters;
    Generator generator(voice, clock, device, meters);
    generator.SetRecallPasses(recall);
    int pass = 0;
    for (auto _ : state) {
        move(voice, pass++);
        generator.Pass();
        benchmark::DoNotOptimize(voice.wave1.data());
        benchmark::DoNotOptimize(voice.wave2.data());
    }
    // The share of passes that were really computed rather than left out as repeats or taken
    // back from the kept ones.
    state.counters["computed"] =
        1.0 - static_cast<double>(generator.skipped_passes() + generator.recalled_passes()) /
                  state.iterations();
}

void LevelMoves(VoiceState& voice, int) {
    voice.level = static_cast<std::int16_t>(voice.level ^ 1);
}
void LevelAndToneMove(VoiceState& voice, int pass) {
    LevelMoves(voice, pass);
    voice.tone = static_cast<std::int16_t>(voice.tone % 40 + 1);
}
void NothingMoves(VoiceState&, int) {}
// A note as the trigger leaves it, twelve tones in turn: the amplitudes at the level.
void NoteAtEveryPass(VoiceState& voice, int pass) {
    voice.tone = static_cast<std::int16_t>(10 + pass % 12);
    voice.amplitude1 = voice.amplitude2 = voice.level;
}

// Two levels in turn would otherwise be taken back from the kept passes after the first two, so
// the moving passes take nothing back.
void BM_GeneratorPassTypical(benchmark::State& state) {
    RunPasses(state, kTypical, false, LevelMoves);
}
void BM_GeneratorPassNewTone(benchmark::State& state) {
    RunPasses(state, kTypical, false, LevelAndToneMove);
}
void BM_GeneratorPassWorst(benchmark::State& state) {
    RunPasses(state, kWorst, false, LevelMoves);
}
void BM_GeneratorPassRepeated(benchmark::State& state) {
    RunPasses(state, kTypical, false, NothingMoves);
}
void BM_GeneratorPassLooped(benchmark::State& state) {
    RunPasses(state, kTypical, true, NoteAtEveryPass);
}

// Every trigonometric and logarithm call a pass's formulas name for 361 points, one after
// another as written, with the clock read per point, and nothing else.
void BM_TrigOnlyTypical(benchmark::State& state) {
    SteadyClock clock;
    for (auto _ : state) {
        double sum = 0.0;
        for (int p = 0; p < kTablePoints; ++p) {
            const double seconds = *clock.ClockSeconds();
            const double x = static_cast<float>(p * 0.01745329251994) * 9.0;
            sum += std::cos(seconds * 0.0);                        // harmonic
            sum += std::sin(x) + std::sin(std::floor(x));          // shape 7 of each oscillator
            sum += std::cos(seconds * 0);                          // second modulator
            sum += std::cos(seconds * 0) + std::sin(seconds * 0);  // first modulator
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_TrigOnlyWorst(benchmark::State& state) {
    SteadyClock clock;
    for (auto _ : state) {
        double sum = 0.0;
        for (int p = 0; p < kTablePoints; ++p) {
            const double seconds = *clock.ClockSeconds();
            const double x = static_cast<float>(p * 0.01745329251994) * 9.0;
            sum += std::cos(seconds * 18.5);  // harmonic
            for (int oscillator = 0; oscillator < 2; ++oscillator) {
                // shape 4: sin, cos, cos(sin), sin(tan) twice
                sum += std::sin(x) * std::cos(x) * std::cos(std::sin(x)) * std::sin(std::tan(x)) *
                       std::sin(std::tan(x));
            }
            sum += std::cos(seconds * 23);                            // second modulator
            sum += std::cos(seconds * 61) + std::sin(seconds * 61);   // first modulator
            sum += std::log(9 / 70.0 + 1) + std::log(9 / 150.0 + 1);  // both cuts
        }
        benchmark::DoNotOptimize(sum);
    }
}

// One read of the clock a pass reads at each point, from the counter where this machine allows
// it, and from the steady clock alone.
void BM_ClockRead(benchmark::State& state) {
    SteadyClock clock(state.range(0) ? SteadyClock::Source::CounterWhereSound
                                     : SteadyClock::Source::SteadyOnly);
    for (int warm = 0; warm < 1000000 && !clock.counting() && state.range(0); ++warm) {
        benchmark::DoNotOptimize(clock.ClockSeconds());
    }
    for (auto _ : state) benchmark::DoNotOptimize(clock.ClockSeconds());
    state.counters["counter"] = clock.counting() ? 1 : 0;
}

BENCHMARK(BM_ClockRead)->Arg(1)->Arg(0);
BENCHMARK(BM_GeneratorPassTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratorPassNewTone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrigOnlyTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratorPassWorst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrigOnlyWorst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratorPassRepeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratorPassLooped)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gridlume
