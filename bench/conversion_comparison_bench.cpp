// SPDX-License-Identifier: GPL-3.0-or-later
// The callback's conversion from the tables' rate to the device rate, done by the mixer's own
// filter and by the two resampling libraries Debian carries (libsoxr, libsamplerate), each fed
// the same mixed stream, 256 frames a period: the time a period takes, and `onset_ms`, how long
// after a period begins a buffer that starts playing in it is heard at half its level.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "sound/loop_mixer.h"

namespace gridlume {
namespace {

constexpr int kPeriod = 256;

WaveTable Sine(double step, int amplitude) {
    WaveTable table;
    for (int i = 0; i < kTablePoints; ++i) {
        table[i] = static_cast<std::uint8_t>(128 + std::lround(amplitude * std::sin(i * step)));
    }
    return table;
}

// One way of filling a period of floats in -1..1 at the device rate from a mixer.
using Converter = std::function<void(float* out, int frames)>;

// The mixed stream at the tables' own rate, one mixed byte per sample, as a library would be fed.
struct TableRateSource {
    LoopMixer* mixer;
    std::array<std::int16_t, 1024> pcm{};
    std::array<float, 1024> samples{};
    const float* Next(int count) {
        mixer->Render(pcm.data(), count, kTableRate);
        for (int i = 0; i < count; ++i) samples[i] = pcm[i] / 32768.0f;
        return samples.data();
    }
};

// New tables wait at every period, as in the program; `start` also starts buffer 0 on a level
// table, for the onset.
void NewTables(LoopMixer& mixer, bool start) {
    static const WaveTable a = Sine(0.1, 100);
    static const WaveTable b = Sine(0.35, 60);
    static const WaveTable level = [] {
        WaveTable table;
        table.fill(228);
        return table;
    }();
    mixer.Publish(0, start ? level : a);
    mixer.Publish(1, b);
    if (start) mixer.SetPlaying(0, true);
}

void Measure(benchmark::State& state, LoopMixer& mixer, const Converter& convert) {
    const int rate = static_cast<int>(state.range(0));
    std::array<float, kPeriod> out{};
    mixer.SetPlaying(1, true);
    for (auto _ : state) {
        NewTables(mixer, false);
        convert(out.data(), kPeriod);
        benchmark::DoNotOptimize(out.data());
    }
    // The onset: silence on both buffers for a while, then buffer 0 starts at a period's start.
    mixer.SetPlaying(0, false);
    mixer.SetPlaying(1, false);
    for (int i = 0; i < 200; ++i) convert(out.data(), kPeriod);
    NewTables(mixer, true);
    mixer.SetPlaying(1, false);
    int frames = 0;
    for (bool heard = false; !heard && frames < rate;) {
        convert(out.data(), kPeriod);
        for (int i = 0; i < kPeriod && !heard; ++i, ++frames) heard = out[i] >= 0.39f;
    }
    state.counters["onset_ms"] = 1000.0 * (frames - 1) / rate;
}

void BM_OwnFilter(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    LoopMixer mixer;
    std::array<std::int16_t, kPeriod> pcm{};
    Measure(state, mixer, [&](float* out, int frames) {
        mixer.Render(pcm.data(), frames, rate);
        for (int i = 0; i < frames; ++i) out[i] = pcm[i] / 32768.0f;
    });
}

// Minimum phase, passing to 60% of the tables' half rate and stopping from it, 16 bits; with
// its default block sizes, and with the smallest it offers (which lowers its delay).
void Soxr(benchmark::State& state, bool smallest) {
    const int rate = static_cast<int>(state.range(0));
    LoopMixer mixer;
    TableRateSource source{&mixer};
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
    quality.phase_response = 0;
    quality.passband_end = 0.6;
    quality.stopband_begin = 1.0;
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    if (smallest) {
        runtime.log2_min_dft_size = 8;
        runtime.log2_large_dft_size = 8;
    }
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(kTableRate, rate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        state.SkipWithError(error);
        return;
    }
    const auto input = [](void* self, soxr_in_t* data, std::size_t wanted) -> std::size_t {
        const int count = static_cast<int>(std::min<std::size_t>(wanted, 1024));
        *data = static_cast<TableRateSource*>(self)->Next(count);
        return static_cast<std::size_t>(count);
    };
    soxr_set_input_fn(soxr, input, &source, smallest ? 8 : 1024);
    Measure(state, mixer, [&](float* out, int frames) { soxr_output(soxr, out, frames); });
    soxr_delete(soxr);
}
void BM_SoxrDefaultBlocks(benchmark::State& state) {
    Soxr(state, false);
}
void BM_SoxrSmallestBlocks(benchmark::State& state) {
    Soxr(state, true);
}

void BM_SamplerateFastestSinc(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    LoopMixer mixer;
    TableRateSource source{&mixer};
    const auto input = [](void* self, float** data) -> long {
        *data = const_cast<float*>(static_cast<TableRateSource*>(self)->Next(8));
        return 8;
    };
    int error = 0;
    SRC_STATE* converter = src_callback_new(input, SRC_SINC_FASTEST, 1, &error, &source);
    const double ratio = static_cast<double>(rate) / kTableRate;
    Measure(state, mixer,
            [&](float* out, int frames) { src_callback_read(converter, ratio, frames, out); });
    src_delete(converter);
}

BENCHMARK(BM_OwnFilter)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoxrDefaultBlocks)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoxrSmallestBlocks)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SamplerateFastestSinc)
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gridlume
