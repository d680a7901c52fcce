// DataChecks: the configuration's data checks (the ranges the main program
// accepts when a property is typed in: districts up to MaxDistricts, the floor
// area, the two numeric fields, the rent or sale price) applied to one
// property's values, one rule for qvdata check, which notes what lies outside
// them, and the import, which warns about it (refuses it with --strict). The
// generator writes such values for some configurations, so neither counts
// them as damage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"

namespace qv {

// A property's values that the data checks judge; a value that could not be
// read is nothing.
struct DataCheckValues {
  std::optional<std::int64_t> District, FloorArea, Numeric1, Numeric2, Price;
};

// A value outside its data check: its column, the value and what the check
// allows ("20..700 (min_floor_area..max_floor_area)").
struct OutsideDataCheck {
  std::string Column;
  std::int64_t Value = 0;
  std::string Allowed;
};

// The values outside the data checks of `config` for database `db`, in the
// order district, floor_area, numeric1, numeric2, price.
std::vector<OutsideDataCheck> OutsideDataChecks(const ConfigRecord& config, DatabaseNo db, const DataCheckValues& v);

}  // namespace qv
