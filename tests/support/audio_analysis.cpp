// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace gridlume::testing {

namespace {

// Every measure here except the spectrum subtracts this mean, so a constant offset neither shifts
// the zero crossings nor counts as level. Empty input gives 0 rather than 0/0.
double Mean(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (std::int16_t s : samples) sum += s;
    return sum / static_cast<double>(samples.size());
}

// In place; the size is a power of two.
void Fft(std::vector<std::complex<double>>& values) {
    const std::size_t size = values.size();
    // Puts the values in bit-reversed order, which the in-place passes below need. j counts with
    // its carry running downwards: for size 8 it goes 4, 2, 6, 1, 5, 3, 7. Swapping only when i <
    // j moves each pair once; a second swap would undo the first.
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    // Each pass joins neighbouring transforms of half the length into one of `length`. Both inputs
    // are copied out before either slot is overwritten.
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < size; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const auto twiddle = std::polar(1.0, angle * static_cast<double>(k));
                const auto even = values[start + k];
                const auto odd = values[start + k + length / 2] * twiddle;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
            }
        }
    }
}

}  // namespace

double Rms(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0.0;
    const double mean = Mean(samples);
    double sum = 0.0;
    for (std::int16_t s : samples) sum += (s - mean) * (s - mean);
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double ZeroCrossingFrequency(const std::vector<std::int16_t>& samples, int rate) {
    const double mean = Mean(samples);
    long first = -1;
    long last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // A sample exactly at the mean counts as already risen, so one rise is counted once.
        if (samples[i - 1] - mean < 0.0 && samples[i] - mean >= 0.0) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // n crossings enclose n - 1 cycles: crossings at samples 100, 200 and 300 at 44100 Hz give 2 *
    // 44100 / 200 = 441 Hz.
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

double MedianCycleFrequency(const std::vector<std::int16_t>& samples, int rate) {
    const double mean = Mean(samples);
    std::vector<std::size_t> cycles;
    std::size_t previous = 0;
    bool seen = false;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] - mean < 0.0 && samples[i] - mean >= 0.0) {
            if (seen) cycles.push_back(i - previous);
            previous = i;
            seen = true;
        }
    }
    if (cycles.empty()) return 0.0;
    // With an even count this is the upper of the two middle values. Cycles of 100, 100, 100 and
    // 250 samples give 100, so 441 Hz at a rate of 44100, where their average would give about 321
    // Hz.
    const auto middle = cycles.begin() + static_cast<std::ptrdiff_t>(cycles.size() / 2);
    std::nth_element(cycles.begin(), middle, cycles.end());
    return static_cast<double>(rate) / static_cast<double>(*middle);
}

double GoertzelPower(const std::vector<std::int16_t>& samples, int rate, double frequency) {
    if (samples.empty()) return 0.0;
    const double mean = Mean(samples);
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::int16_t sample : samples) {
        // A resonator tuned to `frequency`; only its last two states are needed to get the power
        // at the end.
        const double s0 = (sample - mean) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Dividing by the squared length makes recordings of different lengths comparable: a sine of
    // amplitude A over whole cycles gives about A * A / 4.
    return power / (static_cast<double>(samples.size()) * static_cast<double>(samples.size()));
}

double StrongestHarmonic(const std::vector<std::int16_t>& samples, int rate, double base,
                         int count) {
    double best = 0.0;
    // Below any real power, so the first multiple is taken even from silence; on a tie the lower
    // multiple stays.
    double best_power = -1.0;
    for (int h = 1; h <= count; ++h) {
        const double power = GoertzelPower(samples, rate, base * h);
        if (power > best_power) {
            best_power = power;
            best = base * h;
        }
    }
    return best;
}

double EnergyAboveDb(const std::vector<std::int16_t>& samples, int rate, double edge) {
    constexpr std::size_t kLength = 32768;
    const std::size_t start = samples.size() - kLength;
    std::vector<std::complex<double>> values(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / (kLength - 1);
        const double window =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        values[i] = samples[start + i] * window;
    }
    Fft(values);
    double below = 0.0;
    double above = 0.0;
    // Bin 0, the constant offset, is left out, and the upper half only mirrors the lower for real
    // input. At 44100 Hz a bin is about 1.35 Hz wide.
    for (std::size_t bin = 1; bin < kLength / 2; ++bin) {
        const double frequency = static_cast<double>(bin) * rate / kLength;
        (frequency > edge ? above : below) += std::norm(values[bin]);
    }
    // The sums are already squared magnitudes, hence 10 and not 20: a ratio of 0.001 is -30 dB.
    return 10.0 * std::log10(above / below);
}

}  // namespace gridlume::testing
