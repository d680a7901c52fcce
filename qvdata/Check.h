// Check: every inconsistency in a directory's files that the main program
// could trip over, one line each, then a summary. It reads the nine database
// files, QVCONFIG.DAT and District.DTA and changes nothing.
//
// Inconsistencies: sizes that are not a multiple of the record size, files of
// a database with different record counts, RecordNo and the links between the
// three records, flags other than Y/N and details not blank for N, deleted
// and in-use marks other than 0/1, dates unreadable in the configured order,
// area codes that fit the floor area in neither unit (nor as kept across a
// switch of the unit), price codes that fit the price and ceiling by neither
// the generator's rule nor the conversion's, district codes outside 1..28, a
// District.DTA that is missing or short, and leftover temporary files of an
// interrupted replacement. Notes, which do not count as inconsistencies:
// values beyond the configured data checks (a district above MaxDistricts, a
// price above its ceiling, a floor area above MaxFloorArea), as the generator
// itself writes them for some configurations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "platform/FileSystem.h"
#include "qvdata/Finding.h"

namespace qv {

struct CheckResult {
  std::uint64_t Properties = 0;
  std::uint64_t Inconsistencies = 0;
  std::uint64_t Notes = 0;
};

// The findings of one property's records against the configuration (links
// and counts are the reader's).
void CheckProperty(const std::string& where, std::uint64_t k, DatabaseNo db, const ConfigRecord& config,
                   const IndexRecord* index, const MainRecord* main, const CommentRecord* comment,
                   std::vector<Finding>& out);

// The leftover files of interrupted replacements among the directory's names,
// and beside the final targets of the known files that are symbolic links.
std::vector<Finding> LeftoverFiles(FileSystem& fs);

// Checks the files of `directory` under its run lock, shared with other
// readers, writing one line per finding and the summary to `out`. Throws
// DosError for a file that cannot be read and for a run that writes there.
CheckResult RunCheck(const std::string& directory, std::FILE* out);
// The same on the files of `fs` (the in-memory twin, in tests).
CheckResult RunCheck(FileSystem& fs, std::FILE* out);

}  // namespace qv
