// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/noise.h"

#include <bit>

namespace gridlume {

namespace {

// SplitMix64: a tiny generator whose whole state is one word, so a negative phase can set that
// word directly and the numbers that follow depend on nothing else.
std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t kIncrement = 0x9E3779B97F4A7C15ull;

// The top 53 bits as a double in [0, 1).
double ToUnit(std::uint64_t bits) {
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace

double NoiseSource::Next(double x) {
    if (x > 0.0) {
        state_ += kIncrement;
        last_ = ToUnit(Mix(state_));
    } else if (x < 0.0) {
        // The same x always lands on the same state, and so on the same number and the same
        // sequence after it.
        state_ = Mix(std::bit_cast<std::uint64_t>(x));
        last_ = ToUnit(Mix(state_));
    }
    // x == 0 (also -0.0), and NaN which a finite phase never produces: repeat the last number.
    return last_;
}

}  // namespace gridlume
