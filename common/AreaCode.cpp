// AreaCode: the index's coarse floor area, in steps of 3 square metres or 30 square feet.
#include "common/AreaCode.h"

#include <algorithm>
#include <cstdint>

#include "common/ConvertRules.h"

namespace qv {

std::uint8_t AreaCodeFor(std::uint16_t floorArea, bool metric) {
  return static_cast<std::uint8_t>(metric ? floorArea / 3 : floorArea / 30);
}

namespace {

// Whether some area `from`, in the unit the switch came from, converts to
// `area` and has the code `code` in that unit. The converted value grows with
// the area, so only a window around area / factor (or area * factor) can give
// it.
bool KeptAcrossSwitch(std::uint8_t code, std::uint16_t area, AreaChange change, bool fromMetric) {
  // Every metric area above 6090 becomes the largest area in feet, and the
  // codes of those areas (2030 and up, as their low 8 bits) take every value.
  if (change == AreaChange::ToFeet && area == 65535) return true;
  const double factor = 10.76;
  const double centre = change == AreaChange::ToMetres ? area * factor : area / factor;
  const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(centre) - 12, 0);
  const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(centre) + 12, 65535);
  for (std::int64_t from = lo; from <= hi; ++from) {
    const auto f = static_cast<std::uint16_t>(from);
    if (ConvertFloorArea(f, change) == area && AreaCodeFor(f, fromMetric) == code) return true;
  }
  return false;
}

}  // namespace

bool AreaCodeExplained(std::uint8_t code, std::uint16_t floorArea) {
  if (AreaCodeFor(floorArea, true) == code || AreaCodeFor(floorArea, false) == code) return true;
  // Square feet converted to metres keep the feet code, and the other way round.
  return KeptAcrossSwitch(code, floorArea, AreaChange::ToMetres, false) ||
         KeptAcrossSwitch(code, floorArea, AreaChange::ToFeet, true);
}

bool AreaCodeFitsUnit(std::uint8_t code, std::uint16_t floorArea, bool metric) {
  if (AreaCodeFor(floorArea, metric) == code) return true;
  return metric ? KeptAcrossSwitch(code, floorArea, AreaChange::ToMetres, false)
                : KeptAcrossSwitch(code, floorArea, AreaChange::ToFeet, true);
}

}  // namespace qv
