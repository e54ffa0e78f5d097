// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/rounding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

namespace gridlume {
namespace {

// One row serves both target types; nullopt means the conversion must be refused. The expected
// values are long long so that either type's range fits.
struct RoundCase {
    double value;
    std::optional<long long> int16;  // expected RoundHalfEven<int16_t>
    std::optional<long long> uint8;  // expected RoundHalfEven<uint8_t>
};

void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << c.value;
}

// NaN compares false with every bound, so a range check that only looks for values too large or
// too small would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class RoundHalfEvenTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTable, RoundsToNearestTiesToEvenAndRefusesWhatDoesNotFit) {
    const RoundCase& c = GetParam();
    const std::optional<std::int16_t> as_int16 = RoundHalfEven<std::int16_t>(c.value);
    const std::optional<std::uint8_t> as_uint8 = RoundHalfEven<std::uint8_t>(c.value);
    // Asserting that both sides agree on having a value ends the test on a mismatch, so the
    // dereference below never touches an empty optional.
    ASSERT_EQ(as_int16.has_value(), c.int16.has_value()) << c.value;
    if (c.int16) {
        EXPECT_EQ(*as_int16, *c.int16) << c.value;
    }
    ASSERT_EQ(as_uint8.has_value(), c.uint8.has_value()) << c.value;
    if (c.uint8) {
        EXPECT_EQ(*as_uint8, *c.uint8) << c.value;
    }
}

// The range applies to the rounded result, not the input: -0.5 becomes 0 and fits uint8_t, and
// -32768.5 ties to -32768 and fits int16_t, while 32767.5 ties to 32768 and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundHalfEvenTable,
    ::testing::Values(
        // Ties go to the even neighbour, on both sides of zero.
        RoundCase{0.5, 0, 0}, RoundCase{1.5, 2, 2}, RoundCase{2.5, 2, 2}, RoundCase{3.5, 4, 4},
        RoundCase{-0.5, 0, 0}, RoundCase{-1.5, -2, std::nullopt}, RoundCase{-2.5, -2, std::nullopt},
        // Just off a tie goes to the nearer integer.
        RoundCase{2.4999999999999996, 2, 2}, RoundCase{2.5000000000000004, 3, 3},
        RoundCase{-0.5000000000000001, -1, std::nullopt},
        // The table-byte boundaries: 255.5 becomes 256, -0.5 becomes 0.
        RoundCase{255.5, 256, std::nullopt}, RoundCase{254.5, 254, 254},
        RoundCase{255.49999999999997, 255, 255},
        // The edges of signed 16 bits.
        RoundCase{32767.4, 32767, std::nullopt}, RoundCase{32767.5, std::nullopt, std::nullopt},
        RoundCase{-32768.5, -32768, std::nullopt}, RoundCase{-32769.5, std::nullopt, std::nullopt},
        // Not a number and the infinities never convert.
        RoundCase{kNaN, std::nullopt, std::nullopt}, RoundCase{kInf, std::nullopt, std::nullopt},
        RoundCase{-kInf, std::nullopt, std::nullopt},
        RoundCase{1e300, std::nullopt, std::nullopt}));

// A double holds these halves exactly, so they are true ties: 2147483647.5 goes to the even
// 2147483648, one past the maximum, while -2147483648.5 goes to the minimum itself.
TEST(RoundHalfEven, ThirtyTwoBitEdges) {
    EXPECT_EQ(RoundHalfEven<std::int32_t>(2147483647.4), 2147483647);
    EXPECT_FALSE(RoundHalfEven<std::int32_t>(2147483647.5));
    EXPECT_EQ(RoundHalfEven<std::int32_t>(-2147483648.5), -2147483648LL);
    EXPECT_FALSE(RoundHalfEven<std::int32_t>(-2147483649.5));
}

// Losing precision is no reason to refuse: 0.1 becomes the nearest float. The largest finite float
// is about 3.4e38, so -3.0e38 fits and 1e39 does not.
TEST(ToFloat, NarrowsFiniteValuesAndRefusesOverflowAndNaN) {
    EXPECT_EQ(ToFloat(0.1), 0.1f);
    EXPECT_EQ(ToFloat(-3.0e38), -3.0e38f);
    EXPECT_FALSE(ToFloat(1e39));
    EXPECT_FALSE(ToFloat(-1e39));
    EXPECT_FALSE(ToFloat(kNaN));
}

}  // namespace
}  // namespace gridlume
