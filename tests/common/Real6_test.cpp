// The 6-byte real format and the rounding every conversion of the package
// relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/Real6.h"
#include "common/Tables.h"

namespace qv {
namespace {

using R6 = std::array<std::uint8_t, 6>;

TEST(Real6, EncodesTheGivenExamples) {
  struct Case {
    double x;
    R6 bytes;
  };
  for (const Case& c : {
           Case{1.0, {0x81, 0, 0, 0, 0, 0}},
           Case{-1.0, {0x81, 0, 0, 0, 0, 0x80}},
           Case{254.0, {0x88, 0, 0, 0, 0, 0x7E}},
           Case{10.76, {0x84, 0x8F, 0xC2, 0xF5, 0x28, 0x2C}},
           Case{0.0, {0, 0, 0, 0, 0, 0}},
           Case{0.5, {0x80, 0, 0, 0, 0, 0}},
           Case{-3.0, {0x82, 0, 0, 0, 0, 0xC0}},
       }) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Real6::FromDouble(c.x).bytes, c.bytes);
  }
}

TEST(Real6, DecodesExactly) {
  EXPECT_EQ((Real6{{0x84, 0x8F, 0xC2, 0xF5, 0x28, 0x2C}}).ToDouble(), 10.759999999994761);
  EXPECT_EQ((Real6{{0x88, 0, 0, 0, 0, 0x7E}}).ToDouble(), 254.0);
  EXPECT_EQ((Real6{{0x81, 0, 0, 0, 0, 0x80}}).ToDouble(), -1.0);
  // The smallest and largest magnitudes.
  EXPECT_EQ((Real6{{0x01, 0, 0, 0, 0, 0}}).ToDouble(), std::ldexp(1.0, -128));
  EXPECT_EQ((Real6{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}).ToDouble(), std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
}

TEST(Real6, ExponentZeroIsZeroWhateverTheOtherBytes) {
  EXPECT_EQ((Real6{{0, 0xFF, 0x12, 0x34, 0x56, 0xFF}}).ToDouble(), 0.0);
  EXPECT_EQ((Real6{{0, 0, 0, 0, 0, 0x80}}).ToDouble(), 0.0);
}

TEST(Real6, RoundTripsEveryWholeNumberTheProgramsConvert) {
  for (std::int64_t n : {1LL, 2LL, 3LL, 255LL, 381LL, 65535LL, 100000LL, 99999999LL, 2147483647LL, -2147483648LL}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Real6::FromDouble(static_cast<double>(n)).ToDouble(), static_cast<double>(n));
  }
  for (std::uint32_t n = 0; n <= 65535; n += 7)
    ASSERT_EQ(Real6::FromDouble(n).ToDouble(), static_cast<double>(n)) << n;
}

// Rounding to the nearest fraction: a value half a unit below the next power
// of two rounds up into it and carries into the exponent.
TEST(Real6, RoundingCarriesIntoTheExponent) {
  const double justBelowTwo = 2.0 - std::ldexp(1.0, -41);  // 1.111...1 with more bits than 39
  EXPECT_EQ(Real6::FromDouble(justBelowTwo).bytes, (R6{0x82, 0, 0, 0, 0, 0}));
  const double halfUnitUp = 1.0 + std::ldexp(1.0, -40);  // exactly half of the last fraction bit
  EXPECT_EQ(Real6::FromDouble(halfUnitUp).bytes, (R6{0x81, 1, 0, 0, 0, 0}));
  const double belowHalf = 1.0 + std::ldexp(1.0, -41);
  EXPECT_EQ(Real6::FromDouble(belowHalf).bytes, (R6{0x81, 0, 0, 0, 0, 0}));
}

TEST(Real6, ValuesOutsideTheRangeNeverWrapTheExponent) {
  const R6 largest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(Real6::FromDouble(1e300).bytes, largest);
  EXPECT_EQ(Real6::FromDouble(std::numeric_limits<double>::infinity()).bytes, largest);
  EXPECT_EQ(Real6::FromDouble(-1e300).bytes, (R6{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Real6::FromDouble(1e-300).bytes, (R6{}));
  EXPECT_EQ(Real6::FromDouble(std::numeric_limits<double>::quiet_NaN()).bytes, (R6{}));
  EXPECT_EQ(Real6::FromDouble(std::ldexp(1.0, -128)).bytes, (R6{0x01, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real6::FromDouble(std::ldexp(1.0, 126)).bytes, (R6{0xFF, 0, 0, 0, 0, 0}));
}

TEST(RoundHalfAway, HalvesGoAwayFromZero) {
  struct Case {
    double x;
    std::int64_t n;
  };
  for (const Case& c : {Case{2.5, 3}, Case{-2.5, -3}, Case{0.4999, 0}, Case{-0.4999, 0}, Case{1.5, 2},
                        Case{0.5, 1}, Case{-0.5, -1}, Case{2.4999999999999996, 2}, Case{0.0, 0}}) {
    EXPECT_EQ(RoundHalfAway(c.x), c.n) << c.x;
  }
  EXPECT_EQ(RoundHalfAway(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundHalfAway(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(RoundHalfAway(-1e300), std::numeric_limits<std::int64_t>::min());
}

// The two conversions of the package: a price ceiling divided by 254, and a
// floor area divided or multiplied by the area factor, with the stored factor
// and with plain 10.76 alike.
TEST(RoundHalfAway, ThePackagesConversions) {
  const double divisor254 = Real6::FromDouble(254).ToDouble();
  EXPECT_EQ(RoundHalfAway(381 / divisor254), 2);
  EXPECT_EQ(RoundHalfAway(380 / divisor254), 1);
  EXPECT_EQ(RoundHalfAway(100000 / divisor254), 394);
  for (double factor : {AreaFactor.ToDouble(), 10.76}) {
    SCOPED_TRACE(factor);
    EXPECT_EQ(RoundHalfAway(200 / factor), 19);
    EXPECT_EQ(RoundHalfAway(19 * factor), 204);
    EXPECT_EQ(RoundHalfAway(300 * factor), 3228);
  }
}

// The stored factor and 10.76 give the same result for every 16-bit area.
TEST(RoundHalfAway, StoredFactorAndDecimalFactorAgreeOnEveryArea) {
  const double stored = AreaFactor.ToDouble();
  for (std::uint32_t n = 0; n <= 65535; ++n) {
    ASSERT_EQ(RoundHalfAway(n / stored), RoundHalfAway(n / 10.76)) << n;
    ASSERT_EQ(RoundHalfAway(n * stored), RoundHalfAway(n * 10.76)) << n;
  }
}

}  // namespace
}  // namespace qv
