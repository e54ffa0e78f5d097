// SPDX-License-Identifier: GPL-3.0-or-later
// The offline render as `--render` runs it: the whole synth in virtual time on one core, from
// the pattern to the 44100 Hz samples, without the file writing. The figure that matters is
// seconds of audio per second of work, the render's multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "files/offline_render.h"
#include "files/pattern_file.h"

namespace gridlume {
namespace {

constexpr double kSeconds = 10.0;

void BM_OfflineRender(benchmark::State& state) {
    // What a user draws: a melody over every step with rests between phrases, the plain sine on
    // the first oscillator and a brighter shape on the second, slow modulators on a few steps and
    // the default envelope, at the start-up speed. A file, so that `gridlume --render` can time
    // the same pattern from outside.
    const Result<PatternDocument> typical = ReadPatternFile(GRIDLUME_TYPICAL_PATTERN);
    if (!typical.ok()) {
        state.SkipWithError(typical.why().c_str());
        return;
    }
    const PatternDocument& document = *typical;
    std::int64_t samples = 0;
    for (auto _ : state) {
        const Status rendered = RenderOffline(document, kSeconds, [&samples](auto block) {
            samples += static_cast<std::int64_t>(block.size());
            benchmark::DoNotOptimize(block.data());
            return true;
        });
        if (!rendered.ok()) state.SkipWithError(rendered.why().c_str());
    }
    // Seconds of audio rendered per second of wall time: the multiple of real time.
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(samples) / kRenderRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlume
