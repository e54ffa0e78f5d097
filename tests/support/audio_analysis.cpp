// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace gridlume::testing {

namespace {

double Mean(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (std::int16_t s : samples) sum += s;
    return sum / static_cast<double>(samples.size());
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
        if (samples[i - 1] - mean < 0.0 && samples[i] - mean >= 0.0) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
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
        const double s0 = (sample - mean) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (static_cast<double>(samples.size()) * static_cast<double>(samples.size()));
}

double StrongestHarmonic(const std::vector<std::int16_t>& samples, int rate, double base,
                         int count) {
    double best = 0.0;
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

}  // namespace gridlume::testing
