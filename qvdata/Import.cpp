#include "qvdata/Import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "platform/DosError.h"
#include "common/Journal.h"
#include "platform/PosixFileSystem.h"
#include "platform/SignalDeferral.h"
#include "qvdata/ImportChecks.h"
#include "qvdata/ImportDatabase.h"
#include "qvdata/Progress.h"
#include "qvdata/SourceFiles.h"

namespace qv {

namespace {

// The input file, or standard input for "-".
class InputFile {
 public:
  explicit InputFile(const std::string& path) : path_(path) {
    if (path == "-") {
      file_ = stdin;
    } else {
      file_ = std::fopen(path.c_str(), "rb");
      if (file_ == nullptr) throw DosError(DosCodeForErrno(errno), path);
      owned_ = true;
    }
    struct stat st {};
    if (::fstat(::fileno(file_), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        if (owned_) std::fclose(file_);
        throw DosError(kAccessDenied, path);
      }
      if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
    }
  }
  ~InputFile() {
    if (owned_) std::fclose(file_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::FILE* Stream() const { return file_; }
  const std::string& Name() const { return path_; }
  // The size of a regular file, else 0 (a pipe has none to show progress against).
  std::uint64_t Size() const { return size_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::uint64_t size_ = 0;
};

// The generator's names in upper case, as a new file is made and as the
// reports name the files.
DatabaseFiles ImportFileNames(DatabaseNo db) {
  DatabaseFiles names = GeneratorFileNames(db);
  for (std::string* name : {&names.main, &names.index, &names.comment})
    for (char& c : *name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return names;
}

void Report(std::FILE* out, const char* kind, const std::vector<Finding>& findings) {
  for (const Finding& f : findings) std::fprintf(out, "qvdata: %s: %s\n", kind, FormatFinding(f).c_str());
}

}  // namespace

ImportResult RunImport(const std::string& directory, const ImportOptions& options, std::FILE* messages,
                       bool showProgress, FileSystem* files) {
  PosixFileSystem disk(directory);
  FileSystem* const writer = files != nullptr ? files : &disk;
  FileSystem& fs = *writer;
  // The directory is this run's alone until it ends, and a replacement a
  // crash interrupted is finished before anything is read.
  fs.LockForRun();
  FinishInterruptedWork(fs, [&](const std::string& line) { std::fprintf(messages, "qvdata: %s\n", line.c_str()); });

  ImportContext context;
  context.Database = options.Database;
  context.Config = ReadConfig(disk);
  context.Districts = ReadDistrictNames(disk);

  const DatabaseFiles names = ImportFileNames(options.Database);
  if (!options.Replace) {
    const std::uint64_t stored = StoredProperties(fs, names);
    if (stored > 0) {
      const std::string path = disk.Resolve(names.main);
      throw DatabaseExists(path.substr(path.rfind('/') + 1), stored);
    }
  }

  InputFile input(options.Input);
  std::unique_ptr<RowSource> rows = OpenRowSource(options.Format, input.Stream(), input.Name(), options.Database, options.Csv);
  // A signal from here on ends the import with its temporary files removed.
  const SignalWatch watch;
  const auto endIfSignalled = [] { SignalWatch::EndIfArrived(); };
  ImportedDatabase database(fs, context.Config, options.Database, names);

  ImportResult result;
  Progress progress(stderr, showProgress, input.Size());
  const std::string label(DatabaseKey(options.Database));
  ImportRow row;
  ImportedProperty property;
  std::vector<Finding> refusals, warnings;
  auto report = [&] {
    if (warnings.empty() && refusals.empty()) return;
    progress.Done();  // a message takes the bar's line; the bar comes back below it
    Report(messages, "refused", refusals);
    result.Refusals += refusals.size();
    Report(messages, options.Strict ? "refused" : "warning", warnings);
    (options.Strict ? result.Refusals : result.Warnings) += warnings.size();
    warnings.clear();
    refusals.clear();
  };
  const auto next = [&] {
    try {
      return rows->Next(row, refusals);
    } catch (const DosError&) {
      endIfSignalled();  // the read the signal interrupted
      throw;
    }
  };
  std::uint64_t k = 0;  // the number of the next property
  std::uint64_t rowsRead = 0;
  while (next()) {
    endIfSignalled();
    // The bar moves every 1024 rows, by the bytes read.
    if ((++rowsRead & 1023) == 0) progress.Advance(rows->BytesRead() & ~std::uint64_t{1023}, label);
    // Rows past the last property are still checked, and a row of another
    // database is no property of this one.
    const auto self = static_cast<std::int16_t>(std::min(k, kMaxImportedProperties));
    const RowOutcome outcome = BuildProperty(row, self, context, property, refusals, warnings);
    if (outcome == RowOutcome::OtherDatabase) {
      ++result.OtherRows;
    } else {
      if (k == kMaxImportedProperties)
        refusals.push_back(Finding{false, LineName(row.Line), "", "property " + std::to_string(k + 1),
                                   "at most " + std::to_string(kMaxImportedProperties) + " properties"});
      else if (k < kMaxImportedProperties && outcome == RowOutcome::Built)
        database.Add(property.Index, property.Main, property.Comment);
      ++k;
    }
    report();
  }
  endIfSignalled();
  // Rows, but none of this database: the wrong file or the wrong --database,
  // which must not leave the database empty.
  if (k == 0 && result.OtherRows > 0)
    refusals.push_back(Finding{false, input.Name(), "database",
                               std::to_string(result.OtherRows) + " rows of other databases and none of " + label,
                               "rows of " + label});
  // No row at all: an empty file, a header alone, or the empty output of a
  // producer that failed (unless what was read was refused already).
  // Emptying a database is only ever asked for by name.
  if (k == 0 && result.OtherRows == 0 && !options.AllowEmpty && result.Refusals == 0 && refusals.empty())
    refusals.push_back(Finding{false, options.Input == "-" ? "standard input" : input.Name(), "", "no rows",
                               "at least one row of " + label + " (--allow-empty imports none, emptying it)"});
  report();
  progress.Done();
  if (result.Refusals > 0) return result;  // the database stays as it was
  database.Commit();
  result.Properties = database.Count();
  // A signal during the replacement took effect once it was done.
  endIfSignalled();
  return result;
}

}  // namespace qv
