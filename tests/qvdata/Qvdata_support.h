// Directories of databases for the qvdata tests: written by the generator's
// own ComposeProperty in a real temporary directory (the files read through
// PosixFileSystem, as the program reads them), with the records kept for
// comparison; and the program run as a process.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "testdata/PropertySynthesis.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::test {

// The nine database files as a new file is named on disk.
inline constexpr const char* kNineFiles[] = {"RENTMAIN.DTA", "RENTINDX.DTA", "RENTCOMM.DTA",
                                             "RECLMAIN.DTA", "RECLINDX.DTA", "RECLCOMM.DTA",
                                             "SALEMAIN.DTA", "SALEINDX.DTA", "SALECOMM.DTA"};

// A stream in memory, for what a program part writes to a FILE*.
struct MemoryStream {
  MemoryStream();
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  // Everything written so far.
  std::string Now();

  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = nullptr;
};

// The properties of the three databases, in the order of DatabaseNo.
using GeneratedDatabases = std::array<std::vector<ComposedProperty>, 3>;

// A configuration like the delivered one, in the given unit and date order.
ConfigRecord TestConfig(bool metric, bool european);

void WriteConfigFile(const std::string& dir, const ConfigRecord& config);
// District.DTA with "DISTRICT 1" ... "DISTRICT 28" (district 4 "HAPPY VALLEY").
void WriteDistrictFile(const std::string& dir);

// Writes QVCONFIG.DAT, District.DTA and `counts[db]` generated properties of
// each database, from a fixed seed.
GeneratedDatabases GenerateDirectory(const std::string& dir, const ConfigRecord& config,
                                     std::array<int, 3> counts, std::uint32_t seed = 0x51D0u);

// Writes the three files of `db` from the records.
void WriteDatabase(const std::string& dir, DatabaseNo db, const std::vector<ComposedProperty>& properties);

// The qvdata binary of this build, run through sh in `dir`.
e2e::ProcessResult RunQvdata(const std::string& args, const std::string& dir);

// Reads a whole file as text.
std::string ReadText(const std::string& path);

// The records of a CSV text (libcsv, strict), fields kept as they are
// (blanks included), between `delimiter`s; CRLF and LF both end a record.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, char delimiter = ',');

}  // namespace qv::test
