#include "qvdata/Export.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "common/ConfigRecord.h"
#include "common/PropertyFields.h"
#include "platform/DosError.h"
#include "common/Journal.h"
#include "platform/PosixFileSystem.h"
#include "platform/SignalDeferral.h"
#include "qvdata/ExportFormats.h"
#include "qvdata/OutputFile.h"
#include "qvdata/Progress.h"
#include "qvdata/PropertyReader.h"
#include "qvdata/SourceFiles.h"

namespace qv {

namespace {

void Warn(std::FILE* out, const Finding& f, ExportResult& result) {
  std::fprintf(out, "qvdata: warning: %s\n", FormatFinding(f).c_str());
  ++result.Warnings;
}

void WarnAll(std::FILE* out, std::vector<Finding>& findings, ExportResult& result) {
  for (const Finding& f : findings) Warn(out, f, result);
  findings.clear();
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) throw DosError(DosCodeForErrno(errno), path);
}

// Writes every property of `reader` to `writer`.
void ExportDatabase(PropertyReader& reader, const RowContext& context, const ExportOptions& options,
                    RowWriter& writer, std::FILE* warnings, ExportResult& result, Progress& progress,
                    std::uint64_t& done) {
  std::vector<Finding> findings = reader.FileFindings();
  WarnAll(warnings, findings, result);
  writer.BeginTable(reader.Database());
  std::vector<FieldValue> row;
  PropertyParts parts;
  const std::string label(DatabaseKey(reader.Database()));
  for (std::uint64_t k = 0; k < reader.PropertyCount(); ++k) {
    // A signal ends the export between two rows, its temporary output removed.
    SignalWatch::EndIfArrived();
    reader.Read(k, parts, findings);
    if (!findings.empty()) WarnAll(warnings, findings, result);
    progress.Advance(++done, label);
    if (options.SkipDeleted && parts.Index != nullptr && parts.Index->Deleted != 0) continue;
    FillPropertyRow(parts, context, row);
    writer.WriteRow(row);
    ++result.Rows;
  }
  writer.EndTable();
}

// Writes every chosen database, then the district names and the
// configuration, to one output.
void ExportAll(const std::vector<std::unique_ptr<PropertyReader>>& readers, RowContext& context,
               const ExportOptions& options, RowWriter& writer, std::FILE* warnings, ExportResult& result,
               Progress& progress, std::uint64_t& done, const std::optional<DistrictNameList>& districts,
               const ConfigRecord& config) {
  for (const auto& r : readers) {
    context.Database = r->Database();
    ExportDatabase(*r, context, options, writer, warnings, result, progress, done);
  }
  writer.WriteDistricts(districts);
  writer.WriteConfig(config);
  writer.Finish();
}

// The file of one database in the folder of a format that writes one per database.
std::string DatabasePath(const std::string& folder, DatabaseNo db, const ExportFormat& format) {
  return folder + "/" + std::string(DatabaseKey(db)) + "." + std::string(format.Extension);
}

// An output is put in place only when no signal came while it was written.
void Commit(OutputFile& out) {
  SignalWatch::EndIfArrived();
  out.Commit();
}

ExportResult Export(const std::string& directory, const ExportOptions& options, std::FILE* warnings,
                    bool showProgress) {
  const ExportFormat* found = FindExportFormat(options.Format);
  if (found == nullptr) throw std::invalid_argument("no export format " + options.Format);
  const ExportFormat& format = *found;
  const bool perDatabase = format.Layout == OutputLayout::FilePerDatabase;
  const std::string output = options.Output.value_or(DefaultOutput(format, options.Databases.size()));
  const bool toStdout = output == "-";
  if (toStdout && !format.StandardOutput)
    throw std::invalid_argument(std::string(format.Name) + " needs a file, not standard output");
  if (perDatabase && toStdout && options.Databases.size() != 1)
    throw std::invalid_argument(std::string(format.Name) + " to standard output takes one database");

  PosixFileSystem fs(directory);
  // Another run may be writing the files, and an interrupted conversion or
  // import leaves them half in the old form: neither is exported.
  fs.LockForReading();
  if (fs.Exists(kJournalFileName)) {
    const std::string path = fs.Resolve(kJournalFileName);
    throw DosError(kAccessDenied, path.substr(path.rfind('/') + 1),
                   "an interrupted conversion or import must first be finished by starting qvsetup or qvtest");
  }
  const ConfigRecord config = ReadConfig(fs);
  const std::optional<DistrictNameList> districts = ReadDistrictNames(fs);

  // Every source is opened before any output is made, so that a missing file
  // leaves no output behind.
  std::vector<std::unique_ptr<PropertyReader>> readers;
  std::uint64_t total = 0;
  for (DatabaseNo db : options.Databases) {
    readers.push_back(std::make_unique<PropertyReader>(fs, db));
    total += readers.back()->PropertyCount();
  }

  ExportResult result;
  Progress progress(stderr, showProgress, total);
  std::uint64_t done = 0;
  RowContext context;
  context.European = config.IsEuropean();
  context.Metric = config.IsMetric();
  context.DistrictNames = districts ? &*districts : nullptr;

  if (perDatabase) {
    if (!toStdout) {
      for (const auto& r : readers) CheckOutputFree(DatabasePath(output, r->Database(), format), options.Force);
      MakeFolder(output);
    }
    for (const auto& r : readers) {
      OutputFile out(toStdout ? "-" : DatabasePath(output, r->Database(), format), options.Force);
      std::unique_ptr<RowWriter> writer = format.MakeWriter(out, options);
      context.Database = r->Database();
      ExportDatabase(*r, context, options, *writer, warnings, result, progress, done);
      writer->Finish();
      writer.reset();
      Commit(out);
    }
  } else {
    OutputFile out(output, options.Force);
    std::unique_ptr<RowWriter> writer = format.MakeWriter(out, options);
    ExportAll(readers, context, options, *writer, warnings, result, progress, done, districts, config);
    // A writer that writes by name has closed its file; none holds the output past here.
    writer.reset();
    Commit(out);
  }
  progress.Done();
  return result;
}

}  // namespace

ExportResult RunExport(const std::string& directory, const ExportOptions& options, std::FILE* warnings,
                       bool showProgress) {
  // From here a signal does not end the program at once: the export notes it
  // and ends between two rows, so that its temporary output is removed first.
  const SignalWatch watch;
  try {
    // A signal that comes while the last output is put in place finds the
    // work done: the export ends normally, its output complete, rather than
    // by the signal with the output there all the same. Before that, each
    // commit ends the run by a signal that came first.
    return Export(directory, options, warnings, showProgress);
  } catch (...) {
    // A write the signal interrupted (to a pipe) failed for that reason.
    SignalWatch::EndIfArrived();
    throw;
  }
}

}  // namespace qv
