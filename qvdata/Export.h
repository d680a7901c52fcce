// Export: the chosen databases of a directory out of their binary files, one
// row per property, in one of the formats of ExportFormats (a file per
// database, or one file for all). The source files are only read. Damage does
// not stop the export: the row goes out with what could be read and a warning
// line names the database, record and field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/Database.h"
#include "qvdata/CsvDialect.h"
#include "qvdata/SqlTables.h"

namespace qv {

struct ExportOptions {
  // The name of an entry of ExportFormats().
  std::string Format = "csv";
  // The folder of the files of a format that writes one per database, else
  // the file; "-" is standard output where the format allows it. Without it,
  // DefaultOutput says.
  std::optional<std::string> Output;
  // csv: the layout of the files.
  CsvDialect Csv;
  // sql: the database the script is for.
  SqlDialect Sql = SqlDialect::Sqlite;
  bool SkipDeleted = false;
  bool Force = false;
  std::vector<DatabaseNo> Databases{DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};
};

struct ExportResult {
  std::uint64_t Rows = 0;
  std::uint64_t Warnings = 0;
};

// Exports from the files of `directory`, under its run lock shared with other
// readers; warnings go to `warnings` as "qvdata: warning: <finding>" lines.
// Throws DosError for a source that cannot be read, an output that cannot be
// written, a run that writes there and a journal of unfinished work there;
// OutputLost for standard output that cannot be written; OutputExists for an
// output in the way; std::invalid_argument for an unknown format or an output
// that cannot be;
// SignalArrived for SIGINT, SIGTERM, SIGHUP or SIGQUIT during the export, its
// temporary output removed (outputs already complete stay).
ExportResult RunExport(const std::string& directory, const ExportOptions& options, std::FILE* warnings,
                       bool showProgress);

}  // namespace qv
