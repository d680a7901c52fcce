// GeneratorRun: the qvtest run, from QVCONFIG.DAT and the free space to the three databases written.
#include "testdata/GeneratorRun.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/ConfigRecord.h"
#include "common/Journal.h"
#include "common/PropertyRecords.h"
#include "common/Real6.h"
#include "platform/DosError.h"
#include "platform/Notices.h"
#include "platform/SignalDeferral.h"
#include "testdata/ChunkComposer.h"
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

// Asks whether an existing database may be overwritten; one key, not echoed,
// unless the answer was given on the command line.
bool OverwriteConfirmed(Console& console, const std::optional<bool>& answer) {
  TextScreen& screen = console.Screen();
  screen.WriteLn("File already exists do you want to overwrite it? Y/N  ");
  if (answer) return *answer;
  const std::uint8_t key = console.ReadKey();
  // A key without a character code comes in two parts; its scan code is taken
  // here too, so that it cannot stand as the answer to the next question
  // (Shift+F6 sends the code of 'Y').
  if (key == 0) console.ReadKey();
  return key == 'Y' || key == 'y';
}

// Cuts the three files of a database back to the properties stored whole in
// all three (a write that failed may have stored part of its chunk, or part
// of a record) and shows the last of them on the counter, the bare
// "Record # " when there is none.
void KeepWholeProperties(TextScreen& screen, OpenDatabase& files, std::size_t shownLength) {
  std::uint64_t whole = UINT64_MAX;
  for (RecordFile* f : {files.comment.get(), files.main.get(), files.index.get()}) {
    try {
      whole = std::min(whole, f->RecordCount());
    } catch (const DosError&) {
      whole = 0;
    }
  }
  for (RecordFile* f : {files.comment.get(), files.main.get(), files.index.get()}) {
    try {
      f->Truncate(whole);
    } catch (const DosError&) {
      // The failure reported is the one that stopped the run; the index still
      // names no property beyond the others, as it is written last.
    }
  }
  screen.GotoXY(kCounterColumn, kCounterRow);
  screen.Write(std::string(shownLength, ' '));
  screen.GotoXY(kCounterColumn, kCounterRow);
  if (whole > 0) screen.Write(std::to_string(whole - 1) + "   ");
}

// The counter behind "Record # ": the property's number and three blanks,
// then a line end. Nothing else writes to the screen while a database is
// filled, so a number as long as the one before, in the same attribute, is
// shown by writing only the digits that differ (most often the last one): the
// screen then holds what writing the whole text would leave.
class RecordCounter {
 public:
  explicit RecordCounter(TextScreen& screen) : screen_(screen) {}
  void Show(int k) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text - 3, k).ptr;
    const auto length = static_cast<std::size_t>(end - text) + 3;
    std::memset(end, ' ', 3);
    if (length == shownLength_ && screen_.TextAttr() == attr_) {
      for (std::size_t i = 0; i + 3 < length; ++i)
        if (text[i] != shown_[i])
          screen_.SetCell(kCounterColumn + static_cast<int>(i), kCounterRow, static_cast<std::uint8_t>(text[i]), attr_);
      screen_.GotoXY(1, kCounterRow + 1);
    } else {
      screen_.GotoXY(kCounterColumn, kCounterRow);
      screen_.Write(std::string_view(text, length));
      screen_.WriteLn();
      attr_ = screen_.TextAttr();
    }
    std::memcpy(shown_, text, length);
    shownLength_ = length;
    longest_ = std::max(longest_, length);
  }
  // The widest text shown so far, to be cleared.
  std::size_t Longest() const { return longest_; }

 private:
  TextScreen& screen_;
  char shown_[16] = {};
  std::size_t shownLength_ = 0;
  std::size_t longest_ = 0;
  std::uint8_t attr_ = 0;
};

// How a database reaches the disk: its three files are created (an old index
// emptied first, so that it never outlives the main file it counts), then the
// properties are composed chunk by chunk ahead of the writes (ChunkComposer),
// and every kPropertiesPerChunk properties, and once more for the rest, the
// chunk goes out as one write to the comment file, then one to the main file,
// then one to the index file, each file in ascending record order and each
// write checked before the next. So a run of 500 properties makes 9 writes
// instead of 1,500, a finished database is wholly on disk before the next one
// is announced, and the index, which is what counts the properties, never
// names one whose other records are not stored: a run cut short by a kill
// leaves every file holding whole chunks from record 0 on and the index no
// further than the others. The counter shows each property of a chunk, with
// the chunks before it on disk, before the chunk is written. A failed write
// cuts the three back to the properties stored whole in all of them before
// the error is reported. Each chunk's writes are one file step: a signal
// waits until the chunk is on disk.
void FillDatabase(Console& console, FileSystem& fs, RandomSource& random, const ConfigRecord& config,
                  const PriceScales& scales, DatabaseNo db, int count) {
  TextScreen& screen = console.Screen();
  // The steps below are many and short: their signal handling is set up once.
  const FileStepSeries series;
  OpenDatabase files = [&] {
    const FileStep step;
    return CreateDatabase(fs, GeneratorFileNames(db));
  }();
  ChunkComposer composer(random, config, scales, db, count, kPropertiesPerChunk, ChunkComposer::ThreadsFor(count));
  RecordCounter counter(screen);
  std::uint64_t written = 0;
  for (int c = 0; c < composer.Chunks(); ++c) {
    const ChunkComposer::Chunk& chunk = composer.Take(c);
    for (int k = chunk.first; k < chunk.first + chunk.count; ++k) {
      // Written over the start of the question when there was one; the rest
      // of the question stays visible behind the number.
      counter.Show(k);
      console.Progress();
    }
    {
      const FileStep step;
      try {
        files.comment->WriteRecords(written, chunk.comment);
        files.main->WriteRecords(written, chunk.main);
        files.index->WriteRecords(written, chunk.index);
      } catch (const DosError&) {
        KeepWholeProperties(screen, files, counter.Longest());
        throw;
      }
    }
    written += static_cast<std::uint64_t>(chunk.count);
    composer.GiveBack(c);
  }
  const FileStep step;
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

void RunGenerator(Console& console, FileSystem& fs, const GeneratorOptions& options) {
  // The directory is the run's alone until it ends.
  fs.LockForRun();
  // A conversion a crash interrupted is finished before anything else.
  FinishInterruptedWork(fs, [](const std::string& line) { Notice(line); });
  TextScreen& screen = console.Screen();
  screen.SetTextAttr(kBrightWhite);
  screen.ClrScr();

  RandomSource random;
  if (options.seed) {
    random.SetState(*options.seed);
  } else {
    random.Seed(console.Time());
  }

  screen.WriteLn("CREATING DATA FILES TO TEST QUORVEL ...  PLEASE WAIT .. ");
  console.Progress();

  // Measured once, before any database file is created or overwritten; a
  // budget given on the command line takes its place.
  int budget = 0;
  if (options.properties) {
    budget = *options.properties;
  } else {
    std::int64_t freeBytes = 0;
    try {
      freeBytes = fs.FreeSpace();
    } catch (const DosError&) {
      freeBytes = 0;  // a failed query counts as no free space: the databases are made empty
    }
    budget = RecordBudget(freeBytes);
  }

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
    if (MainFileExists(fs, GeneratorFileNames(db)) && !OverwriteConfirmed(console, options.overwrite)) continue;

    FillDatabase(console, fs, random, config, scales, db, PropertyCount(db, budget));
  }

  screen.WriteLn();
  screen.WriteLn("FILES CREATED, TYPE QVSETUP TO CONFIGURE QUORVEL OR QV TO RUN IT");
}

}  // namespace qv
