// ConvertDatabases: the second half of the save step. When the date order, the
// unit of area or a price ceiling changed and the user asked for it, every
// index and main record of Rentals, Re-calls and Sales is brought into line
// with the new configuration: the price code is recomputed, the two dates swap
// day and month, the floor area changes unit. Every other byte of both records
// stays exactly as it was read.
//
// Each database is converted as a whole or not at all by ConvertDatabaseFiles
// (common/ConvertDatabaseFiles.h); once the user asked for the conversion the
// three are one piece of work, journalled (common/Journal.h) so that a start
// after a crash finishes it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "common/ConvertDatabaseFiles.h"
#include "common/ConvertRules.h"
#include "common/Database.h"
#include "common/Journal.h"
#include "platform/FileSystem.h"

namespace qv {

struct SetupSession;

// The progress text of a database on row 17, each 33 characters long.
std::string_view ConversionProgressText(DatabaseNo db);

// Converts the three databases of `plan` (made by PlanConversion from
// OldConfig to Config under their setup names before the configuration was
// saved) in the order of DatabaseNo. A database whose index file does not open
// is skipped silently; an index whose main file does not open, or a main file
// with fewer records than its index, ends the run with a DosError, as does
// every other failing file operation, after the database's originals were
// left untouched.
void ConvertDatabases(SetupSession& s, ConversionPlan& plan);
// The same with the plan made now.
void ConvertDatabases(SetupSession& s);

}  // namespace qv
