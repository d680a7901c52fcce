#include "testdata/GeneratorRun.h"

#include <string>

#include "common/ConfigRecord.h"
#include "common/PropertyRecords.h"
#include "common/Real6.h"
#include "platform/DosError.h"
#include "testdata/PropertySynthesis.h"
#include "testdata/RandomSource.h"

namespace qv {

namespace {

constexpr std::uint8_t kBrightWhite = 15;
constexpr int kCounterColumn = 10;  // just behind "Record # "
constexpr int kCounterRow = 3;

// Each exactly 22 characters, so the three announcements line up.
const char* DatabaseText(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return " for Rentals Database ";
    case DatabaseNo::Recalls: return " for Re-Calls Database";
    case DatabaseNo::Sales: break;
  }
  return " for Sales Database   ";
}

// Asks whether an existing database may be overwritten; one key, not echoed.
bool OverwriteConfirmed(Console& console) {
  TextScreen& screen = console.Screen();
  screen.WriteLn("File already exists do you want to overwrite it? Y/N  ");
  const std::uint8_t key = console.ReadKey();
  // A key without a character code comes in two parts; its scan code is taken
  // here too, so that it cannot stand as the answer to the next question
  // (Shift+F6 sends the code of 'Y').
  if (key == 0) console.ReadKey();
  return key == 'Y' || key == 'y';
}

void FillDatabase(Console& console, FileSystem& fs, RandomSource& random, const ConfigRecord& config,
                  const PriceScales& scales, DatabaseNo db, int count) {
  TextScreen& screen = console.Screen();
  OpenDatabase files = CreateDatabase(fs, GeneratorFileNames(db));
  for (int k = 0; k < count; ++k) {
    const ComposedProperty p = ComposeProperty(random, config, scales, k, db);
    const auto at = static_cast<std::uint64_t>(k);
    files.index->Write(at, p.index.Encode());
    files.main->Write(at, p.main.Encode());
    files.comment->Write(at, p.comment.Encode());
    // Written over the start of the question when there was one; the rest of
    // the question stays visible behind the number.
    screen.GotoXY(kCounterColumn, kCounterRow);
    screen.Write(std::to_string(k) + "   ");
    screen.WriteLn();
    console.Progress();
  }
  files.main->Close();
  files.index->Close();
  files.comment->Close();
}

}  // namespace

int RecordBudget(std::int64_t freeBytes) {
  if (freeBytes <= 0) return 0;
  const std::int64_t quotient = freeBytes / 550;
  return quotient > 500 ? 500 : static_cast<int>(quotient);
}

int PropertyCount(DatabaseNo db, int budget) {
  return db == DatabaseNo::Recalls ? budget / 5 : (2 * budget) / 5;
}

std::int32_t PriceScale(std::int32_t ceiling) {
  return static_cast<std::int32_t>(RoundHalfAway(static_cast<double>(ceiling) / 254.0));
}

void RunGenerator(Console& console, FileSystem& fs) {
  TextScreen& screen = console.Screen();
  screen.SetTextAttr(kBrightWhite);
  screen.ClrScr();

  RandomSource random;
  random.Seed(console.Time());

  screen.WriteLn("CREATING DATA FILES TO TEST QUORVEL ...  PLEASE WAIT .. ");
  console.Progress();

  // Measured once, before any database file is created or overwritten.
  std::int64_t freeBytes = 0;
  try {
    freeBytes = fs.FreeSpace();
  } catch (const DosError&) {
    freeBytes = 0;  // a failed query counts as no free space: the databases are made empty
  }
  const int budget = RecordBudget(freeBytes);

  ConfigRecord config;
  LoadConfig(fs, config);

  PriceScales scales;
  scales.RentScale = PriceScale(config.MaxRent);
  scales.SaleScale = PriceScale(config.MaxSalePrice);

  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    screen.ClrScr();
    screen.GotoXY(1, 2);
    screen.Write("Creating file no " + std::to_string(static_cast<int>(db)));
    screen.WriteLn(DatabaseText(db));
    screen.Write("Record # ");

    // Only the main file is tested: a missing (or unwritable) one means the
    // database is made anew without asking; its create then reports the trouble.
    if (MainFileExists(fs, GeneratorFileNames(db)) && !OverwriteConfirmed(console)) continue;

    FillDatabase(console, fs, random, config, scales, db, PropertyCount(db, budget));
  }

  screen.WriteLn();
  screen.WriteLn("FILES CREATED, TYPE QVSETUP TO CONFIGURE QUORVEL OR QV TO RUN IT");
}

}  // namespace qv
