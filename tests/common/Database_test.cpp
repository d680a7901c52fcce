// The database files: names per database, creation order, the existence test
// and record access through the shared record types.
#include <gtest/gtest.h>

#include <strings.h>

#include <functional>

#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "common/Tables.h"
#include "platform/DosError.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"

namespace qv {
namespace {

using Bytes = MemoryFileSystem::Bytes;

// The sizes are compared first, so a.size() bounds both sides; b is a string_view and need not end
// in a null, which is why the comparison is given a length. "RentIndx.dta" and "RENTINDX.DTA"
// count as equal, a name that is merely a prefix of the other does not.
bool SameIgnoringCase(const std::string& a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Both spellings name the files the main program knows, database by database.
TEST(DatabaseFiles, BothSpellingsNameTheMainProgramsFiles) {
  struct Case {
    DatabaseNo db;
    std::size_t firstRow;  // of DatabaseFileNames: Sales, Rentals, Re-calls
  };
  // Each database takes three rows in the order main, index, comment: Re-calls start at 6, so
  // their index file is row 7 and their comment file row 8.
  for (const Case& c : {Case{DatabaseNo::Rentals, 3}, Case{DatabaseNo::Recalls, 6}, Case{DatabaseNo::Sales, 0}}) {
    for (const DatabaseFiles& names : {GeneratorFileNames(c.db), SetupFileNames(c.db)}) {
      SCOPED_TRACE(names.main);
      EXPECT_TRUE(SameIgnoringCase(names.main, DatabaseFileNames[c.firstRow]));
      EXPECT_TRUE(SameIgnoringCase(names.index, DatabaseFileNames[c.firstRow + 1]));
      EXPECT_TRUE(SameIgnoringCase(names.comment, DatabaseFileNames[c.firstRow + 2]));
    }
  }
  // The loop above ignores case, so the exact spellings are pinned here; the two functions differ
  // in nothing else.
  EXPECT_EQ(GeneratorFileNames(DatabaseNo::Rentals).main, "rentmain.dta");
  EXPECT_EQ(SetupFileNames(DatabaseNo::Rentals).index, "RentIndx.dta");
  EXPECT_EQ(SetupFileNames(DatabaseNo::Rentals).main, "Rentmain.dta");
}

// The files are made main, index, comment, except that an old index is
// emptied first: a kill between two of the creates must never leave an old
// index naming records of an emptied main file.
TEST(CreateDatabase, EmptiesAnOldIndexFirstOtherwiseMakesMainIndexComment) {
  struct Case {
    const char* what;
    std::vector<std::string> old;  // upper-case names present before
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"no database", {}, {"create reclmain.dta", "create reclindx.dta", "create reclcomm.dta"}},
      {"an old database",
       {"RECLMAIN.DTA", "RECLINDX.DTA", "RECLCOMM.DTA"},
       {"create reclindx.dta", "create reclmain.dta", "create reclcomm.dta"}},
      {"an old index alone", {"RECLINDX.DTA"}, {"create reclindx.dta", "create reclmain.dta", "create reclcomm.dta"}},
      {"an old main file alone", {"RECLMAIN.DTA"}, {"create reclmain.dta", "create reclindx.dta", "create reclcomm.dta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem mem;
    // 22 * 315 * 3 is 20790 bytes, a whole number of 22-byte and of 315-byte records. The files go
    // in through mem before the logging layer exists, so the log holds only what CreateDatabase
    // does.
    for (const std::string& name : c.old) mem.Put(name, Bytes(22 * 315 * 3, 1));
    FaultyFileSystem fs(mem);
    OpenDatabase db = CreateDatabase(fs, GeneratorFileNames(DatabaseNo::Recalls));
    EXPECT_EQ(Texts(fs.Log()), c.order);
    // Each file must be opened with the size of its own record type, since Read and Write address
    // records by number.
    EXPECT_EQ(db.main->RecordSize(), MainRecord::kSize);
    EXPECT_EQ(db.index->RecordSize(), IndexRecord::kSize);
    EXPECT_EQ(db.comment->RecordSize(), CommentRecord::kSize);
    for (const char* name : {"RECLMAIN.DTA", "RECLINDX.DTA", "RECLCOMM.DTA"}) {
      SCOPED_TRACE(name);
      // ASSERT and not EXPECT: the next line dereferences the optional, which must not be empty.
      ASSERT_TRUE(mem.Get(name).has_value());
      EXPECT_TRUE(mem.Get(name)->empty());
    }
  }
}

// A file that cannot be replaced, whichever of the three, is refused before
// any of them is touched.
TEST(CreateDatabase, ARefusedFileLeavesAllThreeAsTheyWere) {
  // Each file takes its turn at being read-only, because the position matters: if SALECOMM.DTA
  // were found out only when its own turn to be created came, the main and index files would
  // already be empty.
  for (const char* readOnly : {"SALEMAIN.DTA", "SALEINDX.DTA", "SALECOMM.DTA"}) {
    SCOPED_TRACE(readOnly);
    MemoryFileSystem mem;
    for (const char* name : {"SALEMAIN.DTA", "SALEINDX.DTA", "SALECOMM.DTA"}) mem.Put(name, Bytes(315, 1));
    mem.SetReadOnly(readOnly);
    try {
      CreateDatabase(mem, GeneratorFileNames(DatabaseNo::Sales));
      FAIL() << "creating over a read-only file should fail";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), kAccessDenied);
      EXPECT_TRUE(SameIgnoringCase(e.File(), readOnly)) << e.File();
    }
    // The old contents are not empty, so a file that had been emptied before the refusal would
    // show here.
    for (const char* name : {"SALEMAIN.DTA", "SALEINDX.DTA", "SALECOMM.DTA"}) EXPECT_EQ(mem.Get(name), Bytes(315, 1)) << name;
  }
}

// Existing here means that the main file can be opened for writing: a read-only file or a
// directory of that name counts as absent, while an empty file counts as present. The index file
// plays no part in the answer.
TEST(MainFileExists, OnlyAMainFileThatOpensForWritingCounts) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> setUp;
    bool exists;
  };
  const std::vector<Case> cases = {
      {"missing", [](MemoryFileSystem&) {}, false},
      {"only the index file", [](MemoryFileSystem& fs) { fs.Put("RENTINDX.DTA", {}); }, false},
      {"read-only", [](MemoryFileSystem& fs) {
         fs.Put("RENTMAIN.DTA", Bytes(315, 0));
         fs.SetReadOnly("RENTMAIN.DTA");
       }, false},
      {"a directory", [](MemoryFileSystem& fs) { fs.AddDirectory("rentmain.dta"); }, false},
      {"empty", [](MemoryFileSystem& fs) { fs.Put("RENTMAIN.DTA", {}); }, true},
      {"other spelling", [](MemoryFileSystem& fs) { fs.Put("RentMain.Dta", Bytes(315, 0)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    c.setUp(fs);
    // The names are taken after setUp, so that the comparison below covers the call alone.
    const auto before = fs.Names();
    EXPECT_EQ(MainFileExists(fs, GeneratorFileNames(DatabaseNo::Rentals)), c.exists);
    EXPECT_EQ(fs.Names(), before);  // the test creates nothing
  }
}

TEST(MainFileExists, AFailureOfTheTestIsItsAnswerNotAnError) {
  MemoryFileSystem mem;
  mem.Put("SALEMAIN.DTA", {});
  FaultyFileSystem fs(mem);
  // The main file is there and would count, so the false below can come only from the failed
  // operation. An exception let through would fail the test.
  fs.FailOperation(1, kTooManyOpenFiles);
  EXPECT_FALSE(MainFileExists(fs, SetupFileNames(DatabaseNo::Sales)));
}

// Records written through one spelling and read through another, in pairs,
// as the conversion reads and rewrites them.
TEST(DatabaseRecords, WrittenRecordsReadBackByNumber) {
  MemoryFileSystem fs;
  {
    // db goes out of scope at the end of this block, before the files are opened again under the
    // other spelling.
    OpenDatabase db = CreateDatabase(fs, GeneratorFileNames(DatabaseNo::Rentals));
    for (int k = 0; k < 3; ++k) {
      IndexRecord ix;
      ix.RecordNo = static_cast<std::int16_t>(k);
      // The values depend on k, so that reading the wrong record shows: area codes 20, 21, 22 and
      // floor areas 600, 601, 602.
      ix.AreaCode = static_cast<std::uint8_t>(20 + k);
      MainRecord m;
      m.RecordNo = static_cast<std::int16_t>(k);
      m.FloorArea = static_cast<std::uint16_t>(600 + k);
      m.Address = "PARK ROAD STANLEY HONG KONG.";
      CommentRecord c;
      c.MainRecordNo = static_cast<std::int16_t>(k);
      db.index->Write(static_cast<std::uint64_t>(k), ix.Encode());
      db.main->Write(static_cast<std::uint64_t>(k), m.Encode());
      db.comment->Write(static_cast<std::uint64_t>(k), c.Encode());
    }
  }
  auto index = fs.Open("RentIndx.dta", IndexRecord::kSize);
  auto main = fs.Open("Rentmain.dta", MainRecord::kSize);
  ASSERT_EQ(index->RecordCount(), 3u);
  ASSERT_EQ(main->RecordCount(), 3u);
  EXPECT_EQ(fs.Get("RENTCOMM.DTA")->size(), 3 * CommentRecord::kSize);
  std::array<std::uint8_t, MainRecord::kSize> mb;
  // Records are numbered from 0, so 2 is the last of the three and its floor area is 600 + 2.
  main->Read(2, mb);
  EXPECT_EQ(MainRecord::Decode(mb).FloorArea, 602);
  EXPECT_EQ(MainRecord::Decode(mb).Address.Text(), "PARK ROAD STANLEY HONG KONG.");
  std::array<std::uint8_t, IndexRecord::kSize> ib;
  index->Read(1, ib);
  // One record is read, changed in a single field and written back under its own number, which
  // must overwrite it in place: the count stays 3.
  IndexRecord ix = IndexRecord::Decode(ib);
  EXPECT_EQ(ix.AreaCode, 21);
  ix.PriceCode = 7;
  index->Write(1, ix.Encode());
  EXPECT_EQ(index->RecordCount(), 3u);
  // Checked in the raw bytes and not through Decode: record 1 starts at byte 22 and the price code
  // is at offset 5 within it, so byte 27 holds the 7.
  EXPECT_EQ((*fs.Get("RENTINDX.DTA"))[22 + 5], 7);
}

}  // namespace
}  // namespace qv
