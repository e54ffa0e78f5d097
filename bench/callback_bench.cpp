// SPDX-License-Identifier: GPL-3.0-or-later
// The audio callback's work per device period: pick up fresh tables and render 256 frames,
// through the band-limiting filter and, for comparison, the raw conversion, and the same in
// the JACK output's chunks.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "sound/loop_mixer.h"
#include "sound/render_source.h"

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
void BM_CallbackPeriodRaw(benchmark::State& state) {
    CallbackPeriod(state, RateConversion::Raw);
}

// The JACK output's callback: the same period through RenderSource in 32-frame chunks, the
// tables handed to the mixer before the first chunk and each chunk converted to float, as its
// process callback does for a period of up to 512 frames.
class FloatPeriod final : public ChunkedOutput {
  public:
    FloatPeriod(const WaveTable& a, const WaveTable& b) : a_(a), b_(b) {}
    void BeforeChunk(LoopMixer& mixer, int first_frame) override {
        if (first_frame != 0) return;
        mixer.Publish(0, a_);
        mixer.Publish(1, b_);
    }
    void TakeChunk(const std::int16_t* samples, int first_frame, int count) override {
        for (int i = 0; i < count; ++i) out_[first_frame + i] = samples[i] * (1.0f / 32768.0f);
    }
    const float* out() const { return out_.data(); }

  private:
    const WaveTable& a_;
    const WaveTable& b_;
    std::array<float, 256> out_{};
};

void BM_CallbackPeriodInChunks(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    RenderSource source;
    source.mixer().SetPlaying(0, true);
    source.mixer().SetPlaying(1, true);
    WaveTable a;
    WaveTable b;
    for (int i = 0; i < kTablePoints; ++i) {
        a[i] = static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(i * 0.1)));
        b[i] = static_cast<std::uint8_t>(128 + std::lround(60 * std::sin(i * 0.35)));
    }
    FloatPeriod period(a, b);
    for (auto _ : state) {
        source.RenderInChunks(period, 256, rate);
        benchmark::DoNotOptimize(period.out());
    }
}

BENCHMARK(BM_CallbackPeriodInChunks)
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallbackPeriod)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallbackPeriodRaw)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gridlume
