// The save step through the fake console: help line 5, the saved
// configuration, the explanation screen and its Y/N loop, and the conversion
// of the three databases with its progress display and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Journal.h"
#include "platform/DosError.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/ConvertDatabases.h"
#include "setup/SetupSession.h"
#include "tests/setup/ConvertDatabases_support.h"
#include "tests/setup/Scenario_support.h"

namespace qv {
namespace {

using test::DatabaseBytes;
using test::GetDatabase;
using test::IndexAt;
using test::MainAt;
using Bytes = MemoryFileSystem::Bytes;

constexpr DatabaseNo kAll[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

// The configuration as stored, with noise behind a string length, so that
// "unchanged" means every byte.
ConfigRecord StoredConfig() {
  ConfigRecord c = test::SampleConfig();  // European dates, square feet
  c.PrintoutMessage = "A longer message that leaves its tail behind";
  c.PrintoutMessage = "Estate Agents";
  return c;
}

// Three properties per database: prices around the new rent ceiling of 1000
// (or the sale ceiling), areas and dates with the cases that matter.
DatabaseBytes SampleDatabase(DatabaseNo db) {
  const std::int32_t base = db == DatabaseNo::Sales ? 250000 : 0;
  const test::PropertyValues values[] = {
      {base + 450, 1076, "25/12/93", "01/02/94"},
      {base + 1000, 5, "00/00/00", "00/00/00"},
      {base + 999, 200, "13/11/92", ""},
  };
  std::vector<test::RecordPair> pairs;
  std::uint32_t seed = 100 * static_cast<std::uint32_t>(db);
  for (const auto& v : values) pairs.push_back(test::NoisyPair(v, ++seed));
  return test::Encode(pairs);
}

// Everything outside the converted fields of record k is as it was.
void ExpectOnlyConvertedFieldsChanged(const DatabaseBytes& before, const DatabaseBytes& after,
                                      std::size_t k) {
  IndexRecord i = IndexAt(after, k);
  i.PriceCode = IndexAt(before, k).PriceCode;
  MainRecord m = MainAt(after, k);
  const MainRecord old = MainAt(before, k);
  m.FloorArea = old.FloorArea;
  m.EntryDate = old.EntryDate;
  m.AvailableDate = old.AvailableDate;
  EXPECT_EQ(i.Encode(), IndexAt(before, k).Encode()) << "index record " << k;
  EXPECT_EQ(m.Encode(), old.Encode()) << "main record " << k;
}

// A scenario with QVCONFIG.DAT and the three sample databases in place.
struct SaveWorld {
  SaveWorld() : sc(StoredConfig()) {
    sc.PutConfigFile(StoredConfig());
    for (DatabaseNo db : kAll) test::PutDatabase(sc.files, db, SampleDatabase(db));
    sc.screen().GotoXY(1, 1);
    sc.screen().Write("the last form");
  }

  void Save() { SaveAndConvert(sc.session); }
  Bytes ConfigFile() const { return sc.FileBytes(kConfigFileName); }
  static Bytes Encoded(const ConfigRecord& c) {
    const auto b = c.Encode();
    return {b.begin(), b.end()};
  }
  void ExpectDatabasesUntouched() {
    for (DatabaseNo db : kAll) EXPECT_EQ(GetDatabase(sc.files, db), SampleDatabase(db));
  }
  void ExpectNoTemporaryFiles() {
    for (const auto& name : sc.files.Names()) EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
  std::string Row17() const { return sc.Row(17); }
  // Re-calls and Sales removed, so that row 17 is left with Rentals' progress.
  void KeepOnlyRentals() {
    for (DatabaseNo db : {DatabaseNo::Recalls, DatabaseNo::Sales})
      for (const std::string& name : {GeneratorFileNames(db).index, GeneratorFileNames(db).main})
        sc.files.Remove(name);
  }

  test::Scenario sc;
};

class SaveStep : public ::testing::Test, public SaveWorld {};

TEST_F(SaveStep, AnyKeyButEnterAtHelpLine5WritesNothing) {
  const std::vector<std::function<void(test::Scenario&)>> answers = {
      [](test::Scenario& s) { s.Type("x"); },
      [](test::Scenario& s) { s.Type("\x1b"); },
      [](test::Scenario& s) { s.Type(" "); },
      [](test::Scenario& s) { s.Type("y"); },
      [](test::Scenario& s) { s.Extended(Key::Up); },
  };
  for (std::size_t a = 0; a < answers.size(); ++a) {
    SaveWorld fresh;
    fresh.sc.config().VideoMode = 1;  // chosen on the start screen
    fresh.sc.config().MetricAreas = 'Y';
    fresh.sc.config().MaxRent = 1000;
    answers[a](fresh.sc);
    fresh.Save();
    EXPECT_EQ(fresh.ConfigFile(), Encoded(StoredConfig())) << "answer " << a;
    fresh.ExpectDatabasesUntouched();
    EXPECT_EQ(fresh.sc.files.Names().size(), 10u) << "answer " << a;
    EXPECT_EQ(fresh.sc.Text(1, 1, 13), "the last form") << "answer " << a;
  }
}

TEST_F(SaveStep, AnArrowKeyLeavesItsSecondCodeWaiting) {
  sc.config().MetricAreas = 'Y';
  sc.Extended(Key::Up);
  Save();
  EXPECT_EQ(sc.kit().LastKey, 0);
  EXPECT_EQ(sc.console.KeysLeft(), 1u);
  EXPECT_EQ(ConfigFile(), Encoded(StoredConfig()));
}

TEST_F(SaveStep, SettingsTheRecordsDoNotDependOnAreSavedWithoutTheExplanation) {
  sc.config().VideoMode = 1;
  sc.config().Numeric1Label = "Garden Rooms   ";
  sc.config().PrnReset = "\x1b" "E";
  sc.config().PrintoutMessage = "Agents";
  sc.config().MinRent = 50;
  sc.Type("\r");
  sc.Type("y");  // would answer the explanation screen, were it shown
  Save();
  EXPECT_EQ(ConfigFile(), Encoded(sc.config()));
  EXPECT_EQ(sc.console.KeysLeft(), 1u);
  EXPECT_EQ(sc.Text(1, 1, 13), "the last form");
  EXPECT_EQ(sc.Row(10).find("You have made changes"), std::string::npos);
  ExpectDatabasesUntouched();
}

TEST_F(SaveStep, ExplanationScreenAsksUntilYOrN) {
  sc.config().EuropeanDates = 'N';
  sc.Type("\r");
  sc.Type("x1\r ");
  sc.Extended(Key::F1);
  sc.Type("n");
  Save();
  EXPECT_EQ(sc.console.KeysLeft(), 0u);
  EXPECT_EQ(sc.kit().LastKey, 'N');
  EXPECT_EQ(sc.Row(1), std::string(80, ' ')) << sc.Dump();
  EXPECT_EQ(sc.Row(10), test::Padded("You have made changes to one or more of the following :- ", 80));
  EXPECT_EQ(sc.Row(11), std::string(80, ' '));
  EXPECT_EQ(sc.Row(12), test::Padded("The date format, the units of area, the maximum rent or the maximum", 80));
  EXPECT_EQ(sc.Row(13), test::Padded("price. Your existing records require conversion to remain compatible.", 80));
  EXPECT_EQ(sc.Row(14), test::Padded("Do you want the conversions to be made automatically Y/N. ", 80));
  EXPECT_EQ(sc.screen().WhereY(), 14);
  EXPECT_EQ(sc.screen().WhereX(), 59);
  // Declined: the configuration stays saved and no record changes.
  EXPECT_EQ(ConfigFile(), Encoded(sc.config()));
  ExpectDatabasesUntouched();
  EXPECT_EQ(Row17(), std::string(80, ' '));
}

TEST_F(SaveStep, ConvertsEveryDatabaseOnY) {
  sc.config().MetricAreas = 'Y';
  sc.config().EuropeanDates = 'N';
  sc.config().MaxRent = 1000;  // RentDivisor 3
  sc.Type("\ry");
  Save();
  EXPECT_EQ(ConfigFile(), Encoded(sc.config()));

  for (DatabaseNo db : kAll) {
    const DatabaseBytes before = SampleDatabase(db);
    const DatabaseBytes after = GetDatabase(sc.files, db);
    ASSERT_EQ(after.index.size(), before.index.size());
    ASSERT_EQ(after.main.size(), before.main.size());
    const std::uint16_t areas[] = {100, 0, 19};
    const char* entry[] = {"12/25/93", "00/00/00", "11/13/92"};
    const char* available[] = {"02/01/94", "00/00/00", ""};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(MainAt(after, k).FloorArea, areas[k]);
      EXPECT_EQ(MainAt(after, k).EntryDate.Text(), entry[k]);
      EXPECT_EQ(MainAt(after, k).AvailableDate.Text(), available[k]);
      ExpectOnlyConvertedFieldsChanged(before, after, k);
    }
    if (db == DatabaseNo::Sales) {
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(IndexAt(after, k).PriceCode, IndexAt(before, k).PriceCode) << "sales keep their codes";
    } else {
      // Re-calls are recoded with the rent ceiling, as Rentals are.
      EXPECT_EQ(IndexAt(after, 0).PriceCode, 105);
      EXPECT_EQ(IndexAt(after, 1).PriceCode, 0);
      EXPECT_EQ(IndexAt(after, 2).PriceCode, 178);
    }
  }
  // The files keep the spelling the generator gave them; no temporary is left.
  EXPECT_EQ(sc.files.ActualName("RentIndx.dta"), "rentindx.dta");
  EXPECT_EQ(sc.files.ActualName("Salemain.dta"), "salemain.dta");
  EXPECT_EQ(sc.files.Names().size(), 10u);
  ExpectNoTemporaryFiles();
  // The last database's progress text, and its last record number.
  EXPECT_EQ(Row17(), test::Padded("  Converting Sales Files Record # 2", 80));
}

TEST_F(SaveStep, MetresBackToFeet) {
  ConfigRecord metric = StoredConfig();
  metric.MetricAreas = 'Y';
  sc.session.OldConfig = metric;
  sc.config() = metric;
  sc.config().MetricAreas = 'N';
  sc.Type("\rY");
  Save();
  const std::uint16_t feet[] = {11578, 54, 2152};  // 1076, 5 and 200 times 10.76
  for (DatabaseNo db : kAll)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(MainAt(GetDatabase(sc.files, db), k).FloorArea, feet[k]);
}

TEST_F(SaveStep, MissingDatabasesAreSkippedSilently) {
  for (const char* name : {"reclindx.dta", "reclmain.dta", "reclcomm.dta", "saleindx.dta", "salemain.dta", "salecomm.dta"})
    sc.files.Remove(name);
  sc.config().EuropeanDates = 'N';
  sc.Type("\ry");
  Save();
  EXPECT_EQ(MainAt(GetDatabase(sc.files, DatabaseNo::Rentals), 0).EntryDate.Text(), "12/25/93");
  EXPECT_EQ(Row17(), test::Padded(" Converting Rental Files Record # 2", 80));
  EXPECT_EQ(sc.files.Names().size(), 4u);  // QVCONFIG.DAT and Rentals; nothing created
}

TEST_F(SaveStep, ADatabaseWithOnlyAMainFileIsSkipped) {
  sc.files.Remove("saleindx.dta");
  sc.config().EuropeanDates = 'N';
  sc.Type("\ry");
  Save();
  EXPECT_EQ(GetDatabase(sc.files, DatabaseNo::Sales).main, SampleDatabase(DatabaseNo::Sales).main);
  EXPECT_EQ(Row17(), test::Padded("Converting Re-Call Files Record # 2", 80));
}

TEST_F(SaveStep, AnEmptyIndexShowsTheTextAndNoNumber) {
  KeepOnlyRentals();
  test::PutDatabase(sc.files, DatabaseNo::Rentals, {});
  sc.config().MaxRent = 1000;
  sc.Type("\ry");
  Save();
  EXPECT_EQ(Row17(), test::Padded(" Converting Rental Files Record #", 80));
  EXPECT_EQ(GetDatabase(sc.files, DatabaseNo::Rentals), DatabaseBytes{});
  ExpectNoTemporaryFiles();
}

TEST_F(SaveStep, RecordsBeyondTheIndexAndTrailingBytesAreCarriedOver) {
  // An index of 2 records with a part-record behind them; a main file of 3
  // records and a part-record.
  DatabaseBytes d = SampleDatabase(DatabaseNo::Rentals);
  d.index.resize(2 * IndexRecord::kSize);
  d.index.insert(d.index.end(), {1, 2, 3, 4, 5});
  for (int i = 0; i < 100; ++i) d.main.push_back(static_cast<std::uint8_t>(i * 7));
  test::PutDatabase(sc.files, DatabaseNo::Rentals, d);
  KeepOnlyRentals();
  sc.config().MetricAreas = 'Y';
  sc.Type("\ry");
  Save();
  const DatabaseBytes after = GetDatabase(sc.files, DatabaseNo::Rentals);
  ASSERT_EQ(after.index.size(), d.index.size());
  ASSERT_EQ(after.main.size(), d.main.size());
  EXPECT_EQ(MainAt(after, 0).FloorArea, 100);
  EXPECT_EQ(MainAt(after, 1).FloorArea, 0);
  // Record 2 has no index record: it is not converted, and stays byte for byte.
  EXPECT_TRUE(std::equal(after.main.begin() + 2 * MainRecord::kSize, after.main.end(),
                         d.main.begin() + 2 * MainRecord::kSize));
  EXPECT_TRUE(std::equal(after.index.begin() + 2 * IndexRecord::kSize, after.index.end(),
                         d.index.begin() + 2 * IndexRecord::kSize));
  EXPECT_EQ(Row17(), test::Padded(" Converting Rental Files Record # 1", 80));
}

TEST_F(SaveStep, MoreRecordsThanASixteenBitCounterHolds) {
  constexpr std::size_t kCount = 40000;
  std::vector<test::RecordPair> pairs;
  for (std::size_t k = 0; k < kCount; ++k)
    pairs.push_back(test::NoisyPair({450, 1076, "25/12/93", "00/00/00"}, static_cast<std::uint32_t>(k)));
  const DatabaseBytes before = test::Encode(pairs);
  test::PutDatabase(sc.files, DatabaseNo::Rentals, before);
  KeepOnlyRentals();
  sc.config().MetricAreas = 'Y';
  sc.Type("\ry");
  Save();
  const DatabaseBytes after = GetDatabase(sc.files, DatabaseNo::Rentals);
  for (std::size_t k : {std::size_t{0}, std::size_t{32767}, std::size_t{32768}, kCount - 1}) {
    EXPECT_EQ(MainAt(after, k).FloorArea, 100) << k;
    ExpectOnlyConvertedFieldsChanged(before, after, k);
  }
  EXPECT_EQ(Row17(), test::Padded(" Converting Rental Files Record # 39999", 80));
}

struct FailureCase {
  const char* what;
  std::function<void(MemoryFileSystem&)> damage;
  int code;
  const char* file;
  std::vector<DatabaseNo> converted;  // those finished before the failure
};

TEST_F(SaveStep, FailuresEndTheRunAndLeaveTheDatabaseAsItWas) {
  auto shorten = [](DatabaseNo db) {
    return [db](MemoryFileSystem& fs) {
      Bytes main = *fs.Get(GeneratorFileNames(db).main);
      main.resize(2 * MainRecord::kSize + 10);
      fs.Put(GeneratorFileNames(db).main, main);
    };
  };
  const FailureCase cases[] = {
      {"rentals main file missing", [](MemoryFileSystem& fs) { fs.Remove("rentmain.dta"); }, 2, "Rentmain.dta", {}},
      {"re-calls main file missing", [](MemoryFileSystem& fs) { fs.Remove("reclmain.dta"); }, 2, "Reclmain.dta",
       {DatabaseNo::Rentals}},
      {"rentals main shorter than its index", shorten(DatabaseNo::Rentals), 100, "Rentmain.dta", {}},
      {"sales main shorter than its index", shorten(DatabaseNo::Sales), 100, "Salemain.dta",
       {DatabaseNo::Rentals, DatabaseNo::Recalls}},
      {"sales main read-only", [](MemoryFileSystem& fs) { fs.SetReadOnly("salemain.dta"); }, 5, "Salemain.dta",
       {DatabaseNo::Rentals, DatabaseNo::Recalls}},
      {"disk full while writing", [](MemoryFileSystem& fs) {
         std::int64_t used = 0;
         for (const auto& n : fs.Names()) used += static_cast<std::int64_t>(fs.Get(n)->size());
         // Room for the configuration's temporary file and the new rentals
         // index, not for the new rentals main file.
         fs.SetCapacity(used + 600);
       }, 101, "Rentmain.dta", {}},
  };
  for (const auto& c : cases) {
    SaveWorld fresh;
    c.damage(fresh.sc.files);
    std::vector<DatabaseBytes> before;
    for (DatabaseNo db : kAll) before.push_back(GetDatabase(fresh.sc.files, db));
    fresh.sc.config().EuropeanDates = 'N';
    fresh.sc.config().MaxRent = 1000;
    fresh.sc.Type("\ry");
    try {
      fresh.Save();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.what;
      EXPECT_EQ(e.File(), c.file) << c.what;
    }
    EXPECT_EQ(fresh.ConfigFile(), Encoded(fresh.sc.config())) << c.what;
    for (std::size_t d = 0; d < 3; ++d) {
      const bool converted = std::count(c.converted.begin(), c.converted.end(), kAll[d]) > 0;
      const DatabaseBytes now = GetDatabase(fresh.sc.files, kAll[d]);
      if (converted) {
        EXPECT_NE(now, before[d]) << c.what << ", database " << d + 1;
        EXPECT_EQ(MainAt(now, 0).EntryDate.Text(), "12/25/93") << c.what << ", database " << d + 1;
      } else {
        EXPECT_EQ(now, before[d]) << c.what << ", database " << d + 1;
      }
    }
    for (const auto& name : fresh.sc.files.Names()) EXPECT_FALSE(IsTemporaryName(name)) << c.what << ": " << name;
    // A database that fails before its first record shows no record number
    // left from the database before it.
    if (!c.converted.empty()) {
      std::string row = fresh.sc.Row(17);
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_TRUE(row.ends_with("Record #")) << c.what << ": " << row;
    }
  }
}

// The same session over a file system that can fail any one operation.
struct FaultyRun {
  FaultyRun() : faulty(memory), session(console, faulty) {
    ConfigRecord stored = StoredConfig();
    const auto bytes = stored.Encode();
    memory.Put(kConfigFileName, Bytes(bytes.begin(), bytes.end()));
    for (DatabaseNo db : kAll) {
      DatabaseBytes d = SampleDatabase(db);
      d.index.push_back(0xEE);  // part-records behind, carried over as they are
      d.main.push_back(0xDD);
      test::PutDatabase(memory, db, d);
      original.push_back(d);
    }
    session.OldConfig = stored;
    session.Config = stored;
    // Every database has both files changed: the price codes (Sales through
    // their own ceiling) and the dates and areas.
    session.Config.MetricAreas = 'Y';
    session.Config.EuropeanDates = 'N';
    session.Config.MaxRent = 1000;
    session.Config.MaxSalePrice = 1000000;
    console.Type("\ry");
  }
  // Runs the save step; the DosError it ended with, if any.
  std::optional<DosError> Run() {
    try {
      SaveAndConvert(session);
    } catch (const DosError& e) {
      return e;
    }
    return std::nullopt;
  }
  FakeConsole console;
  MemoryFileSystem memory;
  FaultyFileSystem faulty;
  SetupSession session;
  std::vector<DatabaseBytes> original;
};

TEST(SaveStepFaults, OnlyTheSalesCeilingChangedRecodesSalesButRewritesAll) {
  FaultyRun run;
  run.session.Config = run.session.OldConfig;
  run.session.Config.MaxSalePrice = 1000000;  // SaleDivisor 3937
  ASSERT_FALSE(run.Run().has_value());
  for (std::size_t d = 0; d < 2; ++d) EXPECT_EQ(GetDatabase(run.memory, kAll[d]), run.original[d]);
  const DatabaseBytes sales = GetDatabase(run.memory, DatabaseNo::Sales);
  EXPECT_EQ(IndexAt(sales, 0).PriceCode, 192);  // 255 - 250450 div 3937
  EXPECT_EQ(IndexAt(sales, 1).PriceCode, 192);
  EXPECT_EQ(IndexAt(sales, 2).PriceCode, 192);
  EXPECT_EQ(MainAt(sales, 0).Encode(), MainAt(run.original[2], 0).Encode());
  // All three were read and written back; no comment file was opened.
  for (const char* target : {"RentIndx.dta", "Rentmain.dta", "ReclIndx.dta", "Reclmain.dta", "SaleIndx.dta",
                             "Salemain.dta"})
    EXPECT_NE(std::find_if(run.faulty.Log().begin(), run.faulty.Log().end(),
                           [&](const FileOperation& op) { return test::IsRenameOver(op, target); }),
              run.faulty.Log().end())
        << target;
  for (const FileOperation& op : run.faulty.Log()) EXPECT_EQ(op.file.find("comm"), std::string::npos) << op.Text();
}

TEST(SaveStepFaults, WhenTheMainFileCannotTakeItsPlaceTheOldIndexIsPutBack) {
  FaultyRun reference;
  ASSERT_FALSE(reference.Run().has_value());
  const auto& log = reference.faulty.Log();
  const auto at = std::find_if(log.begin(), log.end(),
                               [](const FileOperation& op) { return test::IsRenameOver(op, "Salemain.dta"); });
  ASSERT_NE(at, log.end());

  FaultyRun run;
  run.faulty.FailOperation(static_cast<long>(at - log.begin()) + 1, kAccessDenied);
  const auto error = run.Run();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Code(), kAccessDenied);
  EXPECT_EQ(error->File(), "Salemain.dta");
  EXPECT_EQ(GetDatabase(run.memory, DatabaseNo::Sales), run.original[2]);
  EXPECT_EQ(GetDatabase(run.memory, DatabaseNo::Rentals), GetDatabase(reference.memory, DatabaseNo::Rentals));
  for (const auto& name : run.memory.Names()) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

// The database a logged operation worked on, from its file name.
int DatabaseOf(const FileOperation& op) {
  std::string upper = op.file.substr(0, 4);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "RENT") return 1;
  if (upper == "RECL") return 2;
  if (upper == "SALE") return 3;
  return 0;  // QVCONFIG.DAT
}

TEST(SaveStepFaults, EveryOperationFailedInTurnLeavesEachDatabaseWholeOrUntouched) {
  FaultyRun reference;
  ASSERT_FALSE(reference.Run().has_value());
  const std::vector<FileOperation> log = reference.faulty.Log();
  std::vector<DatabaseBytes> converted;
  for (DatabaseNo db : kAll) converted.push_back(GetDatabase(reference.memory, db));
  const Bytes oldConfig = *FaultyRun().memory.Get(kConfigFileName);
  const Bytes newConfig = *reference.memory.Get(kConfigFileName);
  // Where in the reference run a file was replaced (counted from 1).
  const auto renamedAt = [&](const std::string& target) {
    for (std::size_t i = 0; i < log.size(); ++i)
      if (test::IsRenameOver(log[i], target)) return static_cast<long>(i + 1);
    return static_cast<long>(log.size() + 1);
  };

  for (std::size_t n = 1; n <= log.size(); ++n) {
    const FileOperation& failed = log[n - 1];
    const std::string op = failed.Text();
    const int code = failed.kind == FileOperation::Kind::Read    ? kDiskReadError
                     : failed.kind == FileOperation::Kind::Write ? kDiskWriteError
                                                                 : kAccessDenied;
    const int failedDb = DatabaseOf(failed);
    FaultyRun run;
    run.faulty.FailOperation(static_cast<long>(n), code);
    const auto error = run.Run();
    ASSERT_TRUE(run.faulty.Failed()) << op;
    // Only the first open of an index file is a test whose failure is an answer.
    const bool firstOpen = failed.kind == FileOperation::Kind::Open &&
                           std::find(log.begin(), log.end(), failed) == log.begin() + static_cast<long>(n - 1);
    const bool skipped = firstOpen && failed.file.ends_with("Indx.dta");
    const bool firstMainOpen = firstOpen && failed.file.ends_with("main.dta");
    if (skipped) {
      EXPECT_FALSE(error.has_value()) << op;
    } else {
      ASSERT_TRUE(error.has_value()) << op;
      EXPECT_EQ(error->Code(), code) << op;
      EXPECT_FALSE(IsTemporaryName(error->File())) << op << " reported as " << error->File();
    }
    // The configuration is saved before the conversion starts and its journal
    // is written; the databases are read for the journal before the save, and
    // a failure there is reported once the conversion is asked for.
    const bool afterSave = n > static_cast<std::size_t>(renamedAt(kConfigFileName)) || failedDb != 0;
    const Bytes config = *run.memory.Get(kConfigFileName);
    EXPECT_EQ(config, afterSave ? newConfig : oldConfig) << op;
    for (int d = 1; d <= 3; ++d) {
      const DatabaseBytes now = GetDatabase(run.memory, kAll[d - 1]);
      // Converted when its main file took its place before the failure, or,
      // when a database was skipped, wherever the run went on.
      // A main file that does not open when the databases are first looked
      // at ends the run in its turn, after those before it are converted.
      const bool shouldBeConverted = n > static_cast<std::size_t>(renamedAt(SetupFileNames(kAll[d - 1]).main)) ||
                                     (skipped && d != failedDb) || (firstMainOpen && d < failedDb);
      EXPECT_EQ(now, shouldBeConverted ? converted[d - 1] : run.original[d - 1]) << op << ", database " << d;
    }
    // A failure that was reported leaves no journal and no temporary file,
    for (const auto& name : run.memory.Names()) {
      EXPECT_FALSE(IsTemporaryName(name)) << op << ": " << name;
      // unless the journal itself could not be removed: the next start removes it.
      if (op != std::string("remove ") + kJournalFileName) {
        EXPECT_NE(name, kJournalFileName) << op;
      }
    }
  }
}

}  // namespace
}  // namespace qv
