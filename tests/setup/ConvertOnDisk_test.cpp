// The conversion on real files: the databases of a directory written under the
// generator's lower-case names are found, converted and replaced under the same
// names, with no temporary file left behind, and a failure keeps the originals;
// and the file step of one database alone, in memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/ConvertDatabases.h"
#include "setup/SetupSession.h"
#include "tests/setup/ConvertDatabases_support.h"
#include "tests/setup/Scenario_support.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns a real directory for one test and removes it with all its contents at the end of its scope.
class Directory {
 public:
  Directory() {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/qv-convert-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // When the constructor throws, the destructor does not run, so nothing is removed under an
    // empty path.
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~Directory() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

  void Put(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A missing file reads as empty bytes, not as an error.
  Bytes Get(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // A set makes comparisons independent of the order in which the directory lists its entries.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.insert(e.path().filename());
    return names;
  }

 private:
  std::string path_;
};

// Record k costs 100 * k, so its expected price code can be worked out from its position alone. An
// area of 1076 square feet becomes exactly 100 square metres, and day 25 cannot be mistaken for a
// month once the date is swapped. Each record has its own noise seed.
test::DatabaseBytes Database(std::size_t count, std::uint32_t seed) {
  std::vector<test::RecordPair> pairs;
  for (std::size_t k = 0; k < count; ++k)
    pairs.push_back(test::NoisyPair({static_cast<std::int32_t>(100 * k), 1076, "25/12/93", "00/00/00"},
                                    seed + static_cast<std::uint32_t>(k)));
  return test::Encode(pairs);
}

// The member order matters: `files` is built from the path of `dir`, and `session` from `console`
// and `files`. Destruction runs backwards, so the directory goes last.
struct OnDisk {
  OnDisk() : files(dir.Path()), session(console, files) {
    const ConfigRecord stored = test::SampleConfig();
    const auto c = stored.Encode();
    dir.Put("QVCONFIG.DAT", Bytes(c.begin(), c.end()));
    const DatabaseNo dbs[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};
    for (std::size_t d = 0; d < 3; ++d) {
      // More records than one bulk transfer moves, and a part-record behind.
      test::DatabaseBytes db = Database(5000 + d, 1000 * static_cast<std::uint32_t>(d));
      // These three bytes belong to no index record; they are part of `original`, so the tests can
      // check that they are carried over.
      db.main.insert(db.main.end(), {9, 8, 7});
      const DatabaseFiles names = GeneratorFileNames(dbs[d]);
      dir.Put(names.index, db.index);
      dir.Put(names.main, db.main);
      dir.Put(names.comment, {});
      original.push_back(db);
    }
    // Both configurations start equal, so the three settings changed below are the only
    // differences that ask for a conversion.
    session.OldConfig = stored;
    session.Config = stored;
    session.Config.MetricAreas = 'Y';
    session.Config.EuropeanDates = 'N';
    session.Config.MaxRent = 1000;
    console.Type("\ry");
  }
  Directory dir;
  FakeConsole console;
  PosixFileSystem files;
  SetupSession session;
  std::vector<test::DatabaseBytes> original;
};

TEST(ConvertOnDisk, ReplacesEachDatabaseUnderItsOwnName) {
  OnDisk d;
  // Taken before the conversion, so that a changed spelling, a lost file or a leftover one all
  // show up.
  const std::set<std::string> names = d.dir.Names();
  SaveAndConvert(d.session);
  EXPECT_EQ(d.dir.Names(), names);  // the same spellings, and nothing more

  const test::DatabaseBytes rentals{d.dir.Get("rentindx.dta"), d.dir.Get("rentmain.dta")};
  ASSERT_EQ(rentals.main.size(), d.original[0].main.size());
  // The part-record at the end must survive although no index record counts it.
  EXPECT_TRUE(std::equal(rentals.main.end() - 3, rentals.main.end(), d.original[0].main.end() - 3));
  // First and last record, and the two neighbours at 4096, where a slip between one bulk transfer
  // and the next would show.
  for (std::size_t k : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{4999}}) {
    EXPECT_EQ(test::MainAt(rentals, k).FloorArea, 100) << k;
    EXPECT_EQ(test::MainAt(rentals, k).EntryDate.Text(), "12/25/93") << k;
    EXPECT_EQ(test::IndexAt(rentals, k).PriceCode,
              RecodePrice(static_cast<std::int32_t>(100 * k), 1000, 3)) << k;
  }
  // Sales comes last and holds 5002 records; the display counts from 0, so its final number is
  // 5001.
  EXPECT_EQ(d.console.Row(17), test::Padded("  Converting Sales Files Record # 5001", 80));
}

// Recalls is the second of the three databases, so the failure falls between a finished database
// and one not yet begun. Each database is replaced on its own: Rentals stays converted, while the
// Recalls index and both Sales files keep their old bytes.
TEST(ConvertOnDisk, AFailureKeepsTheOriginalsAndRemovesTheTemporaryFiles) {
  OnDisk d;
  // A main file that cannot be opened for writing: a directory of that name
  // (a read-only file would not stop a privileged test run).
  std::filesystem::remove(d.dir.Path() + "/reclmain.dta");
  std::filesystem::create_directory(d.dir.Path() + "/reclmain.dta");
  try {
    SaveAndConvert(d.session);
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kAccessDenied);
    // The error carries the setup's spelling of the name, not the lower-case one on disk.
    EXPECT_EQ(e.File(), "Reclmain.dta");
  }
  EXPECT_EQ(d.dir.Get("reclindx.dta"), d.original[1].index);
  EXPECT_EQ(d.dir.Get("saleindx.dta"), d.original[2].index);
  EXPECT_EQ(d.dir.Get("salemain.dta"), d.original[2].main);
  EXPECT_NE(d.dir.Get("rentmain.dta"), d.original[0].main);  // converted before
  for (const auto& name : d.dir.Names()) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

TEST(ConvertOnDisk, AMainFileShorterThanItsIndexIsAReadError) {
  OnDisk d;
  Bytes main = d.original[0].main;
  // Three of the 400 bytes are the loose tail; the other 397 cut into the records, so the index
  // counts more records than the main file holds.
  main.resize(main.size() - 400);
  d.dir.Put("rentmain.dta", main);
  try {
    SaveAndConvert(d.session);
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kDiskReadError);
    EXPECT_EQ(e.File(), "Rentmain.dta");
  }
  // Rentals is converted first, so the error comes before any replacement and both files must be
  // as they were put there.
  EXPECT_EQ(d.dir.Get("rentindx.dta"), d.original[0].index);
  EXPECT_EQ(d.dir.Get("rentmain.dta"), main);
  for (const auto& name : d.dir.Names()) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

// The file step alone, on the in-memory directory: no console and no session.
struct Told {
  // One list for all callbacks, so that their order relative to each other can be checked as well.
  std::vector<std::string> events;
  // The callbacks hold a pointer to this object, which must therefore outlive the progress it
  // returns. The last member is left empty.
  ConversionProgress Progress() {
    return {[this] { events.push_back("started"); },
            [this](std::uint64_t k) { events.push_back(std::to_string(k)); },
            [this](const std::string&, const FileDigest&, const std::string&, const FileDigest&) {
              events.push_back("replacing");
            },
            {}};
  }
};

TEST(ConvertDatabaseFiles, ConvertsAndTellsTheStartAndEachRecordInTurn) {
  MemoryFileSystem fs;
  const test::DatabaseBytes before = Database(3, 7);
  test::PutDatabase(fs, DatabaseNo::Sales, before);
  // The list includes the empty comment file that PutDatabase adds.
  const std::vector<std::string> names = fs.Names();
  RecordConversion c;
  c.swapDates = true;
  Told told;
  EXPECT_TRUE(ConvertDatabaseFiles(fs, SetupFileNames(DatabaseNo::Sales), c, told.Progress()));
  // Records are told by their number from 0, and the replacement is announced once, after the last
  // of them.
  EXPECT_EQ(told.events, (std::vector<std::string>{"started", "0", "1", "2", "replacing"}));

  const test::DatabaseBytes after = test::GetDatabase(fs, DatabaseNo::Sales);
  EXPECT_EQ(after.index, before.index);  // nothing of the index changes without a new price code
  ASSERT_EQ(after.main.size(), before.main.size());
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(test::MainAt(after, k).EntryDate.Text(), "12/25/93") << k;
  EXPECT_EQ(fs.Names(), names);  // replaced under the same names, no temporary file left
}

TEST(ConvertDatabaseFiles, NeedsNoProgressAndCrossesTheTransferChunks) {
  MemoryFileSystem fs;
  test::PutDatabase(fs, DatabaseNo::Rentals, Database(5000, 1));
  // Only prices are recoded here. With a price of 100 * k, record 4096 costs 409600 and is checked
  // against the code for that price.
  RecordConversion c;
  c.recodePrices = true;
  c.ceiling = 1000;
  c.scale = 3;
  EXPECT_TRUE(ConvertDatabaseFiles(fs, SetupFileNames(DatabaseNo::Rentals), c, {}));
  const test::DatabaseBytes after = test::GetDatabase(fs, DatabaseNo::Rentals);
  for (std::size_t k : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{4999}})
    EXPECT_EQ(test::IndexAt(after, k).PriceCode, RecodePrice(static_cast<std::int32_t>(100 * k), 1000, 3)) << k;
}

// A missing index is no error: the call returns false before any callback runs and leaves the lone
// main file as it is.
TEST(ConvertDatabaseFiles, ADatabaseWithoutItsIndexIsSkippedUntold) {
  MemoryFileSystem fs;
  fs.Put("rentmain.dta", Database(2, 3).main);
  Told told;
  RecordConversion c;
  c.swapDates = true;
  EXPECT_FALSE(ConvertDatabaseFiles(fs, SetupFileNames(DatabaseNo::Rentals), c, told.Progress()));
  EXPECT_TRUE(told.events.empty());
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"rentmain.dta"});
  EXPECT_EQ(fs.Get("rentmain.dta"), Database(2, 3).main);
}

TEST(ConvertDatabaseFiles, AMainFileShorterThanItsIndexFailsAfterTheStartWithNothingChanged) {
  MemoryFileSystem fs;
  test::DatabaseBytes before = Database(4, 5);
  // One byte is enough: the index still counts four records, but the fourth main record is no
  // longer whole.
  before.main.resize(before.main.size() - 1);
  test::PutDatabase(fs, DatabaseNo::Recalls, before);
  const std::vector<std::string> names = fs.Names();
  Told told;
  RecordConversion c;
  c.swapDates = true;
  const DatabaseFiles files = SetupFileNames(DatabaseNo::Recalls);
  try {
    ConvertDatabaseFiles(fs, files, c, told.Progress());
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kDiskReadError);
    EXPECT_EQ(e.File(), files.main);
  }
  // Not even record 0 is told, although the first three main records are whole.
  EXPECT_EQ(told.events, std::vector<std::string>{"started"});
  EXPECT_EQ(test::GetDatabase(fs, DatabaseNo::Recalls), before);
  EXPECT_EQ(fs.Names(), names);
}

// The bulk transfers and the paired rename the conversion relies on, on disk
// and in memory alike.
template <class Fs>
void CheckTransfers(Fs& fs) {
  // The file has records of three bytes, and positions below count records, not bytes.
  auto file = fs.Create("bulk.dta", 3);
  const Bytes six = {1, 2, 3, 4, 5, 6};
  file->WriteRecords(0, six);
  // Six bytes are two records, so the file ends at record 2 and this write begins exactly there.
  file->WriteRecords(2, six);  // appends records 2 and 3
  EXPECT_EQ(file->RecordCount(), 4u);
  Bytes back(12);
  file->ReadRecords(0, back);
  EXPECT_EQ(back, (Bytes{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
  Bytes beyond(9);
  try {
    // Nine bytes ask for three records from record 2 on, but the last one present is record 3. A
    // partly filled buffer must not pass as success.
    file->ReadRecords(2, beyond);  // records 2, 3 and a missing 4
    ADD_FAILURE() << "read past the end";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), kDiskReadError);
  }
  file->Close();

  // Only the names matter for the rename, so the files stay empty; they are closed before they are
  // renamed.
  fs.Create("a.new", 1)->Close();
  fs.Create("a.dta", 1)->Close();
  fs.Create("b.dta", 1)->Close();
  try {
    // The first pair could be renamed, the second has no source. The error names the target of the
    // failing pair, not the missing source.
    fs.RenameBoth("a.new", "a.dta", "missing.new", "b.dta");
    ADD_FAILURE() << "renamed a missing file";
  } catch (const DosError& e) {
    // The second failed. The disk finds the missing file before the first
    // rename; the memory twin after it.
    EXPECT_EQ(e.File(), "b.dta");
  }
  // Whether or not the first rename was made, both targets must still exist afterwards.
  EXPECT_NO_THROW(fs.Open("a.dta", 1));
  EXPECT_NO_THROW(fs.Open("b.dta", 1));
}

TEST(RecordTransfers, OnDiskAndInMemory) {
  Directory dir;
  PosixFileSystem disk(dir.Path());
  CheckTransfers(disk);
  MemoryFileSystem memory;
  CheckTransfers(memory);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Where the files cannot be replaced by a rename, the same conversion is made
// in place: in a directory that cannot take a new file (converted where the
// records stand), and for files with a second hard link (rewritten from the
// durable copy, the link kept).
TEST(ConvertDatabaseFiles, WhereARenameCannotServeTheFilesAreRewrittenInPlace) {
  RecordConversion c;
  c.swapDates = true;
  c.recodePrices = true;
  c.ceiling = 1000;
  c.scale = 3;
  // The same bytes are first converted in memory, and that result is the yardstick for both cases
  // on disk. With 5000 records the rewriting also spans several transfers.
  const test::DatabaseBytes before = Database(5000, 3);
  MemoryFileSystem reference;
  test::PutDatabase(reference, DatabaseNo::Rentals, before);
  ASSERT_TRUE(ConvertDatabaseFiles(reference, SetupFileNames(DatabaseNo::Rentals), c, {}));
  const test::DatabaseBytes converted = test::GetDatabase(reference, DatabaseNo::Rentals);

  // In the first case the directory loses its write permission. A privileged run is not stopped by
  // that, but the checks on contents and names hold either way.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "second hard links" : "directory that cannot be written");
    Directory dir;
    dir.Put("RENTINDX.DTA", before.index);
    dir.Put("RENTMAIN.DTA", before.main);
    // The second links live in a directory of their own, so they do not disturb the list of names
    // checked at the end. Both directories are under /tmp, as a hard link cannot cross file
    // systems.
    Directory other;
    if (linked) {
      ASSERT_EQ(::link((dir.Path() + "/RENTINDX.DTA").c_str(), (other.Path() + "/index").c_str()), 0);
      ASSERT_EQ(::link((dir.Path() + "/RENTMAIN.DTA").c_str(), (other.Path() + "/main").c_str()), 0);
    } else {
      ::chmod(dir.Path().c_str(), 0555);
    }
    // The write permission is given back right after the conversion, since Directory needs it to
    // remove its files.
    PosixFileSystem fs(dir.Path());
    EXPECT_TRUE(ConvertDatabaseFiles(fs, SetupFileNames(DatabaseNo::Rentals), c, {}));
    ::chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(dir.Get("RENTINDX.DTA"), converted.index);
    EXPECT_EQ(dir.Get("RENTMAIN.DTA"), converted.main);
    if (linked) {
      // The other link shows the converted bytes only if the file itself was rewritten; a rename
      // would have left it with the old ones.
      EXPECT_EQ(other.Get("index"), converted.index);
      EXPECT_EQ(other.Get("main"), converted.main);
    }
    // The upper-case spellings stay, and no temporary file or durable copy remains beside them.
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"RENTINDX.DTA", "RENTMAIN.DTA"}));
  }
}

}  // namespace
}  // namespace qv
