// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 instrument as a host runs it, loaded from the built bundle by the test suite's lilv
// host: what run() costs per 256-frame block at 48 kHz, as a share of the block's 5.33 ms, for
// the typical pattern following a host's transport and for the worst voice (every step and a
// MIDI note each block on the costliest shapes and modulators); and how fast the plugin renders
// a pattern in Free mode against the offline render that `gridlume --render` runs.
// Run with LV2_PATH=<build>/lv2:/usr/lib/lv2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "files/offline_render.h"
#include "files/pattern_file.h"
#include "lv2_host.h"
#include "percentile.h"

namespace gridlume {
namespace {

using testing::HostEvent;
using testing::Lv2Host;
using testing::Lv2World;

constexpr int kRate = 48000;
constexpr std::uint32_t kBlock = 256;
constexpr double kBlockSeconds = static_cast<double>(kBlock) / kRate;

Lv2World& World() {
    static Lv2World world;
    return world;
}

// Every step a note on the costliest voice the generator has: shape 4 on both oscillators, all
// three modulators turning, a fast attack and a slow decay so that the level always moves.
PatternDocument WorstPattern() {
    PatternDocument document;
    for (int step = 0; step < kSteps; ++step) {
        auto set = [&](StepLane lane, int value) {
            document.lanes[static_cast<int>(lane)][step] = static_cast<std::int16_t>(value);
        };
        set(StepLane::Tone, step % 24);
        set(StepLane::Osc1, 3);  // shape 4
        set(StepLane::Osc2, 3);
        set(StepLane::AM1, 39);  // 61 rad/s
        set(StepLane::AM2, 77);  // 23 rad/s
        set(StepLane::FM, 63);   // 37
        set(StepLane::VOL, 0);
        set(StepLane::Decay, 1);
        set(StepLane::Attack, 25);
    }
    document.keyboard = {3, 3, 39, 77, 63, 0, 1, 25};
    return document;
}

// Times run() alone, block by block, and reports the median and the worst block as shares of
// the block's duration.
void RunBlocks(benchmark::State& state, const PatternDocument& document, bool worst) {
    Lv2Host host(World(), kRate);
    if (!host.ok()) {
        state.SkipWithError("the bundle was not found on LV2_PATH");
        return;
    }
    if (host.RestoreDocument(SerializePatternDocument(document)) != 0) {
        state.SkipWithError("the document was refused");
        return;
    }
    host.Activate();
    if (worst) host.SetControl("step_length", 32);
    std::chrono::steady_clock::time_point started;
    std::vector<double> seconds;
    host.run_observer = [&](bool entering) {
        const auto now = std::chrono::steady_clock::now();
        if (entering) {
            started = now;
        } else {
            seconds.push_back(std::chrono::duration<double>(now - started).count());
        }
    };
    const double bpm = worst ? 150 : 120;
    std::int64_t frame = 0;
    for (auto _ : state) {
        // A host reports its position every block, as Ardour does.
        const double beats = static_cast<double>(frame) * bpm / 60.0 / kRate;
        const double bar = static_cast<double>(static_cast<std::int64_t>(beats / 4));
        std::vector<HostEvent> events = {host.Position(0, bar, beats - bar * 4, bpm, 1)};
        if (worst) {
            events.push_back(
                host.Midi(100, 0x90, static_cast<std::uint8_t>(48 + frame / kBlock % 24), 100));
        }
        host.Run(kBlock, events);
        frame += kBlock;
    }
    state.counters["median_share_pct"] = 100 * bench::Percentile(seconds, 50) / kBlockSeconds;
    state.counters["p99_share_pct"] = 100 * bench::Percentile(seconds, 99) / kBlockSeconds;
    state.counters["worst_share_pct"] = 100 * bench::Percentile(seconds, 100) / kBlockSeconds;
}

PatternDocument Typical() {
    const Result<PatternDocument> typical = ReadPatternFile(GRIDLUME_TYPICAL_PATTERN);
    return typical.ok() ? *typical : PatternDocument{};
}

void BM_PluginRunTypical(benchmark::State& state) {
    RunBlocks(state, Typical(), false);
}
void BM_PluginRunWorstVoice(benchmark::State& state) {
    RunBlocks(state, WorstPattern(), true);
}
BENCHMARK(BM_PluginRunTypical)->Iterations(48000 * 60 / kBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginRunWorstVoice)->Iterations(48000 * 60 / kBlock)->Unit(benchmark::kMicrosecond);

constexpr double kRenderSeconds = 10.0;

// The plugin in Free mode at 44100 Hz, in 512-frame blocks: the same samples as the render.
void BM_PluginRenderFree(benchmark::State& state) {
    const PatternDocument document = Typical();
    // An instance that outlives the others keeps the library loaded, as a session does: the host
    // unloads it with its last instance, and each load builds the reconstruction filter anew.
    Lv2Host resident(World(), kRenderRate);
    std::int64_t samples = 0;
    for (auto _ : state) {
        Lv2Host host(World(), kRenderRate, 512);
        if (!host.ok() || host.RestoreDocument(SerializePatternDocument(document)) != 0) {
            state.SkipWithError("the plugin could not be made");
            return;
        }
        host.Activate();
        host.SetControl("sync", 1);
        host.SetControl("play", 1);
        const auto total = static_cast<std::int64_t>(kRenderSeconds * kRenderRate);
        for (std::int64_t done = 0; done < total; done += 512) {
            const std::vector<float> block = host.Run(512);
            benchmark::DoNotOptimize(block.data());
            samples += static_cast<std::int64_t>(block.size());
        }
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(samples) / kRenderRate, benchmark::Counter::kIsRate);
}

// The offline render of `gridlume --render`, the same pattern and length, without the WAV file.
void BM_OfflineRenderSamePattern(benchmark::State& state) {
    const PatternDocument document = Typical();
    std::int64_t samples = 0;
    for (auto _ : state) {
        const Status rendered = RenderOffline(document, kRenderSeconds, [&samples](auto block) {
            samples += static_cast<std::int64_t>(block.size());
            benchmark::DoNotOptimize(block.data());
            return true;
        });
        if (!rendered.ok()) state.SkipWithError(rendered.why().c_str());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(samples) / kRenderRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PluginRenderFree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfflineRenderSamePattern)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlume
