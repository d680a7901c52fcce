// Real6: the 6-byte floating-point format of the package's constants. Byte 0 is
// the exponent biased by 129 (0 means zero); bytes 1-5 hold 40 bits, least
// significant first, whose top bit is the sign and whose other 39 bits are the
// fraction behind an implicit leading 1. The value of a non-zero number is
// (-1)^sign * (1 + f / 2^39) * 2^(b0 - 129).
#pragma once

#include <array>
#include <cstdint>

namespace qv {

struct Real6 {
  std::array<std::uint8_t, 6> bytes{};

  // The nearest Real6 (the fraction rounded to nearest, a half rounding up,
  // and a carry into the exponent when it reaches 2^39). Zero, NaN and
  // magnitudes below 2^-128 give six zero bytes; magnitudes beyond the largest
  // Real6 give the largest one of the same sign.
  static Real6 FromDouble(double x);
  // Exact: every Real6 value is a double.
  double ToDouble() const;

  bool operator==(const Real6&) const = default;
};

// The nearest whole number, an exact half going away from zero (2.5 -> 3,
// -2.5 -> -3), as the package turns every product or quotient into an integer.
// NaN gives 0; values beyond the 64-bit range are clamped to it.
std::int64_t RoundHalfAway(double x);

}  // namespace qv
