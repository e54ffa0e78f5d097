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
    static_assert(std::numeric_limits<T>::is_integer);
    if (!(value == value) || value == std::numeric_limits<double>::infinity() ||
        value == -std::numeric_limits<double>::infinity()) {
        return std::nullopt;
    }
    double whole = std::floor(value);
    const double fraction = value - whole;  // exact for every finite double
    if (fraction > 0.5) {
        whole += 1.0;
    } else if (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0) {
        whole += 1.0;
    }
    if (whole < static_cast<double>(std::numeric_limits<T>::min()) ||
        whole > static_cast<double>(std::numeric_limits<T>::max())) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

// Stores a double into a 32-bit float slot, refusing a result that is not finite.
// Any thread; pure.
inline std::optional<float> ToFloat(double value) {
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

}  // namespace gridlume
