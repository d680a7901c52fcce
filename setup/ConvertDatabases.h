// ConvertDatabases: the second half of the save step. When the date order, the
// unit of area or a price ceiling changed and the user asked for it, every
// index and main record of Rentals, Re-calls and Sales is brought into line
// with the new configuration: the price code is recomputed, the two dates swap
// day and month, the floor area changes unit. Every other byte of both records
// stays exactly as it was read.
//
// A database is converted as a whole or not at all: its converted index and
// main files are written beside the originals under temporary names, flushed,
// and renamed over them back to back. A failure leaves the originals as they
// were, removes the temporary files and is reported with the original's name.
// Only a crash between the two renames can still leave a converted index
// beside an unconverted main file; nothing stands between them, and a second
// rename that fails puts the old index back.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "common/ConvertRules.h"
#include "common/Database.h"
#include "platform/FileSystem.h"

namespace qv {

struct SetupSession;

// What the conversion of one database tells as it goes: `started` once its
// index is open, before anything else is read; `record` before each record
// pair, numbered from 0. Either may be left empty.
struct ConversionProgress {
  std::function<void()> started;
  std::function<void(std::uint64_t record)> record;
};

// The file step of the conversion: converts the index and main file named in
// `files` by `conversion`, and replaces both as described above. False, with
// nothing touched and nothing told, when the index does not open (a database
// that was never created); a DosError, naming the original file, for every
// other failure, the main file shorter than its index included.
bool ConvertDatabaseFiles(FileSystem& fs, const DatabaseFiles& files,
                          const RecordConversion& conversion, const ConversionProgress& progress);

// The progress text of a database on row 17, each 33 characters long.
std::string_view ConversionProgressText(DatabaseNo db);

// Converts the three databases in the order of DatabaseNo under their setup
// names. A database whose index file does not open is skipped silently; an
// index whose main file does not open, or a main file with fewer records than
// its index, ends the run with a DosError, as does every other failing file
// operation, after the database's originals were left untouched.
void ConvertDatabases(SetupSession& s, const ChangeFlags& flags);

// The same conversion of the three databases of `fs` to `config`, with the
// progress of each database from `progress` (none when it is empty): the
// save step shows it on the screen, a scripted apply on standard error.
void ConvertAllDatabases(FileSystem& fs, const ConfigRecord& config, const ChangeFlags& flags,
                         const std::function<ConversionProgress(DatabaseNo)>& progress);

}  // namespace qv
