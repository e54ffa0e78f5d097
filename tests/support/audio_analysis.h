// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace gridlume::testing {

// Root mean square of the samples around their mean.
double Rms(const std::vector<std::int16_t>& samples);

// The fundamental estimated from rising zero crossings of the mean-removed signal, in Hz;
// 0 when there are fewer than two crossings.
double ZeroCrossingFrequency(const std::vector<std::int16_t>& samples, int rate);

// The fundamental from the median distance between successive rising zero crossings of the
// mean-removed signal, in Hz; 0 when there are fewer than two crossings. A sound server that
// underruns plays silence or skips ahead, which adds or cuts a crossing: that upsets the cycles
// it falls in and the average, but not the length most cycles have.
double MedianCycleFrequency(const std::vector<std::int16_t>& samples, int rate);

// Normalised power of one frequency (Goertzel), for telling which of a few pitches is present.
double GoertzelPower(const std::vector<std::int16_t>& samples, int rate, double frequency);

// The frequency with the most Goertzel power among whole multiples of `base` from 1 to `count`.
double StrongestHarmonic(const std::vector<std::int16_t>& samples, int rate, double base,
                         int count);

// The energy above `edge` Hz against the energy from 0 Hz to `edge`, in dB, over the last 32768
// samples (which must be there) under a Blackman-Harris window, whose leakage (-92 dB) lies far
// below anything this is meant to tell.
double EnergyAboveDb(const std::vector<std::int16_t>& samples, int rate, double edge);

}  // namespace gridlume::testing
