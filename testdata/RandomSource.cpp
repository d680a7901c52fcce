// RandomSource: the generator's one pseudo-random sequence.
#include "testdata/RandomSource.h"

namespace qv {

void RandomSource::Seed(const TimeOfDay& time) {
  // The clock fields are small, but a misbehaving clock must not make the
  // arithmetic signed-overflow: everything is unsigned 32-bit, wrapping.
  const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
  state_ = (u(time.second) * 256u + u(time.hundredth)) * 65536u + (u(time.hour) * 256u + u(time.minute));
}

std::uint16_t RandomSource::Draw(std::uint16_t n) {
  state_ = state_ * 134775813u + 1u;
  ++draws_;
  const std::uint16_t value = n == 0 ? 0 : static_cast<std::uint16_t>((state_ >> 16) % n);
  if (trace_ != nullptr) trace_->push_back({n, value});
  return value;
}

}  // namespace qv
