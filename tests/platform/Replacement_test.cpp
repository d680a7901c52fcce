// Whole-file replacement on the real disk: the replaced file's mode, owner and
// links carry over, files the run did not create are never touched, a
// directory that cannot take a new file is written in place, the advisory
// lock of a run, the one spelling taken of several, and full disks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/FileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "tests/platform/Disks_support.h"
#include "platform/PosixFileSystem.h"

namespace qv {
namespace {

namespace fsys = std::filesystem;
using Bytes = std::vector<std::uint8_t>;



// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

class ReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fsys::temp_directory_path() / "qvrep-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    fs_ = std::make_unique<PosixFileSystem>(dir_, [this](const std::string& w) { warnings_.push_back(w); });
  }
  void TearDown() override {
    fs_.reset();
    ::chmod(dir_.c_str(), 0700);
    std::error_code ec;
    fsys::remove_all(dir_, ec);
  }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  }
  std::vector<std::string> Names(const std::string& dir) const {
    std::vector<std::string> v;
    for (const auto& e : fsys::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  std::vector<std::string> Names() const { return Names(dir_); }

  std::string dir_;
  std::unique_ptr<PosixFileSystem> fs_;
  std::vector<std::string> warnings_;
};

// The new file takes the old one's permission bits whatever the umask; a file
// that did not exist gets 0666 less the umask.
TEST_F(ReplacementTest, TheModeOfTheReplacedFileIsKept) {
  const struct {
    mode_t umask;
    int oldMode;  // -1: no old file
    mode_t expected;
  } cases[] = {
      {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {022, 0600, 0600},
      {077, 0640, 0640}, {022, 0660, 0660}, {077, 0666, 0666}, {022, 0604, 0604},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.umask) + ", old mode " + std::to_string(c.oldMode));
    const Umask mask(c.umask);
    ::unlink(At("QVCONFIG.DAT").c_str());
    if (c.oldMode >= 0) {
      Put(At("QVCONFIG.DAT"), Pattern(455, 1));
      ::chmod(At("QVCONFIG.DAT").c_str(), static_cast<mode_t>(c.oldMode));
    }
    ReplaceWholeFile(*fs_, "QVCONFIG.DAT", 455, Pattern(455, 2));
    EXPECT_EQ(Stat(At("QVCONFIG.DAT")).st_mode & 07777, c.expected);
    EXPECT_EQ(Get(At("QVCONFIG.DAT")), Pattern(455, 2));
    EXPECT_EQ(Names(), std::vector<std::string>{"QVCONFIG.DAT"});
  }
}

// A group-writable file of another owner and group (root:daemon 660, say)
// keeps both where the process may set them.
TEST_F(ReplacementTest, OwnerAndGroupAreKeptWhereTheyCanBeSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file another owner";
  Put(At("RENTINDX.DTA"), Pattern(44, 1));
  ASSERT_EQ(::chown(At("RENTINDX.DTA").c_str(), 2, 1), 0);
  ::chmod(At("RENTINDX.DTA").c_str(), 0660);
  ReplaceWholeFile(*fs_, "RentIndx.dta", 22, Pattern(44, 2));
  const struct stat st = Stat(At("RENTINDX.DTA"));
  EXPECT_EQ(st.st_uid, 2u);
  EXPECT_EQ(st.st_gid, 1u);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(Get(At("RENTINDX.DTA")), Pattern(44, 2));
}

// The flush of a temporary file gives it the replaced file's mode and owner
// already, so that its rename has nothing left to set or to flush; whatever
// changes on either side between the flush and the rename is seen there and
// the attributes are taken again, as the replaced file has them by then.
TEST_F(ReplacementTest, WhatChangesBetweenTheFlushAndTheRenameIsTakenAtTheRename) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    bool oldThere;
    std::function<void(RecordFile& temporary, const std::string& temporaryPath)> between;
    mode_t mode;
    uid_t uid;  // of the replaced file at the rename; -1: the run's own
    Bytes contents;
    bool rootOnly;
  } cases[] = {
      {"nothing", true, [](RecordFile&, const std::string&) {}, 0640, static_cast<uid_t>(-1), Pattern(44, 2), false},
      {"the old file's mode changed", true,
       [this](RecordFile&, const std::string&) { ::chmod(At("QVCONFIG.DAT").c_str(), 0604); }, 0604,
       static_cast<uid_t>(-1), Pattern(44, 2), false},
      {"the temporary file's mode changed", true,
       [](RecordFile&, const std::string& t) { ::chmod(t.c_str(), 0600); }, 0640, static_cast<uid_t>(-1),
       Pattern(44, 2), false},
      {"the old file's owner changed", true,
       [this](RecordFile&, const std::string&) { ASSERT_EQ(::chown(At("QVCONFIG.DAT").c_str(), 2, 1), 0); }, 0640, 2,
       Pattern(44, 2), true},
      {"the temporary file written again and flushed", true,
       [](RecordFile& f, const std::string&) {
         f.Write(1, Pattern(22, 3));
         f.Flush();
       },
       0640, static_cast<uid_t>(-1), [] {
         Bytes b = Pattern(44, 2);
         const Bytes second = Pattern(22, 3);
         std::copy(second.begin(), second.end(), b.begin() + 22);
         return b;
       }(),
       false},
      {"the temporary file cut short", true, [](RecordFile& f, const std::string&) { f.Truncate(1); }, 0640,
       static_cast<uid_t>(-1), [] {
         Bytes b = Pattern(44, 2);
         b.resize(22);
         return b;
       }(),
       false},
      {"no old file, one made since", false,
       [this](RecordFile&, const std::string&) {
         Put(At("QVCONFIG.DAT"), Pattern(44, 1));
         ::chmod(At("QVCONFIG.DAT").c_str(), 0660);
       },
       0660, static_cast<uid_t>(-1), Pattern(44, 2), false},
      {"the old file gone since", true, [this](RecordFile&, const std::string&) { ::unlink(At("QVCONFIG.DAT").c_str()); },
       0644, static_cast<uid_t>(-1), Pattern(44, 2), false},
  };
  const Umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && !root) continue;
    for (const std::string& n : Names()) ::unlink(At(n).c_str());
    if (c.oldThere) {
      Put(At("QVCONFIG.DAT"), Pattern(44, 1));
      ::chmod(At("QVCONFIG.DAT").c_str(), 0640);
    }
    TemporaryFile t = fs_->CreateTemporary("QVCONFIG.DAT", 22);
    t.file->WriteRecords(0, Pattern(44, 2));
    t.file->Flush();
    EXPECT_EQ(Stat(At(t.name)).st_mode & 07777, c.oldThere ? 0640u : 0644u) << "the flush set the mode";
    c.between(*t.file, At(t.name));
    t.file->Close();
    fs_->Rename(t.name, "QVCONFIG.DAT");
    const struct stat st = Stat(At("QVCONFIG.DAT"));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.uid == static_cast<uid_t>(-1) ? ::geteuid() : c.uid);
    EXPECT_EQ(Get(At("QVCONFIG.DAT")), c.contents);
    EXPECT_EQ(Names(), std::vector<std::string>{"QVCONFIG.DAT"});
  }
}

// A replaced file whose owner could not use the new one (no reading or
// writing for its owner) keeps the temporary file the run's own until its
// rename, as before: the run may still open it by name in between.
TEST_F(ReplacementTest, AModeThatShutsTheOwnerOutIsSetOnlyAtTheRename) {
  Put(At("QVCONFIG.DAT"), Pattern(44, 1));
  ::chmod(At("QVCONFIG.DAT").c_str(), 0240);
  TemporaryFile t = fs_->CreateTemporary("QVCONFIG.DAT", 22);
  t.file->WriteRecords(0, Pattern(44, 2));
  t.file->Flush();
  EXPECT_EQ(Stat(At(t.name)).st_mode & 07777, 0600u);
  t.file->Close();
  EXPECT_NO_THROW(fs_->Open(t.name, 1)->Close());
  fs_->Rename(t.name, "QVCONFIG.DAT");
  EXPECT_EQ(Stat(At("QVCONFIG.DAT")).st_mode & 07777, 0240u);
  ::chmod(At("QVCONFIG.DAT").c_str(), 0600);
  EXPECT_EQ(Get(At("QVCONFIG.DAT")), Pattern(44, 2));
}

// What the owner of the directory can put under a temporary file's name
// between its last write and its rename to reach a file of the machine the
// run may change and that user may not (the victim). A plain file of that
// user's own in its place reaches nothing else.
struct Swap {
  const char* what;
  std::function<void(const std::string& temporary, const std::string& victim)> make;
};

std::vector<Swap> Swaps() {
  return {
      {"a symbolic link to another file",
       [](const std::string& t, const std::string& v) {
         ::unlink(t.c_str());
         fsys::create_symlink(v, t);
       }},
      {"a second hard link of another file",
       [](const std::string& t, const std::string& v) {
         ::unlink(t.c_str());
         ASSERT_EQ(::link(v.c_str(), t.c_str()), 0);
       }},
  };
}

// The real file system, whose temporary files are swapped just before each
// rename: the race a run of the superuser in a directory another user owns
// could lose, made certain.
class SwappingFileSystem : public PosixFileSystem {
 public:
  SwappingFileSystem(const std::string& dir, std::function<void(const std::string&)> swap)
      : PosixFileSystem(dir), dir_(dir), swap_(std::move(swap)) {}
  void Rename(const std::string& from, const std::string& to) override {
    swap_(dir_ + "/" + from);
    PosixFileSystem::Rename(from, to);
  }
  void RenameBoth(const std::string& from1, const std::string& to1, const std::string& from2,
                  const std::string& to2) override {
    swap_(dir_ + "/" + from2);
    PosixFileSystem::RenameBoth(from1, to1, from2, to2);
  }

 private:
  std::string dir_;
  std::function<void(const std::string&)> swap_;
};

// No attribute is set by name: whatever took the temporary file's place gets
// neither the replaced file's owner nor its mode, and the replacement is
// refused with 5, the old file kept. The same for a pair of database files,
// and for a temporary file an earlier run left (the journal's), renamed by a
// run that did not make it.
TEST_F(ReplacementTest, ASwappedTemporaryFileGetsNoAttributeAndIsNotPutInPlace) {
  const bool root = ::geteuid() == 0;
  for (const Swap& swap : Swaps()) {
    for (const char* how : {"whole file", "database pair", "earlier run's"}) {
      SCOPED_TRACE(std::string(swap.what) + ", " + how);
      for (const std::string& n : Names()) ::unlink(At(n).c_str());
      Put(At("victim"), Pattern(10, 9));
      ::chmod(At("victim").c_str(), 0600);
      const struct stat victim = Stat(At("victim"));
      for (const char* name : {"QVCONFIG.DAT", "RENTINDX.DTA", "RENTMAIN.DTA"}) {
        Put(At(name), Pattern(44, 1));
        ::chmod(At(name).c_str(), 0666);
        // The replaced files belong to the directory's owner, not to the run.
        if (root) {
          ASSERT_EQ(::chown(At(name).c_str(), 65534, 65534), 0);
        }
      }
      SwappingFileSystem swapping(dir_, [&](const std::string& t) { swap.make(t, At("victim")); });
      int error = 0;
      if (std::string(how) == "whole file") {
        error = ErrorOf([&] { ReplaceWholeFile(swapping, "QVCONFIG.DAT", 22, Pattern(44, 2)); });
      } else {
        TemporaryFile index = swapping.CreateTemporary("RENTINDX.DTA", 22);
        TemporaryFile main = swapping.CreateTemporary("RENTMAIN.DTA", 22);
        index.file->Write(0, Pattern(22, 2));
        main.file->Write(0, Pattern(22, 2));
        index.file->Close();
        main.file->Close();
        if (std::string(how) == "database pair") {
          error = ErrorOf([&] { swapping.RenameBoth(index.name, "RENTINDX.DTA", main.name, "RENTMAIN.DTA"); });
        } else {
          SwappingFileSystem later(dir_, [&](const std::string& t) { swap.make(t, At("victim")); });
          error = ErrorOf([&] { later.Rename(main.name, "RENTMAIN.DTA"); });
        }
      }
      EXPECT_EQ(error, kAccessDenied);
      const struct stat after = Stat(At("victim"));
      EXPECT_EQ(after.st_mode & 07777, 0600u);
      EXPECT_EQ(after.st_uid, victim.st_uid);
      EXPECT_EQ(after.st_gid, victim.st_gid);
      EXPECT_EQ(Get(At("victim")), Pattern(10, 9));
      for (const char* name : {"QVCONFIG.DAT", "RENTINDX.DTA", "RENTMAIN.DTA"}) {
        EXPECT_TRUE(S_ISREG(Stat(At(name)).st_mode)) << name;
        EXPECT_EQ(Get(At(name)), Pattern(44, 1)) << name;
      }
    }
  }
}

// A symbolic link stays a link; the file it leads to (through a second link,
// in another directory) is the one replaced, and nothing is left in either.
TEST_F(ReplacementTest, ASymbolicLinkIsReplacedAtItsFinalTarget) {
  fsys::create_directory(At("shared"));
  Put(At("shared/QVCONFIG.DAT"), Pattern(455, 1));
  ::chmod(At("shared/QVCONFIG.DAT").c_str(), 0640);
  fsys::create_symlink("shared/QVCONFIG.DAT", At("middle"));
  fsys::create_symlink("middle", At("QVCONFIG.DAT"));
  ReplaceWholeFile(*fs_, "qvconfig.dat", 455, Pattern(455, 2));
  EXPECT_TRUE(S_ISLNK(Stat(At("QVCONFIG.DAT")).st_mode));
  EXPECT_EQ(fsys::read_symlink(At("QVCONFIG.DAT")), "middle");
  EXPECT_EQ(Get(At("shared/QVCONFIG.DAT")), Pattern(455, 2));
  EXPECT_EQ(Stat(At("shared/QVCONFIG.DAT")).st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"QVCONFIG.DAT", "middle", "shared"}));
  EXPECT_EQ(Names(At("shared")), std::vector<std::string>{"QVCONFIG.DAT"});
}

// A file with a second hard link is rewritten in place, so that both names
// show the new contents; the copy made first is gone afterwards.
TEST_F(ReplacementTest, AFileWithSeveralLinksIsRewrittenInPlace) {
  for (std::size_t newSize : {29u * 28, 29u * 2, 29u * 40}) {
    SCOPED_TRACE(newSize);
    ::unlink(At("District.DTA").c_str());
    ::unlink(At("names-copy").c_str());
    Put(At("District.DTA"), Pattern(29 * 28, 1));
    ASSERT_EQ(::link(At("District.DTA").c_str(), At("names-copy").c_str()), 0);
    const ino_t inode = Stat(At("District.DTA")).st_ino;
    EXPECT_EQ(fs_->HowToReplace("District.DTA"), ReplaceWay::kRewriteAfterCopy);
    ReplaceWholeFile(*fs_, "District.DTA", 29, Pattern(newSize, 2));
    EXPECT_EQ(Stat(At("District.DTA")).st_ino, inode);
    EXPECT_EQ(Get(At("District.DTA")), Pattern(newSize, 2));
    EXPECT_EQ(Get(At("names-copy")), Pattern(newSize, 2));
    EXPECT_EQ(Names(), (std::vector<std::string>{"District.DTA", "names-copy"}));
  }
}

// A directory that cannot take a new file (mode 555, for the superuser as
// well): the file is rewritten in place, longer or shorter than before.
TEST_F(ReplacementTest, ADirectoryThatCannotBeWrittenGetsTheFileRewrittenInPlace) {
  for (std::size_t newSize : {455u, 455u * 2, 0u}) {
    SCOPED_TRACE(newSize);
    ::chmod(dir_.c_str(), 0700);
    Put(At("QVCONFIG.DAT"), Pattern(455, 1));
    ::chmod(dir_.c_str(), 0555);
    EXPECT_EQ(fs_->HowToReplace("QVCONFIG.DAT"), ReplaceWay::kRewrite);
    ReplaceWholeFile(*fs_, "QVCONFIG.DAT", 455, Pattern(newSize, 2));
    EXPECT_EQ(Get(At("QVCONFIG.DAT")), Pattern(newSize, 2));
    EXPECT_EQ(Names(), std::vector<std::string>{"QVCONFIG.DAT"});
  }
}

// The in-place rewrite writes what goes beyond the old end first: a disk too
// full for it leaves the old contents whole.
TEST(RewriteInPlace, ADiskTooFullForTheGrowthKeepsTheOldContents) {
  MemoryFileSystem fs;
  fs.Put("QVCONFIG.DAT", Pattern(455, 1));
  fs.SetCapacity(455 + 100);
  const Bytes fresh = Pattern(910, 2);
  const auto read = [&](std::uint64_t at, std::span<std::uint8_t> part) {
    std::copy_n(fresh.begin() + static_cast<std::ptrdiff_t>(at), part.size(), part.begin());
  };
  EXPECT_EQ(ErrorOf([&] { RewriteInPlace(fs, "QVCONFIG.DAT", fresh.size(), read); }), kDiskWriteError);
  EXPECT_EQ(fs.Get("QVCONFIG.DAT"), Pattern(455, 1));
  fs.SetCapacity(-1);
  RewriteInPlace(fs, "QVCONFIG.DAT", fresh.size(), read);
  EXPECT_EQ(fs.Get("QVCONFIG.DAT"), fresh);
}

// A read-only target is error 5 and nothing changes, whether it is reached
// directly, through a symbolic link or shares its data with a hard link; so is
// a target that is no regular file (a link to a device).
TEST_F(ReplacementTest, AReadOnlyTargetIsRefusedAndNothingChanges) {
  fsys::create_directory(At("shared"));
  Put(At("shared/target"), Pattern(455, 1));
  ::chmod(At("shared/target").c_str(), 0444);
  Put(At("PLAIN.DAT"), Pattern(455, 1));
  ::chmod(At("PLAIN.DAT").c_str(), 0444);
  Put(At("LINKED.DAT"), Pattern(455, 1));
  ASSERT_EQ(::link(At("LINKED.DAT").c_str(), At("second").c_str()), 0);
  ::chmod(At("LINKED.DAT").c_str(), 0444);
  fsys::create_symlink("shared/target", At("SYMLINK.DAT"));
  fsys::create_symlink("/dev/null", At("DEVICE.DAT"));
  const std::vector<std::string> before = Names();
  for (const char* name : {"PLAIN.DAT", "LINKED.DAT", "SYMLINK.DAT", "DEVICE.DAT"}) {
    SCOPED_TRACE(name);
    try {
      ReplaceWholeFile(*fs_, name, 455, Pattern(455, 2));
      ADD_FAILURE() << "replaced";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), kAccessDenied);
      EXPECT_EQ(e.File(), name);
    }
  }
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Names(At("shared")), std::vector<std::string>{"target"});
  for (const char* path : {"PLAIN.DAT", "LINKED.DAT", "second", "shared/target"})
    EXPECT_EQ(Get(At(path)), Pattern(455, 1)) << path;
}

// Whatever stands under the names a replacement might once have used (the
// user's file, a read-only one, a link to another file, a pipe), it is neither
// opened, followed, written nor removed.
TEST_F(ReplacementTest, FilesUnderTemporaryLikeNamesAreNeverTouched) {
  Put(At("QVCONFIG.DAT"), Pattern(455, 1));
  Put(At("QVCONFIG.DAT.NEW"), Pattern(10, 3));
  ::chmod(At("QVCONFIG.DAT.NEW").c_str(), 0444);
  Put(At("victim"), Pattern(10, 4));
  fsys::create_symlink("victim", At("QVCONFIG.DAT.~qv00000000"));
  ASSERT_EQ(::mkfifo(At("RENTINDX.DTA.NEW").c_str(), 0600), 0);
  Put(At("RENTINDX.DTA.OLD"), Pattern(10, 5));
  ::chmod(At("RENTINDX.DTA.OLD").c_str(), 0444);
  Put(At("RENTINDX.DTA"), Pattern(44, 1));
  Put(At("RENTMAIN.DTA"), Pattern(630, 1));
  const std::vector<std::string> before = Names();

  ReplaceWholeFile(*fs_, "QVCONFIG.DAT", 455, Pattern(455, 2));
  TemporaryFile index = fs_->CreateTemporary("RENTINDX.DTA", 22);
  TemporaryFile main = fs_->CreateTemporary("RENTMAIN.DTA", 315);
  EXPECT_TRUE(IsTemporaryName(index.name)) << index.name;
  index.file->Write(0, Pattern(22, 2));
  main.file->Write(0, Pattern(315, 2));
  index.file->Close();
  main.file->Close();
  fs_->RenameBoth(index.name, "RENTINDX.DTA", main.name, "RENTMAIN.DTA");

  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Get(At("QVCONFIG.DAT")), Pattern(455, 2));
  EXPECT_EQ(Get(At("RENTINDX.DTA")), Pattern(22, 2));
  EXPECT_EQ(Get(At("QVCONFIG.DAT.NEW")), Pattern(10, 3));
  EXPECT_EQ(Get(At("victim")), Pattern(10, 4));
  EXPECT_EQ(Get(At("RENTINDX.DTA.OLD")), Pattern(10, 5));
  EXPECT_TRUE(S_ISFIFO(Stat(At("RENTINDX.DTA.NEW")).st_mode));
  EXPECT_TRUE(S_ISLNK(Stat(At("QVCONFIG.DAT.~qv00000000")).st_mode));
}

TEST(TemporaryNames, HaveTheReservedForm) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"QVCONFIG.DAT.~qv3f09a1c2", true}, {"RENTINDX.DTA.~qv1", true}, {"QVCONFIG.DAT.~qv", false},
      {"QVCONFIG.DAT.NEW", false},        {".~qv12", false},            {"A.~qv12.x", false},
      {"A.~qv1-2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << c.name;
}

// The order that makes a replacement crash-safe: the new contents are
// flushed and closed before the rename puts them in place (for both district
// files before either is renamed).
TEST(ReplaceWholeFile, FlushesAndClosesBeforeTheRename) {
  MemoryFileSystem mem;
  mem.Put("District.DTA", Pattern(29 * 28, 1));
  FaultyFileSystem fs(mem);
  const Bytes names = Pattern(29 * 2, 2), help = Pattern(2560, 3);
  const WholeFile files[] = {{"District.DTA", 29, names}, {"DISTHELP.DTA", 2560, help}};
  ReplaceWholeFiles(fs, files);
  EXPECT_EQ(Texts(fs.Log()), (std::vector<std::string>{
                          "create District.DTA.~qv", "write District.DTA.~qv1 0", "write District.DTA.~qv1 1",
                          "flush District.DTA.~qv1", "close District.DTA.~qv1", "create DISTHELP.DTA.~qv",
                          "write DISTHELP.DTA.~qv2 0", "flush DISTHELP.DTA.~qv2", "close DISTHELP.DTA.~qv2",
                          "rename District.DTA.~qv1 District.DTA", "rename DISTHELP.DTA.~qv2 DISTHELP.DTA"}));
  EXPECT_EQ(mem.Get("District.DTA"), names);
  EXPECT_EQ(mem.Get("DISTHELP.DTA"), help);
}

// Both district files are checked before either is replaced.
TEST(ReplaceWholeFile, ASecondFileThatCannotBeReplacedStopsTheFirstToo) {
  MemoryFileSystem mem;
  mem.Put("District.DTA", Pattern(29 * 28, 1));
  mem.Put("DISTHELP.DTA", Pattern(2560, 1));
  mem.SetReadOnly("DISTHELP.DTA");
  const WholeFile files[] = {{"District.DTA", 29, Pattern(29 * 28, 2)}, {"DISTHELP.DTA", 2560, Pattern(2560, 3)}};
  try {
    ReplaceWholeFiles(mem, files);
    ADD_FAILURE() << "replaced";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kAccessDenied);
    EXPECT_EQ(e.File(), "DISTHELP.DTA");
  }
  EXPECT_EQ(mem.Get("District.DTA"), Pattern(29 * 28, 1));
  EXPECT_EQ(mem.Names(), (std::vector<std::string>{"DISTHELP.DTA", "District.DTA"}));
}

// A second run in the directory finds it locked until the first has ended.
TEST_F(ReplacementTest, ASecondRunFindsTheDirectoryInUse) {
  fs_->LockForRun();
  fs_->LockForRun();  // the run's own lock again: no error
  PosixFileSystem other(dir_);
  try {
    other.LockForRun();
    ADD_FAILURE() << "locked twice";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kAccessDenied);
    EXPECT_NE(std::string(e.what()).find(": the directory is in use by another run"), std::string::npos) << e.what();
  }
  fs_.reset();
  EXPECT_NO_THROW(other.LockForRun());
}

// Runs that only read (qvdata export and check) share the lock with each other,
// never with a run that writes: whichever comes second is told the directory
// is in use.
TEST_F(ReplacementTest, ReadingRunsShareTheDirectoryButNotWithAWritingRun) {
  enum Kind { kReads, kWrites };
  struct Case {
    Kind first, second;
    bool secondLocks;
  };
  const Case cases[] = {
      {kReads, kReads, true},
      {kReads, kWrites, false},
      {kWrites, kReads, false},
      {kWrites, kWrites, false},
  };
  const auto take = [](PosixFileSystem& fs, Kind kind) {
    if (kind == kReads) fs.LockForReading();
    else fs.LockForRun();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    auto first = std::make_unique<PosixFileSystem>(dir_);
    take(*first, c.first);
    PosixFileSystem second(dir_);
    if (c.secondLocks) {
      EXPECT_NO_THROW(take(second, c.second));
    } else {
      try {
        take(second, c.second);
        ADD_FAILURE() << "both hold the lock";
      } catch (const DosError& e) {
        EXPECT_EQ(e.Code(), kAccessDenied);
        EXPECT_NE(std::string(e.what()).find(": the directory is in use by another run"), std::string::npos);
      }
      first.reset();
      EXPECT_NO_THROW(take(second, c.second)) << "free once the first run ended";
    }
  }
}

// Of two spellings of one name, every spelling asked for finds the same file,
// the first in byte order, with one warning naming both.
TEST_F(ReplacementTest, OfSeveralSpellingsTheFirstInByteOrderIsTaken) {
  Put(At("rentmain.dta"), Pattern(315, 1));
  Put(At("Rentmain.dta"), Pattern(315, 2));
  Put(At("RENTMAIN.DTA"), Pattern(315, 3));
  Put(At("salemain.dta"), Pattern(315, 4));
  Put(At("SaleMain.dta"), Pattern(315, 5));
  for (const char* asked : {"rentmain.dta", "Rentmain.dta", "RENTMAIN.DTA", "RentMain.Dta"})
    EXPECT_EQ(fs_->Resolve(asked), At("RENTMAIN.DTA")) << asked;
  for (const char* asked : {"salemain.dta", "Salemain.dta"}) EXPECT_EQ(fs_->Resolve(asked), At("SaleMain.dta")) << asked;
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_EQ(warnings_[0], "warning: several files are spelt RENTMAIN.DTA (RENTMAIN.DTA Rentmain.dta rentmain.dta); "
                          "using RENTMAIN.DTA");
  EXPECT_NE(warnings_[1].find("using SaleMain.dta"), std::string::npos) << warnings_[1];
  EXPECT_EQ(fs_->Resolve("qvconfig.dat"), At("QVCONFIG.DAT"));
  EXPECT_EQ(warnings_.size(), 2u);
}

// A write the real disk refuses for want of space is 101: through a link to
// /dev/full, and in a small file system filled up.
TEST_F(ReplacementTest, AFullDiskGivesError101) {
  fsys::create_symlink("/dev/full", At("SALEMAIN.DTA"));
  auto file = fs_->Open("SALEMAIN.DTA", 315);
  EXPECT_EQ(ErrorOf([&] { file->Write(0, Pattern(315, 1)); }), kDiskWriteError);
  EXPECT_EQ(ErrorOf([&] { file->WriteRecords(0, Pattern(315 * 4, 1)); }), kDiskWriteError);
}

TEST_F(ReplacementTest, AFullTmpfsGivesError101AndKeepsTheOldFile) {
  fsys::create_directory(At("small"));
  if (::mount("none", At("small").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (needs privileges); the /dev/full case stands in";
  {
    PosixFileSystem small(At("small"));
    Put(At("small/QVCONFIG.DAT"), Pattern(455, 1));
    // Fill what is left.
    {
      std::ofstream filler(At("small/filler"), std::ios::binary);
      const Bytes block(4096, 0);
      while (filler.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()))) {
      }
    }
    EXPECT_EQ(ErrorOf([&] { ReplaceWholeFile(small, "QVCONFIG.DAT", 455, Pattern(455 * 20, 2)); }), kDiskWriteError);
    EXPECT_EQ(Get(At("small/QVCONFIG.DAT")), Pattern(455, 1));
    EXPECT_EQ(Names(At("small")), (std::vector<std::string>{"QVCONFIG.DAT", "filler"}));
  }
  ::umount(At("small").c_str());
}

// A file system without a free inode cannot take a new file, however much
// room it has: that is a full disk too, 101, for a new file and for the
// temporary file of a replacement alike, and the old file stays.
TEST_F(ReplacementTest, AFileSystemWithoutAFreeInodeGivesError101) {
  fsys::create_directory(At("small"));
  // The root directory and one file.
  if (::mount("none", At("small").c_str(), "tmpfs", 0, "size=1m,nr_inodes=2") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (needs privileges)";
  {
    PosixFileSystem small(At("small"));
    Put(At("small/QVCONFIG.DAT"), Pattern(455, 1));
    EXPECT_EQ(ErrorOf([&] { small.Create("RENTMAIN.DTA", 315); }), kDiskWriteError);
    EXPECT_EQ(ErrorOf([&] { ReplaceWholeFile(small, "QVCONFIG.DAT", 455, Pattern(455, 2)); }), kDiskWriteError);
    EXPECT_EQ(Get(At("small/QVCONFIG.DAT")), Pattern(455, 1));
    EXPECT_EQ(Names(At("small")), std::vector<std::string>{"QVCONFIG.DAT"});
  }
  ::umount(At("small").c_str());
}

}  // namespace
}  // namespace qv
