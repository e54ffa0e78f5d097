// SPDX-License-Identifier: GPL-3.0-or-later
// Step onset error against the outside source's own sixteenths over ten minutes in frame time, as
// the JACK output's callback meets them: a JACK timebase master read once a period (its ticks
// whole numbers, as jack_position_t carries them) at 120 bpm and then 150, and MIDI clock at
// 120 bpm arriving with up to 3 ms of jitter. Counters: the median and worst error in ms, and the
// drift: the mean error in minute 10 less that in minute 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sequencer/outside_clock.h"

namespace gridlume {
namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;
constexpr std::int64_t kMinute = 60LL * kRate;
constexpr std::int64_t kFrames = 10 * kMinute;

struct OnsetError {
    std::int64_t frame;
    double ms;  // the step's frame less its ideal frame
};

void Report(benchmark::State& state, std::vector<OnsetError> errors) {
    double first_minute = 0;
    double last_minute = 0;
    int first_count = 0;
    int last_count = 0;
    for (const OnsetError& error : errors) {
        if (error.frame < kMinute) {
            first_minute += error.ms;
            ++first_count;
        } else if (error.frame >= kFrames - kMinute) {
            last_minute += error.ms;
            ++last_count;
        }
    }
    std::vector<double> sizes;
    for (const OnsetError& error : errors) sizes.push_back(std::abs(error.ms));
    std::sort(sizes.begin(), sizes.end());
    state.counters["steps"] = static_cast<double>(sizes.size());
    state.counters["median_ms"] = sizes.empty() ? 0 : sizes[sizes.size() / 2];
    state.counters["worst_ms"] = sizes.empty() ? 0 : sizes.back();
    state.counters["drift_ms"] =
        (first_count && last_count) ? last_minute / last_count - first_minute / first_count : 0;
}

// 120 bpm for the first five minutes, 150 after.
double MasterBeats(std::int64_t frame) {
    constexpr std::int64_t kChange = 5 * kMinute;
    if (frame < kChange) return frame * 2.0 / kRate;
    return kChange * 2.0 / kRate + static_cast<double>(frame - kChange) * 2.5 / kRate;
}

double MasterFrame(double beats) {
    constexpr double kChangeBeats = 5.0 * 60 * 2;
    if (beats < kChangeBeats) return beats * kRate / 2;
    return 5.0 * kMinute + (beats - kChangeBeats) * kRate / 2.5;
}

void BM_JackTransportStepError(benchmark::State& state) {
    std::vector<OnsetError> errors;
    for (auto _ : state) {
        errors.clear();
        TransportFollower follower(kRate);
        FollowedSteps steps;
        for (std::int64_t start = 0; start < kFrames; start += kPeriod) {
            const double beats = MasterBeats(start);
            const double whole = std::floor(beats);
            TransportReading reading;
            reading.frame = start;
            reading.transport_frame = start;
            reading.rolling = true;
            reading.has_bbt = true;
            reading.bbt.bar = std::floor(whole / 4);
            // Whole ticks of 1920 a beat, as JACK's position carries them.
            reading.bbt.bar_beat = std::fmod(whole, 4) + std::floor((beats - whole) * 1920) / 1920;
            reading.bbt.bpm = start < 5 * kMinute ? 120 : 150;
            reading.bbt.speed = 1;
            const OutsideChange change = follower.Read(reading);
            if (change == OutsideChange::Started || change == OutsideChange::Relocated) {
                steps.Resync();
            }
            std::int64_t cursor = start;
            while (auto onset = steps.Next(follower.beats(), cursor, start + kPeriod,
                                           StepLength::Sixteenth)) {
                steps.Played(*onset);
                cursor = onset->frame + 1;
                const double ideal = MasterFrame(onset->step / 4.0);
                errors.push_back({onset->frame, (onset->frame - ideal) * 1000.0 / kRate});
            }
        }
        benchmark::DoNotOptimize(errors.data());
    }
    Report(state, errors);
}
BENCHMARK(BM_JackTransportStepError)->Iterations(1)->Unit(benchmark::kMillisecond);

double Jitter(std::int64_t n) {
    const std::uint64_t mixed = (static_cast<std::uint64_t>(n) + 1) * 0x9E3779B97F4A7C15ULL;
    const double unit = static_cast<double>(mixed >> 11) / static_cast<double>(1ULL << 53);
    return (2 * unit - 1) * 3.0 * kRate / 1000.0;
}

void BM_MidiClockStepError(benchmark::State& state) {
    std::vector<OnsetError> errors;
    const double frames_per_clock = 60.0 * kRate / (120 * 24);
    for (auto _ : state) {
        errors.clear();
        MidiClockFollower follower(kRate);
        FollowedSteps steps;
        const std::uint8_t start_byte = 0xFA;
        const std::uint8_t clock_byte = 0xF8;
        follower.Receive(&start_byte, 1, 0);
        std::int64_t next_clock = 0;
        auto clock_frame = [&](std::int64_t n) {
            return 1000 + static_cast<std::int64_t>(std::llround(n * frames_per_clock + Jitter(n)));
        };
        std::int64_t cursor = 0;
        for (std::int64_t start = 0; start < kFrames; start += kPeriod) {
            const std::int64_t end = start + kPeriod;
            for (;;) {
                const std::int64_t at = clock_frame(next_clock);
                const std::int64_t until = std::min(at, end);
                while (auto onset =
                           steps.Next(follower.beats(), cursor, until, StepLength::Sixteenth)) {
                    steps.Played(*onset);
                    cursor = onset->frame + 1;
                    // Steps from the second beat on, once the fit has clocks to work from.
                    if (onset->step >= 4) {
                        const double ideal = 1000 + onset->step * 6 * frames_per_clock;
                        errors.push_back({onset->frame, (onset->frame - ideal) * 1000.0 / kRate});
                    }
                }
                cursor = std::max(cursor, until);
                if (at >= end) break;
                if (follower.Receive(&clock_byte, 1, at) == OutsideChange::Started) {
                    steps.Resync();
                }
                ++next_clock;
            }
        }
        benchmark::DoNotOptimize(errors.data());
    }
    Report(state, errors);
}
BENCHMARK(BM_MidiClockStepError)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlume
