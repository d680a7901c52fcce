// The record files of the current directory: DOS names and error numbers on
// the real disk and in the in-memory twin, the fault injector, and the whole-
// file replacement that never leaves a mix of old and new.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "platform/FaultyFileSystem.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFileSystem.h"
#include "platform/PosixFileSystem.h"

namespace qv {
namespace {

namespace fsys = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// The DOS error number of whatever `action` throws, or 0.
int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosError& e) {
    return e.Code();
  }
  return 0;
}

// A fresh directory on the real disk, removed afterwards.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fsys::temp_directory_path() / "qvfs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    fs_ = std::make_unique<PosixFileSystem>(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fsys::remove_all(dir_, ec);
  }
  void Put(const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Get(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (const auto& e : fsys::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string dir_;
  std::unique_ptr<PosixFileSystem> fs_;
};

TEST_F(PosixFileSystemTest, NamesMatchWithoutRegardToCase) {
  Put("rentmain.dta", Pattern(30, 1));
  for (const char* spelling : {"RENTMAIN.DTA", "Rentmain.dta", "rentmain.dta", "RentMain.DTA"}) {
    SCOPED_TRACE(spelling);
    auto f = fs_->Open(spelling, 10);
    EXPECT_EQ(f->Name(), spelling);
    EXPECT_EQ(f->RecordCount(), 3u);
  }
  auto f = fs_->Open("RENTMAIN.DTA", 10);
  f->Write(1, Pattern(10, 99));
  f->Close();
  EXPECT_EQ(Names(), std::vector<std::string>{"rentmain.dta"});
  Bytes expected = Pattern(30, 1);
  std::copy_n(Pattern(10, 99).begin(), 10, expected.begin() + 10);
  EXPECT_EQ(Get("rentmain.dta"), expected);
}

TEST_F(PosixFileSystemTest, ANewFileIsCreatedUnderTheUpperCaseName) {
  fs_->Create("Rentmain.dta", 315)->Close();
  EXPECT_EQ(Names(), std::vector<std::string>{"RENTMAIN.DTA"});
  EXPECT_TRUE(Get("RENTMAIN.DTA").empty());
}

TEST_F(PosixFileSystemTest, CreatingAnExistingFileTruncatesItUnderItsSpelling) {
  Put("District.DTA", Pattern(812, 3));
  auto f = fs_->Create("DISTRICT.DTA", 29);
  EXPECT_EQ(f->RecordCount(), 0u);
  f->Write(0, Pattern(29, 4));
  f->Close();
  EXPECT_EQ(Names(), std::vector<std::string>{"District.DTA"});
  EXPECT_EQ(Get("District.DTA"), Pattern(29, 4));
}

TEST_F(PosixFileSystemTest, RenameOverAnExistingFileKeepsItsSpelling) {
  Put("qvconfig.dat", Pattern(455, 1));
  Put("QVCONFIG.NEW", Pattern(455, 2));
  fs_->Rename("qvconfig.new", "QVCONFIG.DAT");
  EXPECT_EQ(Names(), std::vector<std::string>{"qvconfig.dat"});
  EXPECT_EQ(Get("qvconfig.dat"), Pattern(455, 2));

  Put("x.tmp", Pattern(5, 5));
  fs_->Rename("X.TMP", "Disthelp.dta");  // no file of that name yet
  EXPECT_EQ(Names(), (std::vector<std::string>{"DISTHELP.DTA", "qvconfig.dat"}));
}

// The pair of renames that replaces a converted database: both files are
// replaced, the second link kept to the old index during the renames is gone
// afterwards, and a read-only second file stops the pair before anything moved.
TEST_F(PosixFileSystemTest, RenameBothReplacesThePairAndLeavesNothingBehind) {
  Put("RENTINDX.DTA", Pattern(44, 1));
  Put("Rentmain.dta", Pattern(630, 2));
  Put("RENTINDX.DTA.NEW", Pattern(44, 3));
  Put("RENTMAIN.DTA.NEW", Pattern(630, 4));
  fs_->RenameBoth("RentIndx.dta.NEW", "RentIndx.dta", "Rentmain.dta.NEW", "Rentmain.dta");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RENTINDX.DTA", "Rentmain.dta"}));
  EXPECT_EQ(Get("RENTINDX.DTA"), Pattern(44, 3));
  EXPECT_EQ(Get("Rentmain.dta"), Pattern(630, 4));

  Put("RENTINDX.DTA.NEW", Pattern(44, 5));
  Put("RENTMAIN.DTA.NEW", Pattern(630, 6));
  ::chmod((dir_ + "/Rentmain.dta").c_str(), 0444);
  EXPECT_EQ(ErrorOf([&] { fs_->RenameBoth("RentIndx.dta.NEW", "RentIndx.dta", "Rentmain.dta.NEW", "Rentmain.dta"); }),
            kAccessDenied);
  EXPECT_EQ(Get("RENTINDX.DTA"), Pattern(44, 3));
  EXPECT_EQ(Get("Rentmain.dta"), Pattern(630, 4));
  EXPECT_EQ(Names(), (std::vector<std::string>{"RENTINDX.DTA", "RENTINDX.DTA.NEW", "RENTMAIN.DTA.NEW", "Rentmain.dta"}));
}

TEST_F(PosixFileSystemTest, RecordCountIgnoresATrailingPartialRecord) {
  const Bytes content = Pattern(2 * 22 + 5, 1);
  Put("RENTINDX.DTA", content);
  auto f = fs_->Open("RENTINDX.DTA", 22);
  EXPECT_EQ(f->RecordCount(), 2u);
  Bytes rec(22);
  f->Read(1, rec);
  EXPECT_EQ(rec, Bytes(content.begin() + 22, content.begin() + 44));
  EXPECT_EQ(ErrorOf([&] { f->Read(2, rec); }), kDiskReadError);  // the partial record
  EXPECT_EQ(ErrorOf([&] { f->Read(3, rec); }), kDiskReadError);  // beyond the end
}

TEST_F(PosixFileSystemTest, WritingRecordKOfKRecordsAppends) {
  auto f = fs_->Create("SALEMAIN.DTA", 4);
  for (std::uint8_t k = 0; k < 3; ++k) f->Write(k, Bytes(4, k));
  EXPECT_EQ(f->RecordCount(), 3u);
  f->Write(1, Bytes(4, 9));
  EXPECT_EQ(f->RecordCount(), 3u);
  f->Flush();
  f->Close();
  EXPECT_EQ(Get("SALEMAIN.DTA"), (Bytes{0, 0, 0, 0, 9, 9, 9, 9, 2, 2, 2, 2}));
}

TEST_F(PosixFileSystemTest, ErrorNumbers) {
  fsys::create_directory(dir_ + "/RENTMAIN.DTA");
  Put("plain.dat", {1, 2, 3});
  Put("empty.dat", {});
  Bytes rec(4);
  EXPECT_EQ(ErrorOf([&] { fs_->Open("QVCONFIG.DAT", 455); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { fs_->Open("rentmain.dta", 315); }), kAccessDenied);  // a directory
  EXPECT_EQ(ErrorOf([&] { fs_->Create("rentmain.dta", 315); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs_->Remove("rentmain.dta"); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs_->Open("empty.dat", 4)->Read(0, rec); }), kDiskReadError);
  // A name whose directory part cannot exist: a file stands where a directory should.
  EXPECT_EQ(ErrorOf([&] { fs_->Open("plain.dat/QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { fs_->Create("plain.dat/QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { fs_->Rename("missing.new", "QVCONFIG.DAT"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { fs_->Remove("missing.dat"); }), 0);
  EXPECT_FALSE(fsys::exists(dir_ + "/QVCONFIG.DAT"));
}

TEST_F(PosixFileSystemTest, ACurrentDirectoryThatIsGoneGivesPathNotFound) {
  PosixFileSystem gone(dir_ + "/no-such-directory");
  EXPECT_EQ(ErrorOf([&] { gone.Open("QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { gone.Create("QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(gone.FreeSpace(), 0);
}

// Also for the superuser, whom permissions do not stop: a file without write
// bits is the agency's read-only file.
TEST_F(PosixFileSystemTest, AReadOnlyFileDoesNotOpenForWriting) {
  Put("QVCONFIG.DAT", Pattern(455, 1));
  ::chmod((dir_ + "/QVCONFIG.DAT").c_str(), 0444);
  EXPECT_EQ(ErrorOf([&] { fs_->Open("qvconfig.dat", 455); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs_->Create("qvconfig.dat", 455); }), kAccessDenied);
  // Nor can it be replaced by a rename, as DOS would not create over it.
  Put("QVCONFIG.NEW", Pattern(455, 2));
  EXPECT_EQ(ErrorOf([&] { fs_->Rename("QVCONFIG.NEW", "qvconfig.dat"); }), kAccessDenied);
  EXPECT_EQ(Get("QVCONFIG.DAT"), Pattern(455, 1));
}

TEST_F(PosixFileSystemTest, FreeSpaceIsReported) { EXPECT_GT(fs_->FreeSpace(), 0); }

TEST_F(PosixFileSystemTest, ResolveFindsTheExistingSpellingFirst) {
  Put("Rentmain.dta", {});
  EXPECT_EQ(fs_->Resolve("RENTMAIN.DTA"), dir_ + "/Rentmain.dta");
  EXPECT_EQ(fs_->Resolve("rentindx.dta"), dir_ + "/RENTINDX.DTA");
}

// The in-memory twin behaves as the disk does.
TEST(MemoryFileSystem, NamesErrorsAndRecords) {
  MemoryFileSystem fs;
  const Bytes content = Pattern(2 * 10 + 3, 1);
  fs.Put("rentmain.dta", content);
  fs.Put("RO.DAT", Pattern(10, 2));
  fs.SetReadOnly("ro.dat");
  fs.AddDirectory("SUBDIR");
  Bytes rec(10);

  auto f = fs.Open("RENTMAIN.DTA", 10);
  EXPECT_EQ(f->RecordCount(), 2u);
  f->Read(1, rec);
  EXPECT_EQ(rec, Bytes(content.begin() + 10, content.begin() + 20));
  EXPECT_EQ(ErrorOf([&] { f->Read(2, rec); }), kDiskReadError);

  EXPECT_EQ(ErrorOf([&] { fs.Open("missing.dat", 10); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { fs.Open("ro.dat", 10); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs.Create("RO.dat", 10); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs.Remove("ro.dat"); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs.Open("subdir", 10); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs.Create("subdir", 10); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs.Rename("missing.dat", "X.DAT"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { fs.Remove("missing.dat"); }), 0);
  EXPECT_EQ(fs.Get("ro.dat"), Pattern(10, 2));

  fs.Create("Salemain.dta", 10)->Write(0, Pattern(10, 3));
  EXPECT_EQ(fs.ActualName("SALEMAIN.DTA"), "SALEMAIN.DTA");
  fs.Create("RENTMAIN.DTA", 10);
  EXPECT_EQ(fs.ActualName("rentmain.dta"), "rentmain.dta");
  EXPECT_TRUE(fs.Get("rentmain.dta")->empty());

  fs.Put("new.tmp", Pattern(10, 4));
  fs.Rename("NEW.TMP", "RentMain.Dta");
  EXPECT_EQ(fs.ActualName("RENTMAIN.DTA"), "rentmain.dta");
  EXPECT_EQ(fs.Get("rentmain.dta"), Pattern(10, 4));
  EXPECT_FALSE(fs.Exists("new.tmp"));
  fs.Put("other.tmp", {});
  EXPECT_EQ(ErrorOf([&] { fs.Rename("other.tmp", "ro.dat"); }), kAccessDenied);
  EXPECT_EQ(fs.Names(), (std::vector<std::string>{"RO.DAT", "SALEMAIN.DTA", "other.tmp", "rentmain.dta"}));
}

TEST(MemoryFileSystem, AClosedFileRefusesReadsAndWrites) {
  MemoryFileSystem fs;
  auto f = fs.Create("A.DAT", 2);
  f->Write(0, Bytes{1, 2});
  f->Close();
  Bytes rec(2);
  EXPECT_EQ(ErrorOf([&] { f->Read(0, rec); }), kDiskReadError);
  EXPECT_EQ(ErrorOf([&] { f->Write(1, rec); }), kDiskWriteError);
}

// A full disk stores the part of a record that fits and reports 101; bytes
// already on the disk can still be rewritten.
TEST(MemoryFileSystem, CapacityLimitsWhatAWriteStores) {
  MemoryFileSystem fs;
  fs.SetCapacity(25);
  auto f = fs.Create("A.DAT", 10);
  f->Write(0, Pattern(10, 1));
  f->Write(1, Pattern(10, 2));
  EXPECT_EQ(ErrorOf([&] { f->Write(2, Pattern(10, 3)); }), kDiskWriteError);
  EXPECT_EQ(fs.Get("A.DAT")->size(), 25u);
  EXPECT_EQ(f->RecordCount(), 2u);
  EXPECT_EQ(ErrorOf([&] { f->Write(3, Pattern(10, 3)); }), kDiskWriteError);
  EXPECT_EQ(fs.Get("A.DAT")->size(), 25u);
  f->Write(0, Pattern(10, 4));  // in place
  EXPECT_EQ(ErrorOf([&] { f->Write(2, Pattern(10, 5)); }), kDiskWriteError);

  // Files put there beyond the capacity can still be rewritten in place.
  MemoryFileSystem over;
  over.Put("B.DAT", Pattern(40, 1));
  over.SetCapacity(20);
  auto g = over.Open("B.DAT", 10);
  g->Write(2, Pattern(10, 6));
  EXPECT_EQ(over.Get("B.DAT")->size(), 40u);
  EXPECT_EQ(ErrorOf([&] { g->Write(4, Pattern(10, 7)); }), kDiskWriteError);
  EXPECT_EQ(over.Get("B.DAT")->size(), 40u);
}

// A buffer smaller than a record is refused before any byte moves past it.
TEST(RecordFiles, ABufferSmallerThanARecordIsRefused) {
  MemoryFileSystem mem;
  auto m = mem.Create("A.DAT", 8);
  std::string templ = (fsys::temp_directory_path() / "qvbuf-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  {
    PosixFileSystem posix(templ);
    auto p = posix.Create("A.DAT", 8);
    for (RecordFile* f : {m.get(), p.get()}) {
      f->Write(0, Bytes(8, 1));
      Bytes small(3);
      EXPECT_THROW(f->Read(0, small), std::invalid_argument);
      EXPECT_THROW(f->Write(1, small), std::invalid_argument);
      EXPECT_EQ(f->RecordCount(), 1u);
    }
  }
  fsys::remove_all(templ);
}

TEST(FaultyFileSystem, CountsLogsAndFailsTheChosenOperationOnly) {
  MemoryFileSystem mem;
  mem.Put("OLD.DAT", Pattern(4, 1));
  FaultyFileSystem fs(mem);
  fs.FailOperation(3, kDiskWriteError);
  auto f = fs.Create("new.dat", 4);  // 1
  f->Write(0, Pattern(4, 2));        // 2
  EXPECT_EQ(ErrorOf([&] { f->Write(1, Pattern(4, 3)); }), kDiskWriteError);  // 3, not performed
  EXPECT_TRUE(fs.Failed());
  f->Close();                    // 4
  fs.Rename("new.dat", "old.dat");  // 5
  Bytes rec(4);
  fs.Open("OLD.DAT", 4)->Read(0, rec);  // 6, 7
  fs.Remove("old.dat");                 // 8
  EXPECT_EQ(fs.Operations(), 8);
  EXPECT_EQ(rec, Pattern(4, 2));
  EXPECT_EQ(fs.Log(), (std::vector<std::string>{"create new.dat", "write new.dat 0", "write new.dat 1",
                                                "close new.dat", "rename new.dat old.dat", "open OLD.DAT",
                                                "read OLD.DAT 0", "remove old.dat"}));
  EXPECT_TRUE(mem.Names().empty());
}

TEST(FaultyFileSystem, AFailedOpenOrCreateLeavesNothingBehind) {
  MemoryFileSystem mem;
  FaultyFileSystem fs(mem);
  fs.FailOperation(1, kTooManyOpenFiles);
  try {
    fs.Create("x.dat", 4);
    FAIL();
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kTooManyOpenFiles);
    EXPECT_EQ(e.File(), "x.dat");
  }
  EXPECT_TRUE(mem.Names().empty());
}

// ReplaceWholeFile on both file systems: with every operation failed in
// turn, the old file (or its absence) stays exactly as it was and no
// temporary file is left; the error names the file being replaced.
struct Disk {
  virtual ~Disk() = default;
  virtual FileSystem& Fs() = 0;
  virtual void Put(const std::string& name, const Bytes& b) = 0;
  virtual std::vector<std::string> Names() = 0;
  virtual std::optional<Bytes> Get(const std::string& name) = 0;
};

struct MemoryDisk : Disk {
  MemoryFileSystem mem;
  FileSystem& Fs() override { return mem; }
  void Put(const std::string& name, const Bytes& b) override { mem.Put(name, b); }
  std::vector<std::string> Names() override { return mem.Names(); }
  std::optional<Bytes> Get(const std::string& name) override { return mem.Get(name); }
};

struct RealDisk : Disk {
  std::string dir;
  std::unique_ptr<PosixFileSystem> posix;
  RealDisk() {
    std::string templ = (fsys::temp_directory_path() / "qvrw-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = templ;
    posix = std::make_unique<PosixFileSystem>(dir);
  }
  ~RealDisk() override {
    std::error_code ec;
    fsys::remove_all(dir, ec);
  }
  FileSystem& Fs() override { return *posix; }
  void Put(const std::string& name, const Bytes& b) override {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::vector<std::string> Names() override {
    std::vector<std::string> v;
    for (const auto& e : fsys::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  std::optional<Bytes> Get(const std::string& name) override {
    if (!fsys::exists(dir + "/" + name)) return std::nullopt;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
};

void ExpectSafeReplacement(const std::function<std::unique_ptr<Disk>()>& makeDisk, bool withOldFile) {
  const Bytes old = Pattern(3 * 29, 1);
  const Bytes fresh = Pattern(28 * 29, 2);
  auto prepare = [&] {
    auto disk = makeDisk();
    if (withOldFile) disk->Put("district.dta", old);
    return disk;
  };
  const std::vector<std::string> before = withOldFile ? std::vector<std::string>{"district.dta"}
                                                      : std::vector<std::string>{};

  long operations = 0;
  {
    auto disk = prepare();
    FaultyFileSystem faulty(disk->Fs());
    ReplaceWholeFile(faulty, "District.DTA", 29, fresh);
    operations = faulty.Operations();
    const std::string spelling = withOldFile ? "district.dta" : "DISTRICT.DTA";
    EXPECT_EQ(disk->Names(), std::vector<std::string>{spelling});
    EXPECT_EQ(disk->Get(spelling), fresh);
  }
  ASSERT_GE(operations, 28 + 3);  // create, 28 writes, flush, close, rename
  for (long n = 1; n <= operations; ++n) {
    SCOPED_TRACE("failing operation " + std::to_string(n));
    auto disk = prepare();
    FaultyFileSystem faulty(disk->Fs());
    faulty.FailOperation(n, kDiskWriteError);
    try {
      ReplaceWholeFile(faulty, "District.DTA", 29, fresh);
      ADD_FAILURE() << "no error reported";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), kDiskWriteError);
      EXPECT_EQ(e.File(), "District.DTA");
    }
    EXPECT_EQ(disk->Names(), before);
    if (withOldFile) {
      EXPECT_EQ(disk->Get("district.dta"), old);
    }
  }
}

TEST(ReplaceWholeFile, EveryFailureKeepsTheOldFileOnTheMemoryDisk) {
  for (bool withOld : {true, false}) {
    SCOPED_TRACE(withOld ? "old file present" : "no old file");
    ExpectSafeReplacement([] { return std::make_unique<MemoryDisk>(); }, withOld);
  }
}

TEST(ReplaceWholeFile, EveryFailureKeepsTheOldFileOnTheRealDisk) {
  for (bool withOld : {true, false}) {
    SCOPED_TRACE(withOld ? "old file present" : "no old file");
    ExpectSafeReplacement([] { return std::make_unique<RealDisk>(); }, withOld);
  }
}

TEST(ReplaceWholeFile, ADiskTooFullForTheCopyKeepsTheOldFile) {
  MemoryFileSystem fs;
  const Bytes old = Pattern(455, 1);
  fs.Put("QVCONFIG.DAT", old);
  fs.SetCapacity(455 + 454);
  EXPECT_EQ(ErrorOf([&] { ReplaceWholeFile(fs, "QVCONFIG.DAT", 455, Pattern(455, 2)); }), kDiskWriteError);
  EXPECT_EQ(fs.Get("QVCONFIG.DAT"), old);
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"QVCONFIG.DAT"});
}

// Files whose names look like temporary ones, the user's or left by a crash,
// are never opened, replaced or removed.
TEST(ReplaceWholeFile, FilesNamedLikeTemporaryOnesAreLeftAlone) {
  MemoryFileSystem fs;
  const std::vector<std::string> others = {"DISTHELP.DTA.NEW", "DISTHELP.DTA.~qv1", "DISTHELP.DTA.~qv2"};
  for (const std::string& name : others) fs.Put(name, Pattern(100, 9));
  fs.SetReadOnly("DISTHELP.DTA.~qv2");
  ReplaceWholeFile(fs, "DISTHELP.DTA", 2560, Pattern(2560, 3));
  EXPECT_EQ(fs.Names(), (std::vector<std::string>{"DISTHELP.DTA", "DISTHELP.DTA.NEW", "DISTHELP.DTA.~qv1",
                                                  "DISTHELP.DTA.~qv2"}));
  EXPECT_EQ(fs.Get("DISTHELP.DTA"), Pattern(2560, 3));
  for (const std::string& name : others) EXPECT_EQ(fs.Get(name), Pattern(100, 9)) << name;
}

}  // namespace
}  // namespace qv
