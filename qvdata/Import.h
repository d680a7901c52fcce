// Import: a database's three files built from rows in the form qvdata export
// writes (CSV or JSON Lines), so that export, an edit in a spreadsheet and
// import give the main program its files back. Record numbers follow the row
// order and the three records of each property are linked to each other as
// the generator links them. Every value is checked (ImportChecks) before the
// database is touched: any refusal leaves it as it was. An existing database
// with properties is replaced only when asked to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/Database.h"
#include "platform/FileSystem.h"
#include "qvdata/ImportRows.h"

namespace qv {

// The exit status of an import with refusals (EX_DATAERR).
inline constexpr int kImportRefused = 65;
// The most properties a database can hold: record numbers are 16-bit.
inline constexpr std::uint64_t kMaxImportedProperties = 32767;

struct ImportOptions {
  ImportFormat Format = ImportFormat::Csv;
  DatabaseNo Database = DatabaseNo::Rentals;
  std::string Input = "-";  // "-" is standard input
  bool Replace = false;
  bool Strict = false;  // values outside the data checks are refused too
  bool AllowEmpty = false;  // an input of no row at all empties the database
  CsvDialect Csv;       // the layout of a CSV input, as the export's options wrote it
};

struct ImportResult {
  std::uint64_t Properties = 0;   // written (0 when refused)
  std::uint64_t OtherRows = 0;    // rows of other databases, left out
  std::uint64_t Refusals = 0;
  std::uint64_t Warnings = 0;
};

// The database holds properties and the import was not asked to replace it;
// reported with the DOS number 5, as an output in the way of an export.
class DatabaseExists : public std::runtime_error {
 public:
  DatabaseExists(const std::string& file, std::uint64_t properties)
      : std::runtime_error("Runtime error 5: " + file + ": the database holds " + std::to_string(properties) +
                           (properties == 1 ? " property" : " properties") + " (--replace replaces them)") {}
};

// Imports into the files of `directory`, taking the run lock on it first and
// finishing a replacement a crash left in its journal. Refusals, warnings and
// what the start finished go to `messages` as "qvdata: refused: <finding>",
// "qvdata: warning: <finding>" and "qvdata: <what>" lines. Throws DosError for
// a file that cannot be read or written, DatabaseExists when the database is
// in the way, SignalArrived for SIGINT, SIGTERM, SIGHUP or SIGQUIT (its
// temporary files removed; the database as it was unless the signal came while
// it was being replaced, which it then waited for). The files are read, and written
// through `files` when given (a twin of the same directory that fails on
// purpose, in tests).
ImportResult RunImport(const std::string& directory, const ImportOptions& options, std::FILE* messages,
                       bool showProgress, FileSystem* files = nullptr);

}  // namespace qv
