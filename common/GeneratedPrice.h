// GeneratedPrice: how qvtest prices a generated property and ranks the price
// in the index's price code. The conversion recodes prices by a rule of its
// own (ConvertRules); a reader of the files meets codes made by either.
#pragma once

#include <cstdint>

namespace qv {

// The divisor of a database's price codes: the ceiling / 254, to the nearest
// whole number, halves away from zero (381 gives 2, 100000 gives 394).
std::int32_t PriceScale(std::int32_t ceiling);

// The divisors of the price codes, fixed once per run from the two ceilings.
struct PriceScales {
  std::int32_t RentScale = 0;  // Rentals and Re-calls
  std::int32_t SaleScale = 0;  // Sales
};

// Price and price code of a floor area. The price grows by ceiling div
// maxFloorArea per unit of area and never exceeds the ceiling; the code ranks it
// as the low 8 bits of 255 - price div scale.
struct PriceAndCode {
  std::int32_t Price = 0;
  std::uint8_t PriceCode = 0;
};
// The generator's price code of `price`: the low 8 bits of 255 - price div
// scale; a scale of 0 (a ceiling below 127) ranks with the finest step, 1.
std::uint8_t GeneratedPriceCode(std::int32_t price, std::int32_t scale);

PriceAndCode ComputePrice(std::uint16_t floorArea, std::int32_t ceiling,
                          std::uint16_t maxFloorArea, std::int32_t scale);

}  // namespace qv
