// Finding: one thing found wrong (or worth a note) in the files, as one line:
// where (the database and record, or the file), the field, the value found and
// what was expected.
//   rentals record 12 area_code: found 99, expected 33 or 3 (floor_area 100)
//   rentals RENTMAIN.DTA size: found 1000, expected a multiple of 315
#pragma once

#include <string>

namespace qv {

struct Finding {
  bool Note = false;  // outside the configured data checks, not an inconsistency
  std::string Where;
  std::string Field;
  std::string Found;
  std::string Expected;
};

std::string FormatFinding(const Finding& f);

}  // namespace qv
