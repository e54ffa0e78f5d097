// SPDX-License-Identifier: GPL-3.0-or-later
// The audio callback's work per device period: pick up fresh tables and render 256 frames,
// through the band-limiting filter and, for comparison, the raw conversion.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "sound/loop_mixer.h"

namespace gridlume {
namespace {

void CallbackPeriod(benchmark::State& state, RateConversion conversion) {
    const int rate = static_cast<int>(state.range(0));
    LoopMixer mixer;
    mixer.SetConversion(conversion);
    mixer.SetPlaying(0, true);
    mixer.SetPlaying(1, true);
    WaveTable a;
    WaveTable b;
    for (int i = 0; i < kTablePoints; ++i) {
        a[i] = static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(i * 0.1)));
        b[i] = static_cast<std::uint8_t>(128 + std::lround(60 * std::sin(i * 0.35)));
    }
    std::array<std::int16_t, 256> out{};
    for (auto _ : state) {
        // As in the app, new tables wait at every period.
        mixer.Publish(0, a);
        mixer.Publish(1, b);
        mixer.Render(out.data(), static_cast<int>(out.size()), rate);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_CallbackPeriod(benchmark::State& state) {
    CallbackPeriod(state, RateConversion::BandLimited);
}
void BM_CallbackPeriodRaw(benchmark::State& state) { CallbackPeriod(state, RateConversion::Raw); }

BENCHMARK(BM_CallbackPeriod)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallbackPeriodRaw)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gridlume
