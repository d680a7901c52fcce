// What every file system of the programs promises, checked over the real disk
// and the in-memory twin alike: DOS names without regard to case, the DOS
// error numbers and the file each report names, records and renames. A case
// that holds on one of them only belongs in that one's own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "platform/FileSystem.h"
#include "tests/platform/Disks_support.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// The error `action` throws as "code file", or "none".
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosError& e) {
    return std::to_string(e.Code()) + " " + e.File();
  }
  return "none";
}

class FileSystemContract : public ::testing::TestWithParam<DiskKind> {
 protected:
  void SetUp() override {
    disk_ = GetParam().make();
    fs_ = &disk_->Fs();
  }
  std::unique_ptr<Disk> disk_;
  FileSystem* fs_ = nullptr;
};

TEST_P(FileSystemContract, NamesMatchWithoutRegardToCase) {
  disk_->Put("rentmain.dta", Pattern(30, 1));
  for (const char* spelling : {"RENTMAIN.DTA", "Rentmain.dta", "rentmain.dta", "RentMain.DTA"}) {
    SCOPED_TRACE(spelling);
    auto f = fs_->Open(spelling, 10);
    EXPECT_EQ(f->Name(), spelling);
    EXPECT_EQ(f->RecordCount(), 3u);
  }
  auto f = fs_->Open("RENTMAIN.DTA", 10);
  f->Write(1, Pattern(10, 99));
  f->Close();
  EXPECT_EQ(disk_->Names(), Names{"rentmain.dta"});
  Bytes expected = Pattern(30, 1);
  std::copy_n(Pattern(10, 99).begin(), 10, expected.begin() + 10);
  EXPECT_EQ(disk_->Get("rentmain.dta"), expected);
}

TEST_P(FileSystemContract, ANewFileIsCreatedUnderTheUpperCaseName) {
  fs_->Create("Rentmain.dta", 315)->Close();
  EXPECT_EQ(disk_->Names(), Names{"RENTMAIN.DTA"});
  EXPECT_EQ(disk_->Get("RENTMAIN.DTA"), Bytes{});
}

TEST_P(FileSystemContract, CreatingAnExistingFileTruncatesItUnderItsSpelling) {
  disk_->Put("District.DTA", Pattern(812, 3));
  auto f = fs_->Create("DISTRICT.DTA", 29);
  EXPECT_EQ(f->RecordCount(), 0u);
  f->Write(0, Pattern(29, 4));
  f->Close();
  EXPECT_EQ(disk_->Names(), Names{"District.DTA"});
  EXPECT_EQ(disk_->Get("District.DTA"), Pattern(29, 4));
}

TEST_P(FileSystemContract, RenameOverAnExistingFileKeepsItsSpelling) {
  disk_->Put("qvconfig.dat", Pattern(455, 1));
  disk_->Put("QVCONFIG.NEW", Pattern(455, 2));
  fs_->Rename("qvconfig.new", "QVCONFIG.DAT");
  EXPECT_EQ(disk_->Names(), Names{"qvconfig.dat"});
  EXPECT_EQ(disk_->Get("qvconfig.dat"), Pattern(455, 2));

  disk_->Put("x.tmp", Pattern(5, 5));
  fs_->Rename("X.TMP", "Disthelp.dta");  // no file of that name yet
  EXPECT_EQ(disk_->Names(), (Names{"DISTHELP.DTA", "qvconfig.dat"}));
}

// A file still open when another is renamed over its name keeps its own bytes.
TEST_P(FileSystemContract, AnOpenFileKeepsItsBytesWhenReplaced) {
  disk_->Put("RENTINDX.DTA", Pattern(22, 1));
  disk_->Put("RENTINDX.NEW", Pattern(22, 2));
  auto old = fs_->Open("RENTINDX.DTA", 22);
  fs_->Rename("RENTINDX.NEW", "RENTINDX.DTA");
  Bytes rec(22);
  old->Read(0, rec);
  EXPECT_EQ(rec, Pattern(22, 1));
  EXPECT_EQ(disk_->Get("RENTINDX.DTA"), Pattern(22, 2));
}

TEST_P(FileSystemContract, RecordCountIgnoresATrailingPartialRecord) {
  const Bytes content = Pattern(2 * 22 + 5, 1);
  disk_->Put("RENTINDX.DTA", content);
  auto f = fs_->Open("RENTINDX.DTA", 22);
  EXPECT_EQ(f->RecordCount(), 2u);
  Bytes rec(22);
  f->Read(1, rec);
  EXPECT_EQ(rec, Bytes(content.begin() + 22, content.begin() + 44));
  EXPECT_EQ(ErrorOf([&] { f->Read(2, rec); }), "100 RENTINDX.DTA");  // the partial record
  EXPECT_EQ(ErrorOf([&] { f->Read(3, rec); }), "100 RENTINDX.DTA");  // beyond the end
  Bytes two(44);
  EXPECT_EQ(ErrorOf([&] { f->ReadRecords(1, two); }), "100 RENTINDX.DTA");
}

TEST_P(FileSystemContract, WritingRecordKOfKRecordsAppends) {
  auto f = fs_->Create("SALEMAIN.DTA", 4);
  for (std::uint8_t k = 0; k < 3; ++k) f->Write(k, Bytes(4, k));
  EXPECT_EQ(f->RecordCount(), 3u);
  f->Write(1, Bytes(4, 9));
  EXPECT_EQ(f->RecordCount(), 3u);
  f->WriteRecords(3, Bytes{5, 5, 5, 5, 6, 6, 6, 6});
  Bytes back(8);
  f->ReadRecords(2, back);
  EXPECT_EQ(back, (Bytes{2, 2, 2, 2, 5, 5, 5, 5}));
  f->Flush();
  f->Close();
  EXPECT_EQ(disk_->Get("SALEMAIN.DTA"), (Bytes{0, 0, 0, 0, 9, 9, 9, 9, 2, 2, 2, 2, 5, 5, 5, 5, 6, 6, 6, 6}));
}

TEST_P(FileSystemContract, AClosedFileRefusesReadsAndWrites) {
  auto f = fs_->Create("A.DAT", 2);
  f->Write(0, Bytes{1, 2});
  f->Close();
  Bytes rec(2);
  EXPECT_EQ(ErrorOf([&] { f->Read(0, rec); }), "100 A.DAT");
  EXPECT_EQ(ErrorOf([&] { f->Write(1, rec); }), "101 A.DAT");
  EXPECT_EQ(disk_->Get("A.DAT"), (Bytes{1, 2}));
}

// A buffer smaller than a record is refused before any byte moves past it.
TEST_P(FileSystemContract, ABufferSmallerThanARecordIsRefused) {
  auto f = fs_->Create("A.DAT", 8);
  f->Write(0, Bytes(8, 1));
  Bytes small(3);
  EXPECT_THROW(f->Read(0, small), std::invalid_argument);
  EXPECT_THROW(f->Write(1, small), std::invalid_argument);
  EXPECT_EQ(f->RecordCount(), 1u);
}

// Each failure with its DOS error number and the file the report names: the
// one the program asked for, and for a rename the one that is missing or
// cannot be replaced. Every file stays as it was.
TEST_P(FileSystemContract, ErrorNumbersAndTheFileEachReportNames) {
  disk_->AddDirectory("RENTMAIN.DTA");
  disk_->Put("RO.DAT", Pattern(10, 2));
  disk_->SetReadOnly("RO.DAT");
  disk_->Put("empty.dat", {});
  disk_->Put("Target.DTA", Pattern(10, 3));
  disk_->Put("other.tmp", Pattern(10, 4));
  Bytes rec(4);
  struct Case {
    const char* what;
    std::function<void(FileSystem&)> action;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"open a missing file", [](FileSystem& fs) { fs.Open("QVCONFIG.DAT", 455); }, "2 QVCONFIG.DAT"},
      {"open a directory", [](FileSystem& fs) { fs.Open("rentmain.dta", 315); }, "5 rentmain.dta"},
      {"create over a directory", [](FileSystem& fs) { fs.Create("rentmain.dta", 315); }, "5 rentmain.dta"},
      {"remove a directory", [](FileSystem& fs) { fs.Remove("rentmain.dta"); }, "5 rentmain.dta"},
      {"open a read-only file", [](FileSystem& fs) { fs.Open("ro.dat", 10); }, "5 ro.dat"},
      {"create over a read-only file", [](FileSystem& fs) { fs.Create("Ro.Dat", 10); }, "5 Ro.Dat"},
      {"remove a read-only file", [](FileSystem& fs) { fs.Remove("ro.dat"); }, "5 ro.dat"},
      {"rename over a read-only file", [](FileSystem& fs) { fs.Rename("other.tmp", "ro.dat"); }, "5 ro.dat"},
      {"rename over a directory", [](FileSystem& fs) { fs.Rename("other.tmp", "RentMain.dta"); }, "5 RentMain.dta"},
      {"rename a missing file over an existing one",
       [](FileSystem& fs) { fs.Rename("missing.new", "Target.DTA"); }, "2 missing.new"},
      {"rename a missing file to a new name", [](FileSystem& fs) { fs.Rename("missing.new", "NEW.DTA"); },
       "2 missing.new"},
      {"read an empty file", [&rec](FileSystem& fs) { fs.Open("empty.dat", 4)->Read(0, rec); }, "100 empty.dat"},
      {"remove a missing file", [](FileSystem& fs) { fs.Remove("missing.dat"); }, "none"},
  };
  const Names before = disk_->Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] { c.action(*fs_); }), c.error);
  }
  EXPECT_EQ(disk_->Names(), before);
  EXPECT_EQ(disk_->Get("RO.DAT"), Pattern(10, 2));
  EXPECT_EQ(disk_->Get("Target.DTA"), Pattern(10, 3));
  EXPECT_EQ(disk_->Get("other.tmp"), Pattern(10, 4));
}

TEST_P(FileSystemContract, TheReportOfAMissingRenameSourceNamesIt) {
  disk_->Put("Target.DTA", Pattern(10, 3));
  try {
    fs_->Rename("missing.new", "Target.DTA");
    FAIL() << "no error reported";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Report(), "Runtime error 2: missing.new: file not found");
  }
}

TEST_P(FileSystemContract, RenameBothReplacesThePair) {
  disk_->Put("RENTINDX.DTA", Pattern(44, 1));
  disk_->Put("Rentmain.dta", Pattern(630, 2));
  disk_->Put("RENTINDX.DTA.NEW", Pattern(44, 3));
  disk_->Put("RENTMAIN.DTA.NEW", Pattern(630, 4));
  fs_->RenameBoth("RentIndx.dta.NEW", "RentIndx.dta", "Rentmain.dta.NEW", "Rentmain.dta");
  EXPECT_EQ(disk_->Names(), (Names{"RENTINDX.DTA", "Rentmain.dta"}));
  EXPECT_EQ(disk_->Get("RENTINDX.DTA"), Pattern(44, 3));
  EXPECT_EQ(disk_->Get("Rentmain.dta"), Pattern(630, 4));
}

// The report of a failed pair names the file whose replacement failed; when it
// is the second, the first has been replaced.
TEST_P(FileSystemContract, RenameBothNamesTheFileWhoseReplacementFailed) {
  disk_->Put("RENTINDX.DTA", Pattern(44, 1));
  disk_->Put("RENTMAIN.DTA", Pattern(630, 2));
  EXPECT_EQ(ErrorOf([&] { fs_->RenameBoth("RENTINDX.NEW", "RENTINDX.DTA", "RENTMAIN.NEW", "RENTMAIN.DTA"); }),
            "2 RENTINDX.DTA");
  EXPECT_EQ(disk_->Get("RENTINDX.DTA"), Pattern(44, 1));

  // The second new file missing: found before the first rename, which is not made.
  disk_->Put("RENTINDX.NEW", Pattern(44, 3));
  EXPECT_EQ(ErrorOf([&] { fs_->RenameBoth("RENTINDX.NEW", "RENTINDX.DTA", "RENTMAIN.NEW", "RENTMAIN.DTA"); }),
            "2 RENTMAIN.DTA");
  EXPECT_EQ(disk_->Get("RENTINDX.DTA"), Pattern(44, 1));
  EXPECT_EQ(disk_->Get("RENTMAIN.DTA"), Pattern(630, 2));
  EXPECT_EQ(disk_->Names(), (Names{"RENTINDX.DTA", "RENTINDX.NEW", "RENTMAIN.DTA"}));
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, FileSystemContract, ::testing::ValuesIn(BothDisks()),
                         [](const ::testing::TestParamInfo<DiskKind>& info) { return info.param.name; });

}  // namespace
}  // namespace qv
