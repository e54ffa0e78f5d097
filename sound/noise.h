// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace gridlume {

// The random function of oscillator 1's shape 5. For x > 0 the next number of a fixed
// pseudo-random sequence; for x == 0 the number returned last; for x < 0 a number determined by
// x alone, which also restarts the sequence from x. Never seeded from the time.
// UI thread only.
class NoiseSource {
  public:
    // A number in [0, 1).
    double Next(double x);

  private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
    double last_ = 0.0;
};

}  // namespace gridlume
