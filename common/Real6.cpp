// Temporary scaffolding.
#include "common/Real6.h"
#include <cmath>
namespace qv {
Real6 Real6::FromDouble(double) { return {}; }
double Real6::ToDouble() const { return 0; }
std::int64_t RoundHalfAway(double x) { return static_cast<std::int64_t>(std::round(x)); }
}  // namespace qv
