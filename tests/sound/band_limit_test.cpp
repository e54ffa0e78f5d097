// SPDX-License-Identifier: GPL-3.0-or-later
// The band-limited conversion from the tables' rate to the device rates the outputs use: what
// it leaves above half the table rate, how late it is, and that it keeps the positions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "sound/loop_mixer.h"

namespace gridlume {
namespace {

constexpr int kDeviceRates[] = {44100, 48000, 96000};
constexpr double kHalfTableRate = kTableRate / 2.0;

// A table from one cycle of `shape` (phase 0..1 to -1..1) at `amplitude` around 128.
WaveTable Table(const std::function<double(double)>& shape, int amplitude) {
    WaveTable table;
    for (int i = 0; i < kTablePoints; ++i) {
        const double phase = static_cast<double>(i % kLoopLength) / kLoopLength;
        table[i] = static_cast<std::uint8_t>(128 + std::lround(amplitude * shape(phase)));
    }
    return table;
}

double Sine(double phase) {
    return std::sin(2 * std::numbers::pi * phase);
}
double Square(double phase) {
    return phase < 0.5 ? 1.0 : -1.0;
}

// Plays `a` (and `b`, when given) in periods of 256 frames, as a callback does.
std::vector<std::int16_t> Play(RateConversion conversion, int rate, int frames, const WaveTable& a,
                               const WaveTable* b = nullptr) {
    LoopMixer mixer;
    mixer.SetConversion(conversion);
    mixer.SetPlaying(0, true);
    mixer.Publish(0, a);
    if (b != nullptr) {
        mixer.SetPlaying(1, true);
        mixer.Publish(1, *b);
    }
    std::vector<std::int16_t> out(frames);
    for (int done = 0; done < frames; done += 256) {
        mixer.Render(out.data() + done, std::min(256, frames - done), rate);
    }
    return out;
}

TEST(BandLimitedOutput, LeavesNoImageAboveHalfTheTableRate) {
    struct Shape {
        const char* name;
        WaveTable a;
        std::optional<WaveTable> b;
    };
    // Hard edges at up to +-80: the filter rings about a quarter of an edge past it, and an edge
    // nearer full scale saturates there, as the mix of the two buffers does.
    const Shape shapes[] = {
        {"sine", Table(Sine, 127), {}},
        {"square", Table(Square, 80), {}},
        {"sawtooth", Table([](double p) { return 2 * p - 1; }, 80), {}},
        {"triangle", Table([](double p) { return 1 - 4 * std::abs(p - 0.5); }, 127), {}},
        {"harmonic 150 (4594 Hz)", Table([](double p) { return Sine(150 * p); }, 100), {}},
        // Two squares a fifth apart, mixed.
        {"square pair", Table(Square, 40), Table([](double p) { return Square(1.5 * p); }, 40)},
    };
    for (const int rate : kDeviceRates) {
        for (const Shape& shape : shapes) {
            const WaveTable* b = shape.b ? &*shape.b : nullptr;
            const double filtered = testing::EnergyAboveDb(
                Play(RateConversion::BandLimited, rate, 40000, shape.a, b), rate, kHalfTableRate);
            EXPECT_LE(filtered, -70.0) << shape.name << " at " << rate << " Hz";
            // The measure does see images where they are: the raw conversion is full of them.
            const double raw = testing::EnergyAboveDb(
                Play(RateConversion::Raw, rate, 40000, shape.a, b), rate, kHalfTableRate);
            EXPECT_GT(raw, filtered + 20.0) << shape.name << " at " << rate << " Hz";
        }
    }
}

TEST(BandLimitedOutput, KeepsTheBandBelow3kHzAtItsLevel) {
    for (const int rate : kDeviceRates) {
        for (const int harmonic : {1, 33, 98}) {  // 31, 1011 and 3001 Hz
            const WaveTable table = Table([harmonic](double p) { return Sine(harmonic * p); }, 100);
            double table_power = 0.0;
            for (int i = 0; i < kLoopLength; ++i)
                table_power += std::pow((table[i] - 128) * 256.0, 2);
            const double table_rms = std::sqrt(table_power / kLoopLength);
            const std::vector<std::int16_t> out =
                Play(RateConversion::BandLimited, rate, 2 * rate, table);
            // A whole number of loops (0.5 s), long after the start.
            const std::vector<std::int16_t> tail(out.end() - rate / 2, out.end());
            const double loss_db = 20.0 * std::log10(testing::Rms(tail) / table_rms);
            EXPECT_NEAR(loss_db, 0.0, 0.2) << "harmonic " << harmonic << " at " << rate << " Hz";
        }
    }
}

TEST(BandLimitedOutput, ABufferStartingIsHeardWithinHalfAMillisecond) {
    for (const int rate : kDeviceRates) {
        LoopMixer mixer;
        std::vector<std::int16_t> out(rate / 10);
        mixer.Render(out.data(), 256, rate);  // silence, through the filter
        mixer.Publish(0, Table([](double) { return 1.0; }, 100));
        mixer.SetPlaying(0, true);
        mixer.Render(out.data(), static_cast<int>(out.size()), rate);
        const std::int16_t full = 100 * 256;
        int half = 0;
        while (half < static_cast<int>(out.size()) && out[half] < full / 2) ++half;
        EXPECT_LT(1000.0 * half / rate, 0.5) << rate << " Hz";
        // Once it has settled, the level is the table's, to the last bit.
        EXPECT_NEAR(out.back(), full, 1) << rate << " Hz";
    }
}

TEST(BandLimitedOutput, MovesThroughTheTablesExactlyAsTheRawConversion) {
    // The filter reads ahead of what it plays; the positions must not.
    WaveTable ramp;
    for (int i = 0; i < kTablePoints; ++i) ramp[i] = static_cast<std::uint8_t>(i % 251);
    for (const int rate : kDeviceRates) {
        LoopMixer filtered;
        LoopMixer raw;
        raw.SetConversion(RateConversion::Raw);
        for (LoopMixer* mixer : {&filtered, &raw}) {
            mixer->SetPlaying(0, true);
            mixer->Publish(0, ramp);
        }
        std::vector<std::int16_t> out(1000);
        for (const int frames : {1, 7, 256, 999, 3, 64, 1000}) {
            filtered.Render(out.data(), frames, rate);
            raw.Render(out.data(), frames, rate);
            ASSERT_EQ(filtered.MixedSample(), raw.MixedSample()) << frames << " at " << rate;
        }
    }
}

}  // namespace
}  // namespace gridlume
