// The record files of the current directory: what only the real disk or only
// the in-memory twin does (what both promise is in FileSystemContract_test),
// the fault injector, and the whole-file replacement that never leaves a mix
// of old and new.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "platform/FileSystem.h"
#include "platform/PosixFileSystem.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "tests/platform/Disks_support.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;



// A fresh directory on the real disk, removed afterwards.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const Bytes& bytes) { disk_.Put(name, bytes); }
  Bytes Get(const std::string& name) { return disk_.Get(name).value_or(Bytes{}); }
  std::vector<std::string> Names() { return disk_.Names(); }
  RealDisk disk_;
  const std::string& dir_ = disk_.Directory();
  PosixFileSystem* fs_ = &disk_.Posix();
};

// The pair of renames that replaces a converted database: the second link
// kept to the old index during the renames is gone afterwards, and a read-only
// second file stops the pair before anything moved.
TEST_F(PosixFileSystemTest, RenameBothLeavesNothingBehindAndChecksBothFilesFirst) {
  Put("RENTINDX.DTA", Pattern(44, 1));
  Put("Rentmain.dta", Pattern(630, 2));
  Put("RENTINDX.DTA.NEW", Pattern(44, 3));
  Put("RENTMAIN.DTA.NEW", Pattern(630, 4));
  fs_->RenameBoth("RentIndx.dta.NEW", "RentIndx.dta", "Rentmain.dta.NEW", "Rentmain.dta");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RENTINDX.DTA", "Rentmain.dta"}));

  Put("RENTINDX.DTA.NEW", Pattern(44, 5));
  Put("RENTMAIN.DTA.NEW", Pattern(630, 6));
  ::chmod((dir_ + "/Rentmain.dta").c_str(), 0444);
  EXPECT_EQ(ErrorOf([&] { fs_->RenameBoth("RentIndx.dta.NEW", "RentIndx.dta", "Rentmain.dta.NEW", "Rentmain.dta"); }),
            kAccessDenied);
  EXPECT_EQ(Get("RENTINDX.DTA"), Pattern(44, 3));
  EXPECT_EQ(Get("Rentmain.dta"), Pattern(630, 4));
  EXPECT_EQ(Names(), (std::vector<std::string>{"RENTINDX.DTA", "RENTINDX.DTA.NEW", "RENTMAIN.DTA.NEW", "Rentmain.dta"}));
}

// A name whose directory part cannot exist (a file stands where a directory
// should) is a missing path, as DOS tells it from a missing file.
TEST_F(PosixFileSystemTest, ANameUnderAFileIsAMissingPath) {
  Put("plain.dat", {1, 2, 3});
  EXPECT_EQ(ErrorOf([&] { fs_->Open("plain.dat/QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { fs_->Create("plain.dat/QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(Names(), std::vector<std::string>{"plain.dat"});
}

TEST_F(PosixFileSystemTest, ACurrentDirectoryThatIsGoneGivesPathNotFound) {
  PosixFileSystem gone(dir_ + "/no-such-directory");
  EXPECT_EQ(ErrorOf([&] { gone.Open("QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { gone.Create("QVCONFIG.DAT", 455); }), kPathNotFound);
  EXPECT_EQ(gone.FreeSpace(), 0);
}

// Also for the superuser, whom permissions do not stop: a file without write
// bits is the agency's read-only file.
TEST_F(PosixFileSystemTest, AFileWithoutWriteBitsIsReadOnlyForEveryUser) {
  Put("QVCONFIG.DAT", Pattern(455, 1));
  ::chmod((dir_ + "/QVCONFIG.DAT").c_str(), 0444);
  EXPECT_EQ(ErrorOf([&] { fs_->Open("qvconfig.dat", 455); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs_->Create("qvconfig.dat", 455); }), kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { fs_->Remove("qvconfig.dat"); }), kAccessDenied);
  // Nor can it be replaced by a rename, as DOS would not create over it.
  Put("QVCONFIG.NEW", Pattern(455, 2));
  EXPECT_EQ(ErrorOf([&] { fs_->Rename("QVCONFIG.NEW", "qvconfig.dat"); }), kAccessDenied);
  EXPECT_EQ(Get("QVCONFIG.DAT"), Pattern(455, 1));
}

TEST_F(PosixFileSystemTest, FreeSpaceIsReported) { EXPECT_GT(fs_->FreeSpace(), 0); }

// What is not a file, under a record file's name, is refused with 5 at once,
// for reading and for creating alike: a pipe would otherwise hold the run
// until something wrote to it (or take a database's records and report a
// full disk). A device stays what it was: a write to /dev/full is 101.
TEST_F(PosixFileSystemTest, APipeASocketOrADirectoryInPlaceOfAFileIsRefused) {
  const std::string path = dir_ + "/RENTMAIN.DTA";
  const struct {
    const char* what;
    std::function<void()> make;
  } kinds[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to a pipe",
       [&] {
         ASSERT_EQ(::mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
         ASSERT_EQ(::symlink("pipe", path.c_str()), 0);
       }},
      {"a socket",
       [&] {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof at.sun_path);
         path.copy(at.sun_path, path.size());
         ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
         ::close(s);
       }},
      {"a directory", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    kind.make();
    EXPECT_EQ(ErrorOf([&] { fs_->Open("RentMain.dta", 315); }), kAccessDenied);
    EXPECT_EQ(ErrorOf([&] { fs_->Create("RentMain.dta", 315); }), kAccessDenied);
    ::rmdir(path.c_str());
    ::unlink(path.c_str());
    ::unlink((dir_ + "/pipe").c_str());
  }
  ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
  auto full = fs_->Create("RENTMAIN.DTA", 315);
  EXPECT_EQ(ErrorOf([&] { full->Write(0, Pattern(315, 1)); }), kDiskWriteError);
}

// The DOS number of each failure of an open or create the system reports.
TEST(DosCodeForErrno, EachSystemErrorHasItsDosNumber) {
  const struct {
    int err;
    int code;
  } cases[] = {
      {ENOENT, kFileNotFound}, {ENOTDIR, kPathNotFound},   {ELOOP, kPathNotFound},  {EMFILE, kTooManyOpenFiles},
      {ENFILE, kTooManyOpenFiles}, {EACCES, kAccessDenied}, {EPERM, kAccessDenied}, {EROFS, kAccessDenied},
      {EISDIR, kAccessDenied}, {ENOSPC, kDiskWriteError},   {EDQUOT, kDiskWriteError},
  };
  for (const auto& c : cases) EXPECT_EQ(DosCodeForErrno(c.err), c.code) << std::strerror(c.err);
}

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
  EXPECT_EQ(Texts(fs.Log()), (std::vector<std::string>{"create new.dat", "write new.dat 0", "write new.dat 1",
                                                "close new.dat", "rename new.dat old.dat", "open OLD.DAT",
                                                "read OLD.DAT 0", "remove old.dat"}));
  EXPECT_TRUE(mem.Names().empty());
}

// A bulk transfer is one operation over a range of records; an injected
// rename failure names the file a failure on the disk names.
TEST(FaultyFileSystem, RecordsRangesAndRenamesAsTheDiskReportsThem) {
  MemoryFileSystem mem;
  FaultyFileSystem fs(mem);
  auto f = fs.Create("RENTMAIN.NEW", 4);
  f->WriteRecords(0, Pattern(12, 1));
  f->Close();
  const FileOperation& bulk = fs.Log()[1];
  EXPECT_EQ(bulk.kind, FileOperation::Kind::Write);
  EXPECT_EQ(bulk.file, "RENTMAIN.NEW");
  EXPECT_EQ(bulk.first, 0u);
  EXPECT_EQ(bulk.last, 2u);
  EXPECT_TRUE(bulk.bulk);
  EXPECT_EQ(bulk.Text(), "write RENTMAIN.NEW 0..2");

  const struct {
    int code;
    const char* named;
  } cases[] = {{kAccessDenied, "RENTMAIN.DTA"}, {kDiskWriteError, "RENTMAIN.DTA"}, {kFileNotFound, "RENTMAIN.NEW"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    fs.FailOperation(fs.Operations() + 1, c.code);
    try {
      fs.Rename("RENTMAIN.NEW", "RENTMAIN.DTA");
      ADD_FAILURE() << "no error reported";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.File(), c.named);
    }
    const FileOperation& rename = fs.Log().back();
    EXPECT_EQ(rename.kind, FileOperation::Kind::Rename);
    EXPECT_EQ(rename.file, "RENTMAIN.NEW");
    EXPECT_EQ(rename.target, "RENTMAIN.DTA");
  }
  EXPECT_EQ(mem.Names(), std::vector<std::string>{"RENTMAIN.NEW"});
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
