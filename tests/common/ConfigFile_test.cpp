// LoadConfig and SaveConfig on QVCONFIG.DAT: the error numbers the programs
// report, and a save that either replaces the whole file or leaves it alone.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "common/ConfigRecord.h"
#include "platform/DosError.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"

namespace qv {
namespace {

using Bytes = MemoryFileSystem::Bytes;

// The standard fixes the sequence of mt19937, so the same size and seed give the same bytes on
// each run and a failure can be repeated.
Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Turns the outcome of a load into one number, 0 when LoadConfig returns and otherwise the code of
// its DosError, so that the table below can list success and failure alike. An exception of
// another type is not caught here and fails the calling test.
int LoadError(MemoryFileSystem& fs) {
  ConfigRecord c;
  try {
    LoadConfig(fs, c);
  } catch (const DosError& e) {
    EXPECT_EQ(e.File(), "QVCONFIG.DAT");
    return e.Code();
  }
  return 0;
}

TEST(LoadConfig, ReportsEachFailureWithItsErrorNumber) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> setUp;
    int code;
  };
  // The last two rows stand on either side of the record size: 454 bytes are one too few and give
  // a read error, 455 are just enough.
  const std::vector<Case> cases = {
      {"missing", [](MemoryFileSystem&) {}, kFileNotFound},
      {"read-only", [](MemoryFileSystem& fs) {
         // The file has its full length, so that the read-only mark is the only thing left to
         // refuse.
         fs.Put("QVCONFIG.DAT", Bytes(455, 'x'));
         fs.SetReadOnly("QVCONFIG.DAT");
       }, kAccessDenied},
      {"a directory", [](MemoryFileSystem& fs) { fs.AddDirectory("QVCONFIG.DAT"); }, kAccessDenied},
      {"empty", [](MemoryFileSystem& fs) { fs.Put("QVCONFIG.DAT", {}); }, kDiskReadError},
      {"454 bytes", [](MemoryFileSystem& fs) { fs.Put("QVCONFIG.DAT", Bytes(454, 'x')); }, kDiskReadError},
      {"455 bytes", [](MemoryFileSystem& fs) { fs.Put("QVCONFIG.DAT", Bytes(455, 'x')); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own file system, or a read-only mark or directory from one row would
    // still be there in the next.
    MemoryFileSystem fs;
    c.setUp(fs);
    EXPECT_EQ(LoadError(fs), c.code);
  }
}

TEST(LoadConfig, FindsTheFileWhateverTheCaseOfItsName) {
  MemoryFileSystem fs;
  ConfigRecord written;
  written.MaxRent = 100000;
  const auto bytes = written.Encode();
  fs.Put("qvconfig.dat", Bytes(bytes.begin(), bytes.end()));
  ConfigRecord c;
  LoadConfig(fs, c);
  EXPECT_EQ(c.MaxRent, 100000);
  // The load neither renames the file nor makes a second one in upper case.
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"qvconfig.dat"});
}

TEST(LoadConfig, ReadsOnlyTheFirst455BytesOfALongerFile) {
  MemoryFileSystem fs;
  Bytes bytes = RandomBytes(600, 1);
  fs.Put("QVCONFIG.DAT", bytes);
  ConfigRecord c;
  LoadConfig(fs, c);
  const auto again = c.Encode();
  EXPECT_EQ(Bytes(again.begin(), again.end()), Bytes(bytes.begin(), bytes.begin() + 455));

  // Saving replaces the whole file and not just its start: the 145 bytes behind the record are
  // gone afterwards.
  SaveConfig(fs, c);
  EXPECT_EQ(fs.Get("QVCONFIG.DAT"), Bytes(bytes.begin(), bytes.begin() + 455));
}

TEST(SaveConfig, AnUneditedRecordIsWrittenBackByteForByte) {
  MemoryFileSystem fs;
  const Bytes bytes = RandomBytes(455, 2);  // garbage behind every string length
  fs.Put("qvconfig.dat", bytes);
  ConfigRecord c;
  LoadConfig(fs, c);
  SaveConfig(fs, c);
  EXPECT_EQ(fs.Get("QVCONFIG.DAT"), bytes);
  // The existing spelling is kept and no temporary file is left behind.
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"qvconfig.dat"});
}

TEST(SaveConfig, ADiskFullReports101AndKeepsTheOldFile) {
  MemoryFileSystem fs;
  const Bytes old = RandomBytes(455, 3);
  fs.Put("QVCONFIG.DAT", old);
  // The old file keeps its 455 bytes while the copy is written, so 200 of the copy's 455 fit and
  // the write fails partway.
  fs.SetCapacity(455 + 200);  // room for only part of the new copy
  ConfigRecord c;
  c.MaxRent = 5000;
  try {
    SaveConfig(fs, c);
    FAIL() << "the save should have failed";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kDiskWriteError);
    EXPECT_EQ(e.File(), "QVCONFIG.DAT");
  }
  EXPECT_EQ(fs.Get("QVCONFIG.DAT"), old);
  // The old name standing alone shows that the unfinished copy was removed as well.
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"QVCONFIG.DAT"});
}

TEST(SaveConfig, AReadOnlyFileIsRefusedAndKept) {
  MemoryFileSystem fs;
  const Bytes old = RandomBytes(455, 4);
  fs.Put("QVCONFIG.DAT", old);
  fs.SetReadOnly("QVCONFIG.DAT");
  try {
    SaveConfig(fs, ConfigRecord{});
    FAIL() << "the save should have failed";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kAccessDenied);
  }
  EXPECT_EQ(fs.Get("QVCONFIG.DAT"), old);
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"QVCONFIG.DAT"});
}

TEST(SaveConfig, CreatesAMissingFileUnderTheUpperCaseName) {
  MemoryFileSystem fs;
  ConfigRecord c;
  c.VideoMode = 3;
  SaveConfig(fs, c);
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"QVCONFIG.DAT"});
  EXPECT_EQ(fs.Get("QVCONFIG.DAT")->size(), 455u);
}

// Every file operation of a load or a save, failed in turn: the failure
// surfaces with its number, and a failed save leaves the old bytes alone.
TEST(ConfigFile, EveryFailedOperationIsReportedAndLeavesTheFileIntact) {
  // Any 455 bytes decode to a record, so random ones will do as the old file.
  const Bytes old = RandomBytes(455, 5);
  ConfigRecord edited = ConfigRecord::Decode(old);
  edited.MaxSalePrice = 123456;

  // A first run without faults counts the file operations, then one run for each number from 1 to
  // that count fails just that operation. The count is measured, so the test follows when a load
  // or save takes more or fewer steps.
  for (bool saving : {false, true}) {
    long operations = 0;
    {
      MemoryFileSystem mem;
      mem.Put("QVCONFIG.DAT", old);
      FaultyFileSystem fs(mem);
      ConfigRecord c;
      if (saving) SaveConfig(fs, edited);
      else LoadConfig(fs, c);
      operations = fs.Operations();
    }
    // With a count of 0 the loop below would not run at all and the test would pass without having
    // checked anything.
    ASSERT_GT(operations, 0);
    for (long n = 1; n <= operations; ++n) {
      SCOPED_TRACE((saving ? "save, failing operation " : "load, failing operation ") + std::to_string(n));
      // Files and operation count start afresh, so that operation n here is the same one as in the
      // counting run.
      MemoryFileSystem mem;
      mem.Put("QVCONFIG.DAT", old);
      FaultyFileSystem fs(mem);
      fs.FailOperation(n, 42);
      ConfigRecord c;
      try {
        if (saving) SaveConfig(fs, edited);
        else LoadConfig(fs, c);
        // Unlike FAIL, this does not leave the test, so the checks below and the remaining
        // operations still run.
        ADD_FAILURE() << "no error reported";
      } catch (const DosError& e) {
        EXPECT_EQ(e.Code(), 42);
        EXPECT_EQ(e.File(), "QVCONFIG.DAT");
      }
      // The result is read from mem, beneath the layer that injects the failure.
      EXPECT_EQ(mem.Get("QVCONFIG.DAT"), old);
      EXPECT_EQ(mem.Names(), std::vector<std::string>{"QVCONFIG.DAT"});
    }
  }
}

}  // namespace
}  // namespace qv
