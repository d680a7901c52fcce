// The three property databases and their files. Both programs handle them in
// the order of DatabaseNo. The generator spells the names in lower case and the
// setup program in mixed case; names match without regard to case, so every
// spelling names the same file.
#pragma once

#include <memory>
#include <string>

#include "platform/FileSystem.h"

namespace qv {

enum class DatabaseNo : int { Rentals = 1, Recalls = 2, Sales = 3 };

struct DatabaseFiles {
  std::string main;
  std::string index;
  std::string comment;
};

// "rentmain.dta", "rentindx.dta", "rentcomm.dta" and so on.
DatabaseFiles GeneratorFileNames(DatabaseNo db);
// "Rentmain.dta", "RentIndx.dta" (the comment file is never opened there).
DatabaseFiles SetupFileNames(DatabaseNo db);

// Creates (or truncates) the database's three files; each failure is a
// DosError. All three are checked replaceable first (a read-only file, or a
// directory in the place of one, is refused before any is touched). They are
// made main, index, comment, except that an existing index is emptied first,
// so that at no moment does an old index name records of an emptied main file.
struct OpenDatabase {
  std::unique_ptr<RecordFile> main;
  std::unique_ptr<RecordFile> index;
  std::unique_ptr<RecordFile> comment;
};
OpenDatabase CreateDatabase(FileSystem& fs, const DatabaseFiles& names);

// Whether the main file opens as an existing file for reading and writing; a
// file that exists but cannot be opened for writing fails like a missing one.
bool MainFileExists(FileSystem& fs, const DatabaseFiles& names);

}  // namespace qv
