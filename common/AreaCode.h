// AreaCode: the index's coarse floor area, in steps of 3 square metres or 30
// square feet. The generator stores FloorArea div 3 (metric) or div 30; the
// conversion keeps the code when the unit of area switches, so a converted
// record carries the code of its area in the other unit.
#pragma once

#include <cstdint>

namespace qv {

// FloorArea div 3 when metric, div 30 otherwise, as its low 8 bits.
std::uint8_t AreaCodeFor(std::uint16_t floorArea, bool metric);

// Whether `code` is the area code of `floorArea` in either unit, or the code
// of an area in one unit that a switch of the unit turned into `floorArea`.
bool AreaCodeExplained(std::uint8_t code, std::uint16_t floorArea);

// The same for a file whose configuration measures areas in the given unit:
// the code of `floorArea` in that unit, or the code an area in the other unit
// kept when a switch into this unit turned it into `floorArea`.
bool AreaCodeFitsUnit(std::uint8_t code, std::uint16_t floorArea, bool metric);

}  // namespace qv
