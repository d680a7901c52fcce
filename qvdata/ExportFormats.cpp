// ExportFormats: the entries of the registry of export formats, one per format.
#include "qvdata/ExportFormats.h"

#include "qvdata/CsvWriter.h"
#include "qvdata/Export.h"
#include "qvdata/JsonlWriter.h"
#include "qvdata/OutputFile.h"
#include "qvdata/SqlDumpWriter.h"
#include "qvdata/SqliteWriter.h"
#include "qvdata/XlsxWriter.h"

namespace qv {

// Holds the table of export formats and the lookups that read it. The table is built on the first
// call and lives until the program ends, so pointers and references into it stay valid. Each
// entry's maker captures nothing, which lets it be a plain function pointer, and binds a writer to
// an output's stream or to a path. Finding a format, choosing its default output and listing the
// formats all go through this table, so its order is also the order of the list.
const std::vector<ExportFormat>& ExportFormats() {
  static const std::vector<ExportFormat> formats{
      {.Name = "csv",
       .Extension = "csv",
       .Layout = OutputLayout::FilePerDatabase,
       .StandardOutput = true,
       .Description = "CSV",
       .MakeWriter = [](OutputFile& out, const ExportOptions& o) -> std::unique_ptr<RowWriter> {
         return std::make_unique<CsvWriter>(out.Stream(), out.Path(), o.Csv);
       }},
      {.Name = "jsonl",
       .Extension = "jsonl",
       .Layout = OutputLayout::OneFile,
       .StandardOutput = true,
       .Description = "JSON Lines",
       .MakeWriter = [](OutputFile& out, const ExportOptions&) -> std::unique_ptr<RowWriter> {
         return std::make_unique<JsonlWriter>(out.Stream(), out.Path());
       }},
      {.Name = "sqlite",
       .Extension = "sqlite",
       .Layout = OutputLayout::OneFile,
       .StandardOutput = false,
       .Description = "SQLite",
       // A maker's signature is every entry's; this one only asks for names.
       // cppcheck-suppress constParameter
       .MakeWriter = [](OutputFile& out, const ExportOptions&) -> std::unique_ptr<RowWriter> {
         // Gets the temporary path to write by name, and the final path beside it.
         return std::make_unique<SqliteWriter>(out.TemporaryPath(), out.Path());
       }},
      {.Name = "xlsx",
       .Extension = "xlsx",
       .Layout = OutputLayout::OneFile,
       .StandardOutput = false,
       .Description = "an Excel workbook",
       // cppcheck-suppress constParameter
       .MakeWriter = [](OutputFile& out, const ExportOptions&) -> std::unique_ptr<RowWriter> {
         return std::make_unique<XlsxWriter>(out.DescriptorPath(), out.Path());
       }},
      {.Name = "sql",
       .Extension = "sql",
       .Layout = OutputLayout::OneFile,
       .StandardOutput = true,
       .Description = "an SQL script",
       .MakeWriter = [](OutputFile& out, const ExportOptions& o) -> std::unique_ptr<RowWriter> {
         return std::make_unique<SqlDumpWriter>(out.Stream(), out.Path(), o.Sql);
       }},
  };
  return formats;
}

// Matches the whole name with regard to case, so "CSV" finds nothing; callers must handle nullptr.
const ExportFormat* FindExportFormat(std::string_view name) {
  for (const ExportFormat& f : ExportFormats())
    if (f.Name == name) return &f;
  return nullptr;
}

std::string DefaultOutput(const ExportFormat& format, std::size_t databases) {
  // For csv, one database gives "-", while three give the folder ".", since several tables cannot
  // share standard output.
  if (format.Layout == OutputLayout::FilePerDatabase) return format.StandardOutput && databases == 1 ? "-" : ".";
  // The number of databases plays no part here: jsonl gives "-", sqlite gives "quorvel.sqlite".
  return format.StandardOutput ? "-" : "quorvel." + std::string(format.Extension);
}

std::string FormatList(bool descriptions) {
  const auto& formats = ExportFormats();
  std::string out;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // Only the last entry is joined by " or ": of five, i = 4 gets it and 1 to 3 get a comma.
    if (i > 0) out += i + 1 == formats.size() ? " or " : ", ";
    out += descriptions ? formats[i].Description : formats[i].Name;
  }
  return out;
}

}  // namespace qv
