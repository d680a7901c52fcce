// ImportDatabase: the three files of an imported database, written beside the
// originals under their temporary names while the rows are read, and put in
// place as a conversion puts a database in place, only when every row was
// accepted. Until then the database is untouched; abandoning (any refusal, a
// failure) removes the temporary files and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "platform/FileSystem.h"

namespace qv {

// The properties the files of one database hold (the largest record count of
// its three files; 0 when they do not exist).
std::uint64_t StoredProperties(FileSystem& fs, const DatabaseFiles& names);

// Replaces the database's three files by the three temporary files, all
// checked before the first rename. This is the one place an import replaces
// a database.
void ReplaceDatabaseFiles(FileSystem& fs, const DatabaseFiles& names, const DatabaseFiles& temporary);

class ImportedDatabase {
 public:
  ImportedDatabase(FileSystem& fs, DatabaseFiles names);
  ~ImportedDatabase();  // abandons what was not committed
  ImportedDatabase(const ImportedDatabase&) = delete;
  ImportedDatabase& operator=(const ImportedDatabase&) = delete;

  // Appends property k (k = the number added before), its three records.
  void Add(const IndexRecord& index, const MainRecord& main, const CommentRecord& comment);
  std::uint64_t Count() const { return count_; }
  // Writes what is buffered, flushes the three files and puts them in place.
  void Commit();

 private:
  void WriteBuffered();
  void Abandon() noexcept;
  // The report names the file the user knows, not its temporary twin.
  [[noreturn]] void Rethrow(const class DosError& e) const;

  FileSystem& fs_;
  DatabaseFiles names_, temporary_;
  std::unique_ptr<RecordFile> index_, main_, comment_;
  std::vector<std::uint8_t> indexBuffer_, mainBuffer_, commentBuffer_;
  std::uint64_t count_ = 0, written_ = 0;
  bool committed_ = false;
};

}  // namespace qv
