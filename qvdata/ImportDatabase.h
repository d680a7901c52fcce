// ImportDatabase: the three files of an imported database, written beside the
// originals as new temporary files while the rows are read (created with the
// first property, so that an input refused before one was accepted leaves
// not even a temporary file behind), and put in their
// places as every database is replaced (common/Journal.h,
// ReplaceDatabaseJournalled), only when every row was accepted. Until then
// the database is untouched; abandoning (any refusal, a failure, a signal)
// removes the temporary files and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "platform/FileSystem.h"

namespace qv {

// The properties the files of one database hold (the largest record count of
// its three files; 0 when they do not exist).
std::uint64_t StoredProperties(FileSystem& fs, const DatabaseFiles& names);

class ImportedDatabase {
 public:
  // Fails (5) at once when a file of the database could not be replaced.
  ImportedDatabase(FileSystem& fs, const ConfigRecord& config, DatabaseNo db, DatabaseFiles names);
  ~ImportedDatabase();  // abandons what was not committed
  ImportedDatabase(const ImportedDatabase&) = delete;
  ImportedDatabase& operator=(const ImportedDatabase&) = delete;

  // Appends property k (k = the number added before), its three records.
  void Add(const IndexRecord& index, const MainRecord& main, const CommentRecord& comment);
  std::uint64_t Count() const { return count_; }
  // Writes what is buffered, flushes the three files and puts them in place.
  void Commit();

 private:
  void CreateFiles();
  void WriteBuffered();
  void Abandon() noexcept;
  // The report names the file the user knows, not its temporary twin.
  [[noreturn]] void Rethrow(const class DosError& e) const;

  FileSystem& fs_;
  const ConfigRecord& config_;
  DatabaseNo db_;
  DatabaseFiles names_, temporary_;
  std::unique_ptr<RecordFile> index_, main_, comment_;
  std::vector<std::uint8_t> indexBuffer_, mainBuffer_, commentBuffer_;
  std::uint64_t count_ = 0, written_ = 0;
  bool handedOver_ = false;  // the temporary files are the replacement's
};

}  // namespace qv
