// ExportFormats: the registry of export formats, the one place that names
// them. Each entry says what the format is called, how its files are named,
// whether it writes a file per database or one file for all, whether it can
// go to standard output, what it is in a word, and makes its writer. The
// command line's choices and help, the export's output naming and defaults,
// the benchmarks and the documents' checks read this list; a new format is
// its RowWriter and one entry in ExportFormats.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvdata/RowWriter.h"

namespace qv {

struct ExportOptions;
class OutputFile;

// Where a format's rows go.
enum class OutputLayout {
  FilePerDatabase,  // a file per database named after it (rentals.csv), in the --output folder
  OneFile,          // every database, the district names and the configuration in one file
};

struct ExportFormat {
  std::string_view Name;          // the value of --format: "csv"
  std::string_view Extension;     // of its files, without the dot: rentals.csv, quorvel.sqlite
  OutputLayout Layout;
  bool StandardOutput;            // may go to standard output ("-"), and does when no --output says otherwise
  std::string_view Description;   // what it is, as a list of the formats names it: "an Excel workbook"
  // The writer of one output: it writes to out.Stream(), or, for a library
  // that writes by name, to out.TemporaryPath() and closes it by Finish.
  std::unique_ptr<RowWriter> (*MakeWriter)(OutputFile& out, const ExportOptions& options);
};

// Every format, the default (csv) first.
const std::vector<ExportFormat>& ExportFormats();
// The format of that name, or nullptr.
const ExportFormat* FindExportFormat(std::string_view name);

// Where an export goes without --output: "-" for standard output, else the
// file (quorvel.<extension>) or, for a file per database, the folder ".".
std::string DefaultOutput(const ExportFormat& format, std::size_t databases);

// "csv, jsonl, sqlite, xlsx or sql": every format's name, or with
// `descriptions` every format's description, in the registry's order.
std::string FormatList(bool descriptions);

}  // namespace qv
