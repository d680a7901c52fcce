/*
 * Runs the database conversion of a setup session and shows its progress on the text screen.
 * CarryOutConversion works on the files and calls back with each database it starts and with
 * record numbers; the callbacks here turn that into a caption on row 17 with the running number
 * behind it. A DosError first has a stale number wiped from the row and then goes on to the
 * caller.
 */
#include "setup/ConvertDatabases.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Real6.h"
#include "common/RecordCodec.h"
#include "common/Tables.h"
#include "common/Journal.h"
#include "platform/DosError.h"
#include "setup/SetupSession.h"

namespace qv {

namespace {

constexpr int kProgressRow = 17;
constexpr int kRecordNumberColumn = 35;

// The progress display: the database's text on row 17, then the number of
// the record in hand behind it.
void ShowProgressText(SetupSession& s, DatabaseNo db) {
  TextScreen& screen = s.console.Screen();
  screen.GotoXY(1, kProgressRow);
  screen.Write(ConversionProgressText(db));
  s.console.Progress();
}

void ShowRecordNumber(SetupSession& s, std::uint64_t i) {
  char text[32];
  // The largest 64-bit number has 20 digits, so with the five blanks the text takes at most 25 of
  // the 32 bytes. The blanks wipe digits left by a longer number: 7 written over 1200 shows as 7.
  auto end = std::to_chars(text, text + 20, i).ptr;
  end = std::copy_n("     ", 5, end);
  TextScreen& screen = s.console.Screen();
  screen.GotoXY(kRecordNumberColumn, kProgressRow);
  screen.Write(std::string_view(text, static_cast<std::size_t>(end - text)));
  s.console.Progress();
}

}  // namespace

std::string_view ConversionProgressText(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return " Converting Rental Files Record #";
    case DatabaseNo::Recalls: return "Converting Re-Call Files Record #";
    case DatabaseNo::Sales: break;
  }
  return "  Converting Sales Files Record #";
}

void ConvertDatabases(SetupSession& s, ConversionPlan& plan) {
  // How far the record number on row 17 reaches, so that a database that
  // fails before its first record shows none left from the one before.
  std::size_t shownLength = 0;
  bool shownHere = false;
  const auto progressFor = [&](DatabaseNo db) {
    return ConversionProgress{[&s, &shownHere, db] {
                                shownHere = false;
                                ShowProgressText(s, db);
                              },
                              [&s, &shownHere, &shownLength](std::uint64_t record) {
                                shownHere = true;
                                shownLength = std::max(shownLength, std::to_string(record).size() + 5);
                                ShowRecordNumber(s, record);
                              },
                              {}, {}};
  };
  try {
    CarryOutConversion(s.files, plan, progressFor);
  } catch (const DosError&) {
    // Only a number left by an earlier database is wiped; one shown by the failing database stays.
    // After record 1200 the length is 9, four digits and five blanks.
    if (!shownHere && shownLength > 0) {
      TextScreen& screen = s.console.Screen();
      screen.GotoXY(kRecordNumberColumn, kProgressRow);
      screen.Write(std::string(shownLength, ' '));
    }
    throw;
  }
}

void ConvertDatabases(SetupSession& s) {
  ConversionPlan plan = PlanConversion(s.files, s.OldConfig, s.Config, SetupFileNames);
  ConvertDatabases(s, plan);
}

}  // namespace qv
