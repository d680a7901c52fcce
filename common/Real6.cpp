// Real6: the 6-byte floating-point format of the package's constants.
#include "common/Real6.h"

#include <cmath>
#include <limits>

namespace qv {

namespace {

constexpr int kBias = 129;
constexpr std::uint64_t kFractionSpan = std::uint64_t{1} << 39;  // the implicit leading 1
constexpr std::uint64_t kFractionMask = kFractionSpan - 1;

Real6 Pack(int b0, std::uint64_t fraction, bool negative) {
  Real6 r;
  r.bytes[0] = static_cast<std::uint8_t>(b0);
  for (int i = 0; i < 5; ++i) r.bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
  if (negative) r.bytes[5] |= 0x80;
  return r;
}

}  // namespace

Real6 Real6::FromDouble(double x) {
  // NaN has no Real6 form; zero and magnitudes below 2^-128 are stored as zero.
  if (std::isnan(x) || x == 0.0) return {};
  const bool negative = std::signbit(x);
  const double magnitude = std::fabs(x);
  // The largest Real6 magnitude; anything beyond it (infinity included) is held
  // as that, so that no exponent byte wraps around.
  const Real6 largest = Pack(255, kFractionMask, negative);
  if (std::isinf(magnitude)) return largest;

  int exp2 = 0;
  const double mantissa = std::frexp(magnitude, &exp2);  // magnitude = mantissa * 2^exp2, 0.5 <= mantissa < 1
  int e = exp2 - 1;                                      // 2^e <= magnitude < 2^(e+1)
  if (e + kBias < 1) return {};
  if (e + kBias > 255) return largest;

  // (magnitude / 2^e - 1) * 2^39 is exact in double; only the rounding loses bits.
  const double scaled = (mantissa * 2.0 - 1.0) * static_cast<double>(kFractionSpan);
  std::uint64_t fraction = static_cast<std::uint64_t>(std::round(scaled));
  if (fraction == kFractionSpan) {  // rounded up to the next power of two
    fraction = 0;
    ++e;
    if (e + kBias > 255) return largest;
  }
  return Pack(e + kBias, fraction, negative);
}

double Real6::ToDouble() const {
  if (bytes[0] == 0) return 0.0;  // zero whatever the other bytes hold
  std::uint64_t fraction = 0;
  for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | bytes[1 + i];
  const bool negative = (fraction >> 39) & 1;
  fraction &= kFractionMask;
  // 40 significant bits fit a double's 53: the conversion is exact.
  const double value = std::ldexp(1.0 + static_cast<double>(fraction) / static_cast<double>(kFractionSpan),
                                  static_cast<int>(bytes[0]) - kBias);
  return negative ? -value : value;
}

std::int64_t RoundHalfAway(double x) {
  // std::round takes halves away from zero; out-of-range and NaN inputs are
  // clamped rather than converted, which would be undefined.
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (r >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (r < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace qv
