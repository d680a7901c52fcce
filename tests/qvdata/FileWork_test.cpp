// qvdata's file work through the FileSystem: export, import and check on the
// in-memory twin give what they give on the disk, and every file operation of
// an export, of every format, failed in turn ends with that error, the sources
// untouched, no temporary left and each output either as it was or complete.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "qvdata/Check.h"
#include "qvdata/Export.h"
#include "qvdata/ExportFormats.h"
#include "qvdata/Import.h"
#include "qvdata/OutputFile.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;
using Kind = FileOperation::Kind;

// The regular files of a folder of the disk, by name.
Files FilesOf(const std::string& dir) {
  Files files;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st;
    if (::stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto bytes = e2e::ReadFileBytes(dir + "/" + name);
    files[name] = Bytes(bytes.begin(), bytes.end());
  }
  ::closedir(d);
  return files;
}

// A generated directory on the disk and its files in a MemoryFileSystem.
struct Source {
  e2e::TempDir dir;
  Files files;
  Source() {
    test::GenerateDirectory(dir.Path(), test::TestConfig(true, true), {6, 3, 5});
    files = FilesOf(dir.Path());
  }
  void Into(MemoryFileSystem& fs) const {
    for (const auto& [name, bytes] : files) fs.Put(name, bytes);
  }
};

// Whether the format's writer runs on a file system without paths.
bool RunsInMemory(const ExportFormat& f) {
  MemoryFileSystem fs;
  OutputFile out(fs, "probe", false);
  try {
    f.MakeWriter(out, ExportOptions{});
    return true;
  } catch (const std::logic_error&) {
    return false;
  }
}

std::string OutputOf(const ExportFormat& f) {
  return f.Layout == OutputLayout::FilePerDatabase ? "out" : "out." + std::string(f.Extension);
}

// The paths an export of `f` to OutputOf(f) writes.
std::vector<std::string> OutputPaths(const ExportFormat& f) {
  if (f.Layout == OutputLayout::OneFile) return {OutputOf(f)};
  std::vector<std::string> paths;
  for (const char* db : {"rentals", "recalls", "sales"})
    paths.push_back("out/" + std::string(db) + "." + std::string(f.Extension));
  return paths;
}

ExportResult Export(FileSystem& fs, const ExportFormat& f, bool force) {
  ExportOptions o;
  o.Format = std::string(f.Name);
  o.Output = OutputOf(f);
  o.Force = force;
  test::MemoryStream warnings;
  return RunExport(fs, o, warnings.f, false);
}

TEST(FileWorkInMemory, EachFormatWritesTheBytesItWritesOnTheDisk) {
  const Source source;
  for (const ExportFormat& f : ExportFormats()) {
    if (!RunsInMemory(f)) continue;  // its library writes by name, on the disk only
    SCOPED_TRACE(std::string(f.Name));
    MemoryFileSystem memory;
    source.Into(memory);
    EXPECT_EQ(Export(memory, f, false).Rows, 14u);
    PosixFileSystem disk(source.dir.Path());
    e2e::TempDir out;
    ExportOptions o;
    o.Format = std::string(f.Name);
    o.Output = out / OutputOf(f);
    test::MemoryStream warnings;
    RunExport(disk, o, warnings.f, false);
    std::vector<std::string> written;
    for (const std::string& path : OutputPaths(f)) {
      const auto onDisk = e2e::ReadFileBytes(out / path);
      ASSERT_TRUE(memory.Output(path)) << path;
      EXPECT_EQ(*memory.Output(path), Bytes(onDisk.begin(), onDisk.end())) << path;
      written.push_back(path);
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(memory.OutputPaths(), written);  // and no temporary beside them
    // The sources are only read; the output stays unless --force.
    EXPECT_EQ(memory.Names().size(), source.files.size());
    EXPECT_THROW(Export(memory, f, false), OutputExists);
  }
}

TEST(FileWorkInMemory, CheckAndImportRunOnTheTwin) {
  const Source source;
  MemoryFileSystem memory;
  source.Into(memory);
  memory.Put("RENTMAIN.DTA.~qv1a2b", {1, 2, 3});  // left by an interrupted replacement
  test::MemoryStream report;
  const CheckResult checked = RunCheck(memory, report.f);
  EXPECT_EQ(checked.Properties, 14u);
  EXPECT_EQ(checked.Inconsistencies, 1u) << report.Now();
  EXPECT_NE(report.Now().find("RENTMAIN.DTA.~qv1a2b: found a leftover file"), std::string::npos) << report.Now();

  // Rows exported from the disk come back into the twin's empty Sales.
  e2e::TempDir rows;
  ExportOptions o;
  o.Format = "jsonl";
  o.Output = rows / "all.jsonl";
  test::MemoryStream warnings;
  RunExport(source.dir.Path(), o, warnings.f, false);
  MemoryFileSystem target;
  target.Put("QVCONFIG.DAT", source.files.at("QVCONFIG.DAT"));
  target.Put("District.DTA", source.files.at("District.DTA"));
  ImportOptions in;
  in.Format = ImportFormat::Jsonl;
  in.Database = DatabaseNo::Sales;
  in.Input = rows / "all.jsonl";
  test::MemoryStream messages;
  const ImportResult imported = RunImport(target, in, messages.f, false);
  EXPECT_EQ(imported.Properties, 5u) << messages.Now();
  for (const char* name : {"SALEINDX.DTA", "SALEMAIN.DTA", "SALECOMM.DTA"}) {
    ASSERT_TRUE(target.Get(name)) << name;
    EXPECT_EQ(*target.Get(name), source.files.at(name)) << name;
  }
  EXPECT_FALSE(target.Exists(kJournalFileName));
}

// The error numbers a failure of each kind of operation can give on a disk.
// A District.DTA that is not found is no failure: the names are then unknown.
std::vector<int> CodesFor(const FileOperation& op) {
  switch (op.kind) {
    case Kind::Open:
      if (op.file == "district.dta" || op.file == "District.DTA") return {kAccessDenied};
      return {kFileNotFound, kAccessDenied};
    case Kind::Create: return {kPathNotFound, kAccessDenied, kDiskWriteError};
    case Kind::Read: return {kDiskReadError};
    case Kind::Rename: return {kAccessDenied, kDiskWriteError};
    default: return {kDiskWriteError};
  }
}

// A place an export runs on through a FaultyFileSystem: the disk (every
// format) or the in-memory twin (the formats that run there).
class Medium {
 public:
  virtual ~Medium() = default;
  // A fresh file system holding the sources, and `old` at each output path.
  virtual FileSystem& Fresh(const std::optional<Bytes>& old, const ExportFormat& f) = 0;
  virtual Files Sources() = 0;
  // Every output path with what it holds, temporaries included.
  virtual Files Outputs() = 0;
};

class DiskMedium : public Medium {
 public:
  explicit DiskMedium(const Source& s) : source_(s) {}
  FileSystem& Fresh(const std::optional<Bytes>& old, const ExportFormat& f) override {
    dir_.emplace();
    for (const auto& [name, bytes] : source_.files) e2e::WriteFileBytes(*dir_ / name, {bytes.begin(), bytes.end()});
    if (f.Layout == OutputLayout::FilePerDatabase) ::mkdir((*dir_ / "out").c_str(), 0777);
    if (old)
      for (const std::string& p : OutputPaths(f)) e2e::WriteFileBytes(*dir_ / p, {old->begin(), old->end()});
    fs_.emplace(dir_->Path());
    return *fs_;
  }
  Files Sources() override {
    Files all = FilesOf(dir_->Path());
    Files sources;
    for (const auto& [name, bytes] : all)
      if (name.rfind("out", 0) != 0 && name.rfind(".out", 0) != 0) sources[name] = bytes;
    return sources;
  }
  Files Outputs() override {
    Files out;
    for (const auto& [name, bytes] : FilesOf(dir_->Path()))
      if (name.rfind("out", 0) == 0 || name.rfind(".out", 0) == 0) out[name] = bytes;
    for (const auto& [name, bytes] : FilesOf(*dir_ / "out")) out["out/" + name] = bytes;
    return out;
  }

 private:
  const Source& source_;
  std::optional<e2e::TempDir> dir_;
  std::optional<PosixFileSystem> fs_;
};

class MemoryMedium : public Medium {
 public:
  explicit MemoryMedium(const Source& s) : source_(s) {}
  FileSystem& Fresh(const std::optional<Bytes>& old, const ExportFormat& f) override {
    fs_.emplace();
    source_.Into(*fs_);
    if (f.Layout == OutputLayout::FilePerDatabase) fs_->MakeFolder("out");
    if (old)
      for (const std::string& p : OutputPaths(f)) fs_->PutOutput(p, *old);
    return *fs_;
  }
  Files Sources() override {
    Files files;
    for (const std::string& name : fs_->Names()) files[name] = *fs_->Get(name);
    return files;
  }
  Files Outputs() override {
    Files files;
    for (const std::string& path : fs_->OutputPaths()) files[path] = *fs_->Output(path);
    return files;
  }

 private:
  const Source& source_;
  std::optional<MemoryFileSystem> fs_;
};

// Every operation of an export of `f` failed in turn with each error it can
// meet, into a fresh place and with --force over old outputs; returns the
// number of faults injected.
int FailEveryOperation(Medium& medium, const ExportFormat& f) {
  const Bytes old{'o', 'l', 'd', '\n'};
  // The clean run: its operations and its outputs.
  std::vector<FileOperation> log;
  Files complete;
  {
    FaultyFileSystem counting(medium.Fresh(std::nullopt, f));
    Export(counting, f, false);
    log = counting.Log();
    complete = medium.Outputs();
  }
  EXPECT_EQ(complete.size(), OutputPaths(f).size());
  // A workbook carries the time it was written: only its size is the same.
  Files again;
  {
    FileSystem& fs = medium.Fresh(std::nullopt, f);
    Export(fs, f, false);
    again = medium.Outputs();
  }
  const bool sameBytes = again == complete;
  int injected = 0;
  for (const bool force : {false, true}) {
    for (std::size_t n = 1; n <= log.size(); ++n) {
      for (const int code : CodesFor(log[n - 1])) {
        const std::optional<Bytes> before = force ? std::optional<Bytes>(old) : std::nullopt;
        FaultyFileSystem faulty(medium.Fresh(before, f));
        const Files sources = medium.Sources();
        faulty.FailOperation(static_cast<long>(n), code);
        SCOPED_TRACE("failed " + log[n - 1].Text() + " with " + std::to_string(code) + (force ? " (--force)" : ""));
        ++injected;
        try {
          Export(faulty, f, force);
          ADD_FAILURE() << "the export ended as if nothing had failed";
        } catch (const DosError& e) {
          EXPECT_EQ(e.Code(), code) << e.Report();
          // The report names a file the user knows, never a hidden temporary.
          EXPECT_EQ(e.File().find("/."), std::string::npos) << e.Report();
          EXPECT_TRUE(!e.File().empty() && e.File().front() != '.') << e.Report();
        }
        EXPECT_EQ(medium.Sources(), sources);
        const Files outputs = medium.Outputs();
        std::set<std::string> paths;
        for (const auto& [path, bytes] : outputs) paths.insert(path);
        for (const std::string& p : OutputPaths(f)) paths.erase(p);
        EXPECT_TRUE(paths.empty()) << "left behind: " << *paths.begin();
        for (const std::string& p : OutputPaths(f)) {
          const auto found = outputs.find(p);
          if (found == outputs.end()) {
            EXPECT_FALSE(force) << p << " is gone";
            continue;
          }
          const bool whole = sameBytes ? found->second == complete.at(p)
                                       : found->second.size() == complete.at(p).size();
          EXPECT_TRUE((force && found->second == old) || whole) << p << " is neither the old file nor the new one";
        }
      }
    }
  }
  return injected;
}

TEST(ExportFaults, EveryFailedFileOperationOfEveryFormatLeavesNothingHalfWritten) {
  const Source source;
  DiskMedium disk(source);
  MemoryMedium memory(source);
  for (const ExportFormat& f : ExportFormats()) {
    SCOPED_TRACE(std::string(f.Name));
    const int onDisk = FailEveryOperation(disk, f);
    const int inMemory = RunsInMemory(f) ? FailEveryOperation(memory, f) : 0;
    EXPECT_GT(onDisk, 20);
    std::cout << "qvdata export --format " << f.Name << ": " << onDisk << " faults injected on the disk, "
              << inMemory << " in memory\n";
  }
}

}  // namespace
}  // namespace qv
