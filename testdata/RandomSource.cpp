// RandomSource: the generator's one pseudo-random sequence.
#include "testdata/RandomSource.h"

namespace qv {

void RandomSource::Seed(const TimeOfDay& time) {
  // The clock fields are small, but a misbehaving clock must not make the
  // arithmetic signed-overflow: everything is unsigned 32-bit, wrapping.
  const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
  state_ = (u(time.second) * 256u + u(time.hundredth)) * 65536u + (u(time.hour) * 256u + u(time.minute));
}

void RandomSource::Record(std::uint16_t n, std::uint16_t value) { trace_->push_back({n, value}); }

}  // namespace qv
