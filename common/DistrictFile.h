// District.DTA and DISTHELP.DTA: the district names, 28 records of a string[28]
// (29 bytes each), record d-1 holding the name of district code d, and the
// ready-made 2560-byte district help screen written beside them.
#pragma once

#include <cstddef>

namespace qv {

inline constexpr const char* kDistrictFileName = "District.DTA";
inline constexpr const char* kDistrictHelpFileName = "DISTHELP.DTA";
inline constexpr int kDistrictCount = 28;
inline constexpr std::size_t kDistrictRecordSize = 29;
inline constexpr std::size_t kDistrictHelpSize = 2560;

}  // namespace qv
