// SPDX-License-Identifier: GPL-3.0-or-later
// The offline render as `--render` runs it: the whole synth in virtual time on one core, from
// the pattern to the 44100 Hz samples, without the file writing. The figure that matters is
// seconds of audio per second of work, the render's multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "files/offline_render.h"

namespace gridlume {
namespace {

constexpr double kSeconds = 10.0;

// What a user draws: a melody over every step with rests between phrases, the plain sine on the
// first oscillator and a brighter shape on the second, slow modulators on a few steps and the
// default envelope, at the start-up speed.
PatternDocument TypicalPattern() {
    PatternDocument document;
    for (StepLane lane : kAllLanes) {
        document.lanes[static_cast<int>(lane)].fill(InfoOf(lane).startup);
    }
    constexpr std::int16_t kMelody[8] = {14, 12, 10, 9, 24, 12, 16, 24};
    for (int step = 0; step < kSteps; ++step) {
        document.lanes[static_cast<int>(StepLane::Tone)][step] = kMelody[step % 8];
        document.lanes[static_cast<int>(StepLane::Osc1)][step] = 0;  // shape 8, the sine
        document.lanes[static_cast<int>(StepLane::Osc2)][step] = 5;  // shape 3
        document.lanes[static_cast<int>(StepLane::AM1)][step] = step % 4 == 0 ? 90 : 100;
        document.lanes[static_cast<int>(StepLane::FM)][step] = step % 8 == 3 ? 95 : 100;
        document.lanes[static_cast<int>(StepLane::Attack)][step] = 10;
    }
    document.speed_ms = 200;
    return document;
}

void BM_OfflineRender(benchmark::State& state) {
    const PatternDocument document = TypicalPattern();
    std::int64_t samples = 0;
    for (auto _ : state) {
        const std::string error = RenderOffline(document, kSeconds, [&samples](auto block) {
            samples += static_cast<std::int64_t>(block.size());
            benchmark::DoNotOptimize(block.data());
            return true;
        });
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    // Seconds of audio rendered per second of wall time: the multiple of real time.
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(samples) / kRenderRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlume
