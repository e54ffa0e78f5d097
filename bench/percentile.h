// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace gridlume::bench {

// The nearest-rank percentile of a benchmark's samples, so that every benchmark's median and p90
// mean the same thing: 50 is the median (the upper middle of an even count), 0 the least and 100
// the greatest. No samples give 0.
inline double Percentile(std::vector<double> values, double percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(static_cast<double>(values.size()) * percent / 100);
    return values[std::min(values.size() - 1, rank)];
}

}  // namespace gridlume::bench
