// DataChecks: the configuration's ranges that check and import judge alike.
#include "qvdata/DataChecks.h"

namespace qv {

namespace {

// Compares a property's values with the configuration's ranges and collects those outside, in a
// fixed column order. Judge skips a value that is absent and lets both bounds pass; Range writes
// the allowed span, a single number when the bounds are equal.
std::string Range(std::int64_t min, std::int64_t max) {
  return min == max ? std::to_string(min) : std::to_string(min) + ".." + std::to_string(max);
}

void Judge(std::vector<OutsideDataCheck>& out, const char* column, const std::optional<std::int64_t>& value,
           std::int64_t min, std::int64_t max, const char* keys) {
  // With 20..700 for the floor area, 700 passes and 701 is added with "20..700
  // (min_floor_area..max_floor_area)".
  if (value && (*value < min || *value > max)) out.push_back({column, *value, Range(min, max) + " (" + keys + ")"});
}

}  // namespace

std::vector<OutsideDataCheck> OutsideDataChecks(const ConfigRecord& config, DatabaseNo db, const DataCheckValues& v) {
  std::vector<OutsideDataCheck> out;
  // Districts start at 1 whatever the configuration; below it is no district at all.
  if (v.District && *v.District > config.MaxDistricts)
    out.push_back({"district", *v.District, "1.." + std::to_string(config.MaxDistricts) + " (max_districts)"});
  Judge(out, "floor_area", v.FloorArea, config.MinFloorArea, config.MaxFloorArea, "min_floor_area..max_floor_area");
  Judge(out, "numeric1", v.Numeric1, config.MinNumeric1, config.MaxNumeric1, "min_numeric1..max_numeric1");
  Judge(out, "numeric2", v.Numeric2, config.MinNumeric2, config.MaxNumeric2, "min_numeric2..max_numeric2");
  // Prices have two ranges: Sales is judged by the sale prices, every other database by the rents.
  if (db == DatabaseNo::Sales)
    Judge(out, "price", v.Price, config.MinSalePrice, config.MaxSalePrice, "min_sale_price..max_sale_price");
  else
    Judge(out, "price", v.Price, config.MinRent, config.MaxRent, "min_rent..max_rent");
  return out;
}

}  // namespace qv
