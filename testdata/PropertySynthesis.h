// Property synthesis: ComposeProperty makes up one plausible property, the index,
// main and comment record of property k of one database, taking every chance
// from the run's RandomSource in a fixed order. Every draw is made where the
// order puts it, also those whose value ends up in no record, so the same seed,
// configuration and answers always give the same files.
#pragma once

#include <cstdint>
#include <string>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "testdata/RandomSource.h"

namespace qv {

// The divisors of the price codes, fixed once per run from the two ceilings.
struct PriceScales {
  std::int32_t RentScale = 0;  // Rentals and Re-calls
  std::int32_t SaleScale = 0;  // Sales
};

struct ComposedProperty {
  IndexRecord index;
  MainRecord main;
  CommentRecord comment;
};

ComposedProperty ComposeProperty(RandomSource& random, const ConfigRecord& config,
                                 const PriceScales& scales, int k, DatabaseNo db);

// The 8-character date text: "dd/mm/yy" when european, "mm/dd/yy" otherwise; the
// year is given with four digits and written as its last two.
std::string ShortDateText(int day, int month, int year, bool european);

// Price and price code of a floor area. The price grows by ceiling div
// maxFloorArea per unit of area and never exceeds the ceiling; the code ranks it
// as the low 8 bits of 255 - price div scale.
struct PriceAndCode {
  std::int32_t Price = 0;
  std::uint8_t PriceCode = 0;
};
PriceAndCode ComputePrice(std::uint16_t floorArea, std::int32_t ceiling,
                          std::uint16_t maxFloorArea, std::int32_t scale);

// The generated district names, by district code 1..16 (the code is stored,
// the name goes into the address).
const char* GeneratedDistrictName(int district);

}  // namespace qv
