// ConvertRules: what a conversion does to the records of a property database
// when the date order, the unit of area or a price ceiling changed. Pure rules
// over records and their raw bytes; replacing the files is the caller's work.
// Shared by qvsetup's conversion and by the programs that read or check
// converted files.
#pragma once

#include <cstdint>
#include <span>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "common/ShortString.h"

namespace qv {

// What changed between OldConfig and Config, computed once after the save was
// confirmed. Only the exact character 'Y' is metric; the date order is compared
// as the raw character.
struct ChangeFlags {
  bool MetricSwitchedOn = false;
  bool MetricSwitchedOff = false;
  bool RentCeilingChanged = false;
  bool SaleCeilingChanged = false;
  bool DateOrderChanged = false;

  bool Any() const {
    return MetricSwitchedOn || MetricSwitchedOff || RentCeilingChanged || SaleCeilingChanged ||
           DateOrderChanged;
  }
};
ChangeFlags ComputeChangeFlags(const ConfigRecord& config, const ConfigRecord& oldConfig);

// RentDivisor and SaleDivisor: the ceiling div 254, dropping the remainder (the
// generator rounds instead, so a ceiling of 1000 gives 3 here and 4 there). A
// ceiling below 254 gives 0.
std::int32_t PriceDivisor(std::int32_t ceiling);

// The price code of `price` under `ceiling` and its `scale`: 0 at or above the
// ceiling, otherwise the low 8 bits of 255 - price div scale. A scale of 0 (a
// ceiling below 254, which the data checking stage never accepts) would divide
// by zero; every price below such a ceiling gets 255, the cheapest rank.
std::uint8_t RecodePrice(std::int32_t price, std::int32_t ceiling, std::int32_t scale);

// Swaps day and month of a date text: characters 4 to 6, then 1 to 3, then 7
// and 8 (those beyond the text's length contribute nothing). The length stays,
// so "00/00/00" and an empty date are unchanged; the bytes behind the length
// and the length byte itself are left as they were.
void SwapDayAndMonth(ShortString<8>& date);

enum class AreaChange { Keep, ToMetres, ToFeet };

// A floor area in the other unit: divided (ToMetres) or multiplied (ToFeet) by
// AreaFactor and rounded to the nearest whole number, halves away from zero. A
// product above 65535 does not fit the 16-bit field and is stored as 65535.
std::uint16_t ConvertFloorArea(std::uint16_t area, AreaChange change);

// What the records of one database undergo.
struct RecordConversion {
  bool recodePrices = false;
  std::int32_t ceiling = 0;
  std::int32_t scale = 0;
  bool swapDates = false;
  AreaChange area = AreaChange::Keep;

  // True when the index records change (only their price codes ever do).
  bool ChangesIndex() const { return recodePrices; }
};
// Rentals and Re-calls are recoded with MaxRent and RentDivisor, Sales with
// MaxSalePrice and SaleDivisor, each only when its own ceiling changed.
RecordConversion ConversionFor(DatabaseNo db, const ChangeFlags& flags, const ConfigRecord& config);

// Converts record pair i in place, given as its raw bytes: the price code of
// the index record, then AvailableDate and EntryDate, then the floor area of the
// main record. No other byte is touched (AreaCode stays as it is).
void ConvertRecordPair(std::span<std::uint8_t, IndexRecord::kSize> index,
                       std::span<std::uint8_t, MainRecord::kSize> main, const RecordConversion& c);

}  // namespace qv
