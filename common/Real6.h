// Real6: the 6-byte floating-point format of the package's constants. Byte 0 is
// the exponent biased by 129 (0 means zero); bytes 1-5 hold 40 bits, least
// significant first, whose top bit is the sign and whose other 39 bits are the
// fraction behind an implicit leading 1.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

struct Real6 {
  std::array<std::uint8_t, 6> bytes{};

  static Real6 FromDouble(double x);
  double ToDouble() const;
};

// The nearest whole number, an exact half going away from zero (2.5 -> 3,
// -2.5 -> -3), as the package turns every product or quotient into an integer.
std::int64_t RoundHalfAway(double x);

}  // namespace qv
