// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace gridlume {

// Rounds to the nearest integer with ties going to the even neighbour, and refuses a value that
// does not fit T (or is NaN or infinite). Written out by hand rather than through nearbyint so
// that the result never depends on the floating-point environment's rounding mode.
// Any thread; pure.
template <typename T>
constexpr std::optional<T> RoundHalfEven(double value) {
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= 4,
                  "the whole part must fit a long long exactly");
    constexpr double kMin = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<T>::max());
    // NaN fails every comparison, so it is refused here along with both infinities.
    if (!(value >= kMin - 1.0 && value < kMax + 1.0)) return std::nullopt;
    // The whole part below: truncated, less one where truncation went up (below zero). Exact,
    // since |value| < 2^32, and cheaper than std::floor, which must serve every double.
    long long rounded = static_cast<long long>(value);
    rounded -= static_cast<long long>(static_cast<double>(rounded) > value);
    const double fraction = value - static_cast<double>(rounded);  // exact for every such double
    // Without a branch: which way a table sample goes changes from point to point, and a
    // mispredicted branch costs more than the whole computation.
    const bool up = (fraction > 0.5) | ((fraction == 0.5) & ((rounded & 1) != 0));
    rounded += static_cast<long long>(up);
    if (rounded < static_cast<long long>(kMin) || rounded > static_cast<long long>(kMax)) {
        return std::nullopt;
    }
    return static_cast<T>(rounded);
}

// Stores a double into a 32-bit float slot, refusing a result that is not finite.
// Any thread; pure.
inline std::optional<float> ToFloat(double value) {
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

}  // namespace gridlume
