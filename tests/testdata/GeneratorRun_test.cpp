// The qvtest run: the record budget from the free space, the counts per database and the screen.
#include "testdata/GeneratorRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/PropertyRecords.h"
#include "platform/DosError.h"
#include "platform/ProgramMain.h"
#include "platform/RunEnd.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "testdata/GeneratorOptions.h"
#include "testdata/PropertySynthesis.h"
#include "tests/support/CommandLine.h"
#include "tests/testdata/Generator_support.h"

namespace qv {
namespace {

using qv::testing::ConfigBytes;
using qv::testing::SampleConfig;
using Bytes = MemoryFileSystem::Bytes;

constexpr DatabaseNo kAllDatabases[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};
constexpr TimeOfDay kTime{14, 30, 15, 42};
const char* const kClosing = "FILES CREATED, TYPE QVSETUP TO CONFIGURE QUORVEL OR QV TO RUN IT";
const char* const kQuestion = "File already exists do you want to overwrite it? Y/N";

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A fake console that also keeps what the screen showed whenever the run
// reported progress or waited for a key.
class RecordingConsole : public FakeConsole {
 public:
  struct Shot {
    std::array<std::string, 5> rows;  // rows 1 to 5, trailing blanks removed
    int x, y;
  };
  void Progress() override { progress.push_back(Take()); }
  std::uint8_t ReadKey() override {
    questions.push_back(Take());
    return FakeConsole::ReadKey();
  }
  std::vector<Shot> progress;
  std::vector<Shot> questions;

 private:
  Shot Take() const {
    Shot s;
    for (int r = 1; r <= 5; ++r) s.rows[r - 1] = Trimmed(Row(r));
    s.x = screen_.WhereX();
    s.y = screen_.WhereY();
    return s;
  }
};

// The nine files a run should write: the properties composed one after the
// other from `random` as seeded, skipping the declined databases.
std::map<std::string, Bytes> ExpectedFilesFrom(RandomSource random, const ConfigRecord& config, int budget,
                                               std::array<bool, 3> made = {true, true, true}) {
  const PriceScales scales{PriceScale(config.MaxRent), PriceScale(config.MaxSalePrice)};
  std::map<std::string, Bytes> files;
  for (int d = 0; d < 3; ++d) {
    if (!made[d]) continue;
    const DatabaseNo db = kAllDatabases[d];
    const DatabaseFiles names = GeneratorFileNames(db);
    Bytes& main = files[names.main];
    Bytes& index = files[names.index];
    Bytes& comment = files[names.comment];
    for (int k = 0; k < PropertyCount(db, budget); ++k) {
      const ComposedProperty p = ComposeProperty(random, config, scales, k, db);
      const auto i = p.index.Encode();
      const auto m = p.main.Encode();
      const auto c = p.comment.Encode();
      index.insert(index.end(), i.begin(), i.end());
      main.insert(main.end(), m.begin(), m.end());
      comment.insert(comment.end(), c.begin(), c.end());
    }
  }
  return files;
}

// The same from the seed of `time`, as a run without --seed takes it.
std::map<std::string, Bytes> ExpectedFiles(const ConfigRecord& config, TimeOfDay time, int budget,
                                           std::array<bool, 3> made = {true, true, true}) {
  RandomSource random;
  random.Seed(time);
  return ExpectedFilesFrom(random, config, budget, made);
}

class GeneratorRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.Put(kConfigFileName, ConfigBytes(config));
    fs.SetFreeSpace(275000);
    console.SetTime(kTime);
  }
  void Run(const GeneratorOptions& options = {}) { RunGenerator(console, fs, options); }
  Bytes File(const std::string& name) const { return fs.Get(name).value_or(Bytes{}); }
  // Puts a recognisable database in place, as an earlier run might have left it.
  void PutOldDatabase(DatabaseNo db) {
    const DatabaseFiles n = GeneratorFileNames(db);
    fs.Put(n.main, Bytes(MainRecord::kSize * 3, 0xA1));
    fs.Put(n.index, Bytes(IndexRecord::kSize * 3, 0xA2));
    fs.Put(n.comment, Bytes(CommentRecord::kSize * 3, 0xA3));
  }
  bool HoldsOldDatabase(DatabaseNo db) const {
    const DatabaseFiles n = GeneratorFileNames(db);
    return File(n.main) == Bytes(MainRecord::kSize * 3, 0xA1) && File(n.index) == Bytes(IndexRecord::kSize * 3, 0xA2) &&
           File(n.comment) == Bytes(CommentRecord::kSize * 3, 0xA3);
  }
  void ExpectFilesAsComposed(const std::map<std::string, Bytes>& expected) {
    for (const auto& [name, bytes] : expected) EXPECT_EQ(File(name), bytes) << name;
  }

  ConfigRecord config = SampleConfig();
  MemoryFileSystem fs;
  RecordingConsole console;
};

// ---------------------------------------------------------------------------
// Sizing.

TEST(RecordBudget, Takes550BytesAPropertyUpTo500) {
  struct Case {
    std::int64_t freeBytes;
    int budget;
  } cases[] = {
      {-1, 0},
      {0, 0},
      {549, 0},
      {550, 1},
      {2749, 4},
      {274999, 499},
      {275000, 500},
      {1'000'000, 500},
      {2'147'483'648, 500},  // 2 GiB: a signed 32-bit count would go negative here
      {3'221'225'472, 500},
      {85'749'133'312, 500},
      {INT64_MAX, 500},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordBudget(c.freeBytes), c.budget) << c.freeBytes;
}

TEST(PropertyCount, GivesTwoFifthsToRentalsAndSalesAndOneFifthToRecalls) {
  struct Case {
    int budget, rentals, recalls, sales;
  } cases[] = {{500, 200, 100, 200}, {4, 1, 0, 1}, {0, 0, 0, 0}, {3, 1, 0, 1}, {7, 2, 1, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(PropertyCount(DatabaseNo::Rentals, c.budget), c.rentals) << c.budget;
    EXPECT_EQ(PropertyCount(DatabaseNo::Recalls, c.budget), c.recalls) << c.budget;
    EXPECT_EQ(PropertyCount(DatabaseNo::Sales, c.budget), c.sales) << c.budget;
  }
}

TEST(PriceScale, RoundsTheCeilingOver254HalvesAway) {
  struct Case {
    std::int32_t ceiling, scale;
  } cases[] = {{381, 2},   {380, 1},         {127, 1},         {126, 0},        {0, 0},
               {1000, 4},  {3000, 12},       {100000, 394},    {99999999, 393701},
               {-381, -2}, {INT32_MAX, 8454660}, {INT32_MIN, -8454660}};
  for (const auto& c : cases) EXPECT_EQ(PriceScale(c.ceiling), c.scale) << c.ceiling;
}

TEST_F(GeneratorRunTest, CountsFollowTheFreeSpace) {
  struct Case {
    std::int64_t freeBytes;
    int rentals, recalls, sales;
  } cases[] = {{275000, 200, 100, 200}, {3'221'225'472, 200, 100, 200}, {2749, 1, 0, 1}, {549, 0, 0, 0}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    MemoryFileSystem disk;
    disk.Put(kConfigFileName, ConfigBytes(config));
    disk.SetFreeSpace(c.freeBytes);
    FakeConsole screen;
    RunGenerator(screen, disk);
    const int counts[] = {c.rentals, c.recalls, c.sales};
    for (int d = 0; d < 3; ++d) {
      const DatabaseFiles n = GeneratorFileNames(kAllDatabases[d]);
      EXPECT_EQ(disk.Get(n.main)->size(), counts[d] * MainRecord::kSize);
      EXPECT_EQ(disk.Get(n.index)->size(), counts[d] * IndexRecord::kSize);
      EXPECT_EQ(disk.Get(n.comment)->size(), counts[d] * CommentRecord::kSize);
    }
    // New files get the upper-case spelling.
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"QVCONFIG.DAT", "RECLCOMM.DTA", "RECLINDX.DTA", "RECLMAIN.DTA",
                                                     "RENTCOMM.DTA", "RENTINDX.DTA", "RENTMAIN.DTA", "SALECOMM.DTA",
                                                     "SALEINDX.DTA", "SALEMAIN.DTA"}));
    // Sales is the last database shown: its counter, or nothing behind "Record # ".
    EXPECT_EQ(Trimmed(screen.Row(3)), c.sales == 0 ? "Record #" : "Record # " + std::to_string(c.sales - 1));
  }
}

// ---------------------------------------------------------------------------
// The screen.

TEST_F(GeneratorRunTest, ShowsEachDatabaseAndItsCounterInPlace) {
  Run();
  // Progress after every property, with the counter at (10, 3).
  std::vector<RecordingConsole::Shot> counters;
  for (const auto& s : console.progress)
    if (s.rows[1].rfind("Creating file no ", 0) == 0) counters.push_back(s);
  ASSERT_EQ(counters.size(), 500u);
  // Every property's number in turn, whatever digits it shares with the one
  // before (the counter rewrites only those that change).
  for (std::size_t shot = 0; shot < counters.size(); ++shot) {
    const std::size_t k = shot < 200 ? shot : shot < 300 ? shot - 200 : shot - 300;
    EXPECT_EQ(counters[shot].rows[2], "Record # " + std::to_string(k)) << shot;
  }
  struct Expect {
    std::size_t shot;
    const char* row2;
    const char* row3;
  } expects[] = {
      {0, "Creating file no 1 for Rentals Database", "Record # 0"},
      {199, "Creating file no 1 for Rentals Database", "Record # 199"},
      {200, "Creating file no 2 for Re-Calls Database", "Record # 0"},
      {299, "Creating file no 2 for Re-Calls Database", "Record # 99"},
      {300, "Creating file no 3 for Sales Database", "Record # 0"},
      {499, "Creating file no 3 for Sales Database", "Record # 199"},
  };
  for (const auto& e : expects) {
    const auto& s = counters[e.shot];
    EXPECT_EQ(s.rows[0], "") << e.shot;  // the announcement was cleared
    EXPECT_EQ(s.rows[1], e.row2) << e.shot;
    EXPECT_EQ(s.rows[2], e.row3) << e.shot;
    EXPECT_EQ(s.rows[3], "") << e.shot;
    EXPECT_EQ(s.x, 1);  // the counter ends with a line end
    EXPECT_EQ(s.y, 4);
  }
  // The database texts are 22 characters each, blanks included.
  EXPECT_EQ(console.Text(1, 2, 41), "Creating file no 3 for Sales Database    ");
  EXPECT_EQ(console.Text(1, 3, 16), "Record # 199    ");
  EXPECT_EQ(Trimmed(console.Row(4)), "");
  EXPECT_EQ(Trimmed(console.Row(5)), kClosing);
  EXPECT_EQ(console.Screen().WhereY(), 6);
  // Everything in bright white, the cleared cells too.
  EXPECT_EQ(console.Attr(1, 2), 15);
  EXPECT_EQ(console.Attr(10, 3), 15);
  EXPECT_EQ(console.Attr(1, 5), 15);
  EXPECT_EQ(console.Attr(80, 25), 15);
  EXPECT_TRUE(console.questions.empty());
}

TEST_F(GeneratorRunTest, WithNoPropertiesTheMessageFollowsRecordDirectly) {
  fs.SetFreeSpace(100);
  Run();
  EXPECT_EQ(Trimmed(console.Row(3)), "Record #");
  EXPECT_EQ(console.Text(1, 3, 10), "Record #  ");
  EXPECT_EQ(Trimmed(console.Row(4)), kClosing);
  for (DatabaseNo db : kAllDatabases) EXPECT_EQ(File(GeneratorFileNames(db).main), Bytes{});
}

// A directory whose free space cannot be found out.
class NoFreeSpaceQuery : public MemoryFileSystem {
 public:
  std::int64_t FreeSpace() override { throw DosError(kAccessDenied, "."); }
};

TEST(GeneratorFreeSpace, AFailedQueryCountsAsNoFreeSpace) {
  NoFreeSpaceQuery disk;
  disk.Put(kConfigFileName, ConfigBytes(SampleConfig()));
  FakeConsole screen;
  RunGenerator(screen, disk);
  for (DatabaseNo db : kAllDatabases) {
    const DatabaseFiles n = GeneratorFileNames(db);
    for (const auto& name : {n.main, n.index, n.comment}) EXPECT_EQ(disk.Get(name), Bytes{}) << name;
  }
  EXPECT_EQ(Trimmed(screen.Row(4)), kClosing);
}

TEST_F(GeneratorRunTest, ShowsTheAnnouncementUntilTheFirstDatabase) {
  fs.Remove(kConfigFileName);
  EXPECT_THROW(Run(), DosError);
  EXPECT_EQ(Trimmed(console.Row(1)), "CREATING DATA FILES TO TEST QUORVEL ...  PLEASE WAIT ..");
  EXPECT_EQ(console.Text(1, 1, 56), "CREATING DATA FILES TO TEST QUORVEL ...  PLEASE WAIT .. ");
  EXPECT_EQ(console.Screen().WhereX(), 1);
  EXPECT_EQ(console.Screen().WhereY(), 2);
  EXPECT_EQ(console.Attr(1, 1), 15);
  EXPECT_EQ(console.Attr(80, 25), 15);
}

// ---------------------------------------------------------------------------
// The files.

TEST_F(GeneratorRunTest, WritesThePropertiesComposedFromTheTimeOfDay) {
  Run();
  ExpectFilesAsComposed(ExpectedFiles(config, kTime, 500));
}

TEST_F(GeneratorRunTest, SameSeedSameFilesOtherSeedOtherFiles) {
  Run();
  MemoryFileSystem again;
  again.Put(kConfigFileName, ConfigBytes(config));
  again.SetFreeSpace(275000);
  FakeConsole sameTime;
  sameTime.SetTime(kTime);
  RunGenerator(sameTime, again);
  MemoryFileSystem other;
  other.Put(kConfigFileName, ConfigBytes(config));
  other.SetFreeSpace(275000);
  FakeConsole laterTime;
  laterTime.SetTime(TimeOfDay{14, 30, 15, 43});
  RunGenerator(laterTime, other);
  for (DatabaseNo db : kAllDatabases) {
    const DatabaseFiles n = GeneratorFileNames(db);
    for (const auto& name : {n.main, n.index, n.comment}) {
      EXPECT_EQ(File(name), again.Get(name)) << name;
      EXPECT_NE(File(name), other.Get(name)) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// The command line: --seed, --properties, --yes and --no.

TEST(GeneratorOptions, AreTakenInTheirRangesAndOtherwiseAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> end;
    std::optional<std::uint32_t> seed;
    std::optional<int> properties;
    std::optional<bool> overwrite;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {{"--seed", "0"}, std::nullopt, 0u, std::nullopt, std::nullopt},
      {{"--seed=4294967295"}, std::nullopt, 4294967295u, std::nullopt, std::nullopt},
      {{"--properties", "0", "--yes"}, std::nullopt, std::nullopt, 0, true},
      {{"--properties", "81919", "--no"}, std::nullopt, std::nullopt, 81919, false},
      {{"--seed", "4294967296"}, kExitUsage, {}, {}, {}},
      {{"--seed", "-1"}, kExitUsage, {}, {}, {}},
      {{"--seed", "x"}, kExitUsage, {}, {}, {}},
      {{"--seed"}, kExitUsage, {}, {}, {}},
      {{"--properties", "81920"}, kExitUsage, {}, {}, {}},
      {{"--properties", "-1"}, kExitUsage, {}, {}, {}},
      {{"--properties", "5.5"}, kExitUsage, {}, {}, {}},
      {{"--yes", "--no"}, kExitUsage, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProgramFrame frame(ProgramInfo{"qvtest", "", ""});
    GeneratorOptions options;
    AddGeneratorOptions(frame.Options(), options);
    const qv::testing::Parsed p = qv::testing::ParseWith(frame, c.args);
    EXPECT_EQ(p.end, c.end) << p.err;
    if (c.end) {
      EXPECT_NE(p.err.find("Usage: qvtest"), std::string::npos) << p.err;
      continue;
    }
    EXPECT_EQ(options.seed, c.seed);
    EXPECT_EQ(options.properties, c.properties);
    EXPECT_EQ(options.overwrite, c.overwrite);
  }
}

TEST_F(GeneratorRunTest, ASeedStartsTheSequenceWhateverTheClock) {
  for (const std::uint32_t seed : {0u, 1u, 4294967295u}) {
    SCOPED_TRACE(seed);
    RandomSource random;
    random.SetState(seed);
    const auto expected = ExpectedFilesFrom(random, config, 500);
    for (const TimeOfDay time : {kTime, TimeOfDay{9, 0, 0, 0}}) {
      MemoryFileSystem disk;
      disk.Put(kConfigFileName, ConfigBytes(config));
      disk.SetFreeSpace(275000);
      FakeConsole clock;
      clock.SetTime(time);
      GeneratorOptions options;
      options.seed = seed;
      RunGenerator(clock, disk, options);
      for (const auto& [name, bytes] : expected) EXPECT_EQ(disk.Get(name), bytes) << name;
    }
  }
}

TEST_F(GeneratorRunTest, PropertiesSetTheBudgetInsteadOfTheFreeSpace) {
  struct Case {
    int properties;
    std::int64_t freeBytes;
    int rentals, recalls, sales;
  } cases[] = {{0, 275000, 0, 0, 0},      {1, 0, 0, 0, 0},           {7, 0, 2, 1, 2},
               {501, 0, 200, 100, 200},   {1000, 549, 400, 200, 400}, {81919, 0, 32767, 16383, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    MemoryFileSystem disk;
    disk.Put(kConfigFileName, ConfigBytes(config));
    disk.SetFreeSpace(c.freeBytes);
    FakeConsole screen;
    GeneratorOptions options;
    options.seed = 7;
    options.properties = c.properties;
    RunGenerator(screen, disk, options);
    const int counts[] = {c.rentals, c.recalls, c.sales};
    for (int d = 0; d < 3; ++d) {
      const DatabaseFiles n = GeneratorFileNames(kAllDatabases[d]);
      EXPECT_EQ(disk.Get(n.main)->size(), counts[d] * MainRecord::kSize);
      EXPECT_EQ(disk.Get(n.index)->size(), counts[d] * IndexRecord::kSize);
      EXPECT_EQ(disk.Get(n.comment)->size(), counts[d] * CommentRecord::kSize);
    }
    EXPECT_EQ(Trimmed(screen.Row(3)), c.sales == 0 ? "Record #" : "Record # " + std::to_string(c.sales - 1));
    if (c.properties == 1000) {
      RandomSource random;
      random.SetState(7);
      for (const auto& [name, bytes] : ExpectedFilesFrom(random, config, 1000)) EXPECT_EQ(disk.Get(name), bytes) << name;
    }
  }
  // The largest budget: the last record of each database still knows its number
  // (the files hold record numbers up to 32,767).
  MemoryFileSystem disk;
  disk.Put(kConfigFileName, ConfigBytes(config));
  FakeConsole screen;
  GeneratorOptions options;
  options.properties = kLargestPropertyBudget;
  RunGenerator(screen, disk, options);
  for (const DatabaseNo db : kAllDatabases) {
    const DatabaseFiles n = GeneratorFileNames(db);
    const std::int16_t last = static_cast<std::int16_t>(PropertyCount(db, kLargestPropertyBudget) - 1);
    const Bytes index = *disk.Get(n.index);
    const Bytes main = *disk.Get(n.main);
    EXPECT_EQ(IndexRecord::Decode(std::span(index).last<IndexRecord::kSize>()).RecordNo, last) << n.index;
    EXPECT_EQ(MainRecord::Decode(std::span(main).last<MainRecord::kSize>()).RecordNo, last) << n.main;
  }
}

// --yes and --no answer every question as Y and N typed would, on the same
// screen, without a key being read.
TEST_F(GeneratorRunTest, YesAndNoAnswerEveryOverwriteQuestion) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    const auto run = [&](RecordingConsole& keys, const GeneratorOptions& options) {
      MemoryFileSystem disk;
      disk.Put(kConfigFileName, ConfigBytes(config));
      disk.SetFreeSpace(275000);
      for (DatabaseNo db : kAllDatabases) {
        const DatabaseFiles n = GeneratorFileNames(db);
        disk.Put(n.main, Bytes(MainRecord::kSize * 3, 0xA1));
        disk.Put(n.index, Bytes(IndexRecord::kSize * 3, 0xA2));
        disk.Put(n.comment, Bytes(CommentRecord::kSize * 3, 0xA3));
      }
      keys.SetTime(kTime);
      RunGenerator(keys, disk, options);
      std::map<std::string, Bytes> files;
      for (const std::string& name : disk.Names()) files[name] = *disk.Get(name);
      return files;
    };
    RecordingConsole typed;
    typed.Type(yes ? "yyy" : "nnn");
    const auto typedFiles = run(typed, {});
    RecordingConsole answered;
    GeneratorOptions options;
    options.overwrite = yes;
    const auto answeredFiles = run(answered, options);
    EXPECT_EQ(answeredFiles, typedFiles);
    EXPECT_TRUE(answered.questions.empty()) << "a key was read";
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(answered.Row(row), typed.Row(row)) << row;
    EXPECT_EQ(answeredFiles.at(GeneratorFileNames(DatabaseNo::Rentals).main).size(), (yes ? 200 : 3) * MainRecord::kSize);
  }
}

TEST_F(GeneratorRunTest, AsksBeforeOverwritingAndLeavesADeclinedDatabaseAlone) {
  for (DatabaseNo db : kAllDatabases) PutOldDatabase(db);
  console.Type("NyN");
  Run();
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_TRUE(HoldsOldDatabase(DatabaseNo::Rentals));
  EXPECT_TRUE(HoldsOldDatabase(DatabaseNo::Sales));
  // Re-calls made anew, from the start of the sequence: declining draws nothing.
  ExpectFilesAsComposed(ExpectedFiles(config, kTime, 500, {false, true, false}));

  // The question directly behind "Record # ", then a line end.
  ASSERT_EQ(console.questions.size(), 3u);
  const char* row2[] = {"Creating file no 1 for Rentals Database", "Creating file no 2 for Re-Calls Database",
                        "Creating file no 3 for Sales Database"};
  for (int i = 0; i < 3; ++i) {
    const auto& q = console.questions[i];
    EXPECT_EQ(q.rows[1], row2[i]);
    EXPECT_EQ(q.rows[2], std::string("Record # ") + kQuestion);
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.y, 4);
  }
  // After the 'y' the counter was written over the start of the question.
  const auto& lastRecall = console.progress.back();
  EXPECT_EQ(lastRecall.rows[1], "Creating file no 2 for Re-Calls Database");
  EXPECT_EQ(lastRecall.rows[2], "Record # 99   already exists do you want to overwrite it? Y/N");
  // Sales declined: the question stays, the closing message below it.
  EXPECT_EQ(Trimmed(console.Row(3)), std::string("Record # ") + kQuestion);
  EXPECT_EQ(console.Text(10, 3, 55), std::string(kQuestion) + "   ");
  EXPECT_EQ(Trimmed(console.Row(5)), kClosing);
}

TEST_F(GeneratorRunTest, OnlyYesInEitherCaseOverwrites) {
  struct Case {
    const char* keys;  // the answer for Rentals; Re-calls and Sales are missing
    bool overwritten;
  } cases[] = {{"Y", true}, {"y", true}, {"N", false}, {"n", false}, {"\r", false}, {"\x1b", false}, {" ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    MemoryFileSystem disk;
    disk.Put(kConfigFileName, ConfigBytes(config));
    disk.Put("RENTMAIN.DTA", Bytes(MainRecord::kSize, 0x55));
    FakeConsole keys;
    keys.Type(c.keys);
    RunGenerator(keys, disk);
    EXPECT_EQ(keys.KeysLeft(), 0u);
    EXPECT_EQ(disk.Get("rentmain.dta")->size(), (c.overwritten ? 200 : 1) * MainRecord::kSize);
    EXPECT_EQ(disk.Get("reclmain.dta")->size(), 100 * MainRecord::kSize);
  }
}

// A key without a character code is one key: its scan code must not answer the
// next question. Shift+F6 arrives as 0 and 89, the code of 'Y'.
TEST_F(GeneratorRunTest, AnExtendedKeyDeclinesOnlyItsOwnQuestion) {
  for (DatabaseNo db : kAllDatabases) PutOldDatabase(db);
  console.TypeExtended(89);
  console.Type("nn");
  Run();
  EXPECT_EQ(console.KeysLeft(), 0u);
  for (DatabaseNo db : kAllDatabases) EXPECT_TRUE(HoldsOldDatabase(db)) << static_cast<int>(db);
  EXPECT_EQ(console.questions.size(), 4u);  // three questions, one of them read as two codes
}

TEST_F(GeneratorRunTest, AMissingMainFileMeansTheDatabaseIsMadeWithoutAsking) {
  fs.Put("RENTINDX.DTA", Bytes(IndexRecord::kSize * 7, 0xEE));
  fs.Put("rentcomm.dta", Bytes(CommentRecord::kSize * 7 + 3, 0xEE));
  Run();  // no keys typed: a question would end the run with InputEnded
  EXPECT_TRUE(console.questions.empty());
  ExpectFilesAsComposed(ExpectedFiles(config, kTime, 500));
  EXPECT_EQ(fs.ActualName("rentcomm.dta"), "rentcomm.dta");  // truncated in place, spelling kept
}

TEST_F(GeneratorRunTest, AReadOnlyMainFileFailsTheTestAndThenTheCreate) {
  fs.Put("RENTMAIN.DTA", Bytes(MainRecord::kSize, 0x11));
  fs.SetReadOnly("RENTMAIN.DTA");
  console.Type("y");
  try {
    Run();
    FAIL() << "the create of a read-only main file must fail";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(e.File(), "rentmain.dta");
    EXPECT_EQ(e.Report(), "Runtime error 5: rentmain.dta: access denied");
  }
  EXPECT_EQ(console.KeysLeft(), 1u);  // not asked
  EXPECT_TRUE(console.questions.empty());
  EXPECT_EQ(Trimmed(console.Row(3)), "Record #");
  EXPECT_EQ(File("RENTMAIN.DTA"), Bytes(MainRecord::kSize, 0x11));
  EXPECT_FALSE(fs.Exists("rentindx.dta"));
}

// ---------------------------------------------------------------------------
// Failures: the DosError ends the run where it happened; its number becomes
// the exit code in the program frame.

TEST_F(GeneratorRunTest, AConfigurationThatCannotBeReadEndsTheRunBeforeAnyDatabase) {
  struct Case {
    const char* what;
    int code;
  } cases[] = {{"missing", 2}, {"short", 100}, {"read-only", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem disk;
    const std::string w = c.what;
    if (w == "short") disk.Put(kConfigFileName, Bytes(454, 0));
    if (w == "read-only") {
      disk.Put(kConfigFileName, ConfigBytes(config));
      disk.SetReadOnly(kConfigFileName);
    }
    FakeConsole screen;
    try {
      RunGenerator(screen, disk);
      ADD_FAILURE() << "no error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.File(), "QVCONFIG.DAT");
      EXPECT_EQ(e.Report().rfind("Runtime error " + std::to_string(c.code) + ": QVCONFIG.DAT: ", 0), 0u);
    }
    EXPECT_EQ(disk.Names().size(), w == "missing" ? 0u : 1u);
  }
}

TEST_F(GeneratorRunTest, ALongerConfigurationFileIsReadByItsFirstRecord) {
  Bytes longer = ConfigBytes(config);
  longer.resize(longer.size() + 100, 0x7F);
  fs.Put(kConfigFileName, longer);
  Run();
  ExpectFilesAsComposed(ExpectedFiles(config, kTime, 500));
}

// A full disk ends the run with 101 at the file whose chunk did not fit. The
// databases finished before are whole; the one being written is cut back to
// the properties stored whole in all three of its files, and the counter
// shows the last of them (nothing behind "Record # " when there is none).
TEST_F(GeneratorRunTest, ADiskFullPartwayKeepsWholePropertiesOnly) {
  constexpr std::int64_t kMain = MainRecord::kSize, kIndex = IndexRecord::kSize, kComment = CommentRecord::kSize;
  constexpr std::int64_t kProperty = kMain + kIndex + kComment;
  constexpr std::int64_t kChunk = kPropertiesPerChunk;
  // Rentals and Sales of a chunk and 72 properties each, so that each has a
  // second, shorter chunk.
  constexpr int kBudget = (kPropertiesPerChunk + 72) * 5 / 2;
  const std::int64_t beforeSales = PropertyCount(DatabaseNo::Rentals, kBudget) + PropertyCount(DatabaseNo::Recalls, kBudget);
  ASSERT_EQ(PropertyCount(DatabaseNo::Sales, kBudget), kPropertiesPerChunk + 72);
  const std::string lastOfChunk = "Record # " + std::to_string(kChunk - 1);
  struct Case {
    const char* what;
    std::int64_t room;  // bytes for the databases, after QVCONFIG.DAT
    const char* failing;
    int whole;              // databases finished before the failure
    std::size_t kept;       // properties left in the database being written
    std::string counter;    // row 3 afterwards
  } cases[] = {
      {"the first Rentals chunk's comment records", 100, "rentcomm.dta", 0, 0, "Record #"},
      {"the second Rentals chunk's comment records", kChunk * kProperty + 30, "rentcomm.dta", 0, kChunk, lastOfChunk},
      {"the first Sales chunk's main records", beforeSales * kProperty + kChunk * kComment + 10 * kMain + 100,
       "salemain.dta", 2, 0, "Record #"},
      {"the second Sales chunk's main records",
       beforeSales * kProperty + kChunk * kProperty + 72 * kComment + 10 * kMain + 100,
       "salemain.dta", 2, kChunk, lastOfChunk},
      {"the last Sales chunk's index records",
       beforeSales * kProperty + kChunk * kProperty + 72 * (kComment + kMain) + 5 * kIndex + 3,
       "saleindx.dta", 2, kChunk + 5, "Record # " + std::to_string(kChunk + 4)},
  };
  const auto expected = ExpectedFiles(config, kTime, kBudget);
  GeneratorOptions options;
  options.properties = kBudget;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem disk;
    disk.Put(kConfigFileName, ConfigBytes(config));
    disk.SetFreeSpace(275000);
    disk.SetCapacity(ConfigRecord::kSize + c.room);
    FakeConsole screen;
    screen.SetTime(kTime);
    try {
      RunGenerator(screen, disk, options);
      ADD_FAILURE() << "the full disk must end the run";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), 101);
      EXPECT_EQ(e.File(), c.failing);
    }
    for (int d = 0; d < 3; ++d) {
      const DatabaseFiles n = GeneratorFileNames(kAllDatabases[d]);
      if (d < c.whole) {
        for (const auto& name : {n.main, n.index, n.comment}) EXPECT_EQ(disk.Get(name), expected.at(name)) << name;
      } else if (d == c.whole) {
        // The run's own records from record 0 on, as many in each file.
        const std::pair<std::string, std::size_t> parts[] = {
            {n.index, IndexRecord::kSize}, {n.main, MainRecord::kSize}, {n.comment, CommentRecord::kSize}};
        for (const auto& [name, size] : parts) {
          const Bytes& all = expected.at(name);
          EXPECT_EQ(disk.Get(name), Bytes(all.begin(), all.begin() + static_cast<long>(size * c.kept))) << name;
        }
      } else {
        EXPECT_FALSE(disk.Exists(n.main)) << n.main;
      }
    }
    EXPECT_EQ(Trimmed(screen.Row(3)), c.counter);
    EXPECT_NE(Trimmed(screen.Row(5)), kClosing);
  }
}

// ---------------------------------------------------------------------------
// The write pattern: each file takes a chunk of records in one request,
// comment, main, index (the index, which counts the properties, last), in
// ascending record order, and a database is wholly written and closed before
// the next one is tested.

TEST_F(GeneratorRunTest, WritesEachFileInChunksCommentMainIndex) {
  static_assert(kPropertiesPerChunk == 512, "the expected requests below are worked out for chunks of 512");
  // Rentals and Sales of 584 properties, Re-calls of 292.
  constexpr int kBudget = 1460;
  GeneratorOptions options;
  options.properties = kBudget;
  FaultyFileSystem logged(fs);
  RunGenerator(console, logged, options);
  std::vector<std::string> expected = {"open QVCONFIG.DAT", "read QVCONFIG.DAT 0", "close QVCONFIG.DAT"};
  const std::vector<std::pair<std::string, std::vector<const char*>>> chunks = {
      {"rent", {"0..511", "512..583"}}, {"recl", {"0..291"}}, {"sale", {"0..511", "512..583"}}};
  for (const auto& [db, spans] : chunks) {
    expected.push_back("open " + db + "main.dta");  // the existence test, failing here
    for (const char* file : {"main", "indx", "comm"}) expected.push_back("create " + db + file + ".dta");
    for (const char* span : spans)
      for (const char* file : {"comm", "main", "indx"}) expected.push_back("write " + db + file + ".dta " + span);
    for (const char* file : {"main", "indx", "comm"}) expected.push_back("close " + db + file + ".dta");
  }
  EXPECT_EQ(Texts(logged.Log()), expected);
  ExpectFilesAsComposed(ExpectedFiles(config, kTime, kBudget));
}

// What is on disk whenever the counter is shown: whole chunks of properties,
// the same number in each of the three files, at most one chunk behind the
// counter; each earlier database complete.
class DiskWatchingConsole : public FakeConsole {
 public:
  explicit DiskWatchingConsole(const MemoryFileSystem& disk) : disk_(disk) {}
  struct Seen {
    std::string row2;
    std::string row3;
    std::array<std::array<std::size_t, 3>, 3> records;  // by database: index, main, comment
  };
  void Progress() override {
    Seen s{Trimmed(Row(2)), Trimmed(Row(3)), {}};
    for (int d = 0; d < 3; ++d) {
      const DatabaseFiles n = GeneratorFileNames(kAllDatabases[d]);
      s.records[d] = {Records(n.index, IndexRecord::kSize), Records(n.main, MainRecord::kSize),
                      Records(n.comment, CommentRecord::kSize)};
    }
    seen.push_back(s);
  }
  std::vector<Seen> seen;

 private:
  std::size_t Records(const std::string& name, std::size_t size) const {
    const auto bytes = disk_.Get(name);
    EXPECT_TRUE(!bytes || bytes->size() % size == 0) << name << " holds a part of a record";
    return bytes ? bytes->size() / size : 0;
  }
  const MemoryFileSystem& disk_;
};

TEST_F(GeneratorRunTest, ShowsTheCounterWithAtMostOneChunkNotYetOnDisk) {
  DiskWatchingConsole watching(fs);
  watching.SetTime(kTime);
  // Rentals and Sales of two chunks and a part of one, Re-calls of one and a part.
  constexpr int kBudget = (kPropertiesPerChunk * 2 + 72) * 5 / 2;
  GeneratorOptions options;
  options.properties = kBudget;
  RunGenerator(watching, fs, options);
  const std::size_t counts[] = {static_cast<std::size_t>(PropertyCount(DatabaseNo::Rentals, kBudget)),
                                static_cast<std::size_t>(PropertyCount(DatabaseNo::Recalls, kBudget)),
                                static_cast<std::size_t>(PropertyCount(DatabaseNo::Sales, kBudget))};
  std::size_t checked = 0;
  for (const auto& s : watching.seen) {
    if (s.row2.rfind("Creating file no ", 0) != 0) continue;
    const int d = s.row2[17] - '1';
    ASSERT_TRUE(d >= 0 && d < 3) << s.row2;
    const std::size_t shown = std::stoul(s.row3.substr(9));  // "Record # k"
    const std::size_t onDisk = s.records[d][0];
    SCOPED_TRACE(s.row2 + " / " + s.row3);
    EXPECT_EQ(s.records[d][1], onDisk);
    EXPECT_EQ(s.records[d][2], onDisk);
    EXPECT_EQ(onDisk % kPropertiesPerChunk, 0u);
    EXPECT_LE(onDisk, shown + 1);
    EXPECT_GT(onDisk + kPropertiesPerChunk, shown);
    for (int earlier = 0; earlier < d; ++earlier)
      EXPECT_EQ(s.records[earlier], (std::array<std::size_t, 3>{counts[earlier], counts[earlier], counts[earlier]}));
    ++checked;
  }
  EXPECT_EQ(checked, counts[0] + counts[1] + counts[2]);
  ExpectFilesAsComposed(ExpectedFiles(config, kTime, kBudget));
}

// A declined database comes between two that are made: the one before it is on
// disk by the time its question is asked.
TEST_F(GeneratorRunTest, ADatabaseIsOnDiskBeforeTheNextQuestion) {
  for (DatabaseNo db : kAllDatabases) PutOldDatabase(db);
  class AskingConsole : public FakeConsole {
   public:
    explicit AskingConsole(const MemoryFileSystem& disk) : disk_(disk) {}
    std::uint8_t ReadKey() override {
      asked.push_back(disk_.Get(GeneratorFileNames(DatabaseNo::Rentals).comment).value_or(Bytes{}));
      return FakeConsole::ReadKey();
    }
    std::vector<Bytes> asked;  // the Rentals comment file at each question

   private:
    const MemoryFileSystem& disk_;
  } asking(fs);
  asking.SetTime(kTime);
  asking.Type("yny");
  RunGenerator(asking, fs);
  const auto expected = ExpectedFiles(config, kTime, 500, {true, false, true});
  ASSERT_EQ(asking.asked.size(), 3u);
  EXPECT_EQ(asking.asked[0], Bytes(CommentRecord::kSize * 3, 0xA3));  // still the old one
  EXPECT_EQ(asking.asked[1], expected.at("rentcomm.dta"));
  EXPECT_EQ(asking.asked[2], expected.at("rentcomm.dta"));
  EXPECT_TRUE(HoldsOldDatabase(DatabaseNo::Recalls));
}

}  // namespace
}  // namespace qv
