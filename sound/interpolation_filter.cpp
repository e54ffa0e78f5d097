// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/interpolation_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "sound/voice_state.h"

namespace gridlume {

namespace {

constexpr int kTaps = InterpolationFilter::kTaps;
constexpr int kPhases = InterpolationFilter::kPhases;
constexpr int kPoints = kTaps * kPhases;  // the kernel's length on its own fine grid

// Where the band the filter passes ends and where its stop band begins, in Hz of the table
// stream. The stop band starts exactly at half the table rate: every image lies above it.
constexpr double kPassEdgeHz = 3500.0;
constexpr double kStopEdgeHz = kTableRate / 2.0;
// The Kaiser window's shape for about 80 dB in the stop band.
constexpr double kKaiserBeta = 0.1102 * (80.0 - 8.7);

// The kernel at each of its kPhases + 1 phases (the last one is phase 0 of the next table
// sample), tap by tap from the oldest sample's, and the step from each phase to the next, in the
// same order.
struct KernelTable {
    alignas(64) std::array<float, (kPhases + 1) * kTaps> points;
    alignas(64) std::array<float, kPhases * kTaps> slopes;
};

using Spectrum = std::vector<std::complex<double>>;

// In place; the size is a power of two. `inverse` leaves out the division by the size.
void Fft(Spectrum& values, bool inverse) {
    const std::size_t size = values.size();
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const double angle =
            (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(length);
        const std::size_t half = length / 2;
        for (std::size_t start = 0; start < size; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> twiddle =
                    std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> even = values[start + k];
                const std::complex<double> odd = values[start + k + half] * twiddle;
                values[start + k] = even + odd;
                values[start + k + half] = even - odd;
            }
        }
    }
}

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A Kaiser-windowed sinc low-pass on the fine grid, centred in its kPoints points, with a gain of
// one at 0 Hz once resampled (its points sum to kPhases).
std::vector<double> SymmetricKernel() {
    const double cutoff = (kPassEdgeHz + kStopEdgeHz) / 2.0 / kTableRate;  // per table sample
    std::vector<double> kernel(kPoints);
    const double centre = (kPoints - 1) / 2.0;
    for (int i = 0; i < kPoints; ++i) {
        const double t = (i - centre) / kPhases;  // in table samples
        const double x = std::numbers::pi * 2.0 * cutoff * t;
        const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
        const double r = (i - centre) / centre;
        kernel[i] = sinc * BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r)));
    }
    return kernel;
}

// The minimum-phase kernel with the same magnitude response, by folding the real cepstrum: its
// energy comes as early as the response allows, which is what keeps the delay short.
std::vector<double> MinimumPhase(const std::vector<double>& symmetric) {
    std::size_t size = 1;
    while (size < 8 * symmetric.size()) size <<= 1;  // room against the cepstrum's wrap-around
    Spectrum values(size);
    std::copy(symmetric.begin(), symmetric.end(), values.begin());
    Fft(values, false);
    double peak = 0.0;
    for (const auto& value : values) peak = std::max(peak, std::abs(value));
    // The stop band's deepest points would give log(0); 180 dB down is far below anything heard.
    for (auto& value : values) value = std::log(std::max(std::abs(value), peak * 1e-9));
    Fft(values, true);
    for (auto& value : values) value /= static_cast<double>(size);
    for (std::size_t i = 1; i < size / 2; ++i) values[i] *= 2.0;
    for (std::size_t i = size / 2 + 1; i < size; ++i) values[i] = 0.0;
    Fft(values, false);
    for (auto& value : values) value = std::exp(value);
    Fft(values, true);
    std::vector<double> kernel(symmetric.size());
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        kernel[i] = values[i].real() / static_cast<double>(size);
    }
    return kernel;
}

KernelTable BuildKernel() {
    std::vector<double> kernel = MinimumPhase(SymmetricKernel());
    double sum = 0.0;
    for (double point : kernel) sum += point;
    for (double& point : kernel) point *= kPhases / sum;
    KernelTable table{};
    for (int phase = 0; phase <= kPhases; ++phase) {
        for (int tap = 0; tap < kTaps; ++tap) {
            // The newest sample is `phase` past the output; the oldest kTaps - 1 samples more.
            const int index = (kTaps - 1 - tap) * kPhases + phase;
            table.points[phase * kTaps + tap] =
                index < kPoints ? static_cast<float>(kernel[index]) : 0.0f;
        }
    }
    for (int i = 0; i < kPhases * kTaps; ++i) {
        table.slopes[i] = table.points[i + kTaps] - table.points[i];
    }
    return table;
}

const KernelTable& Kernel() {
    static const KernelTable table = BuildKernel();
    return table;
}

}  // namespace

InterpolationFilter::InterpolationFilter()
    : points_(Kernel().points.data()), slopes_(Kernel().slopes.data()) {}

void InterpolationFilter::Push(float sample) {
    if (written_ == static_cast<int>(line_.size())) {
        const int kept = written_ - (read_ - kTaps);
        std::copy(line_.begin() + (read_ - kTaps), line_.begin() + written_, line_.begin());
        read_ = kTaps;
        written_ = kept;
    }
    line_[written_++] = sample;
}

}  // namespace gridlume
