// Journal: the record of work that spans several files, kept in QVJOURNL.DAT
// beside them and made durable before the first of those files is replaced.
// Once the user asked for the conversion of the stored records, the three
// databases are one piece of work: the journal holds the four settings
// converted from and to, and the databases still to do with the sizes and
// checksums of their index and main files; while one of them is being put in
// place, also the names, sizes and checksums of its converted files. It is
// updated as each database is done and removed after the last one. An import
// is one such piece of work too: one database, its three files as they stood
// (or that they were not there) and its three new files.
//
// Every program that writes databases looks for it at start
// (FinishInterruptedWork). When the files are exactly as the interrupted run
// left them, the work is finished from the journal and said so on standard
// error; when any of them changed since (the main program may have used them
// in between), nothing is changed and the run ends with one line naming the
// files and what to do. A failure that was reported ends the work with the
// journal removed: the databases done before it stay converted, the one that
// failed and those after it stay as they were; only a database the failure
// left between its two renames (PartlyReplaced) keeps the journal, cut down to
// that database, for the next start to finish it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/ConvertDatabaseFiles.h"
#include "common/Database.h"
#include "common/DatabaseReplacement.h"
#include "platform/FileSystem.h"

namespace qv {

inline constexpr const char* kJournalFileName = "QVJOURNL.DAT";

// The four fields of the configuration the conversion depends on.
struct ConversionSettings {
  char MetricAreas = 'N';
  std::int32_t MaxRent = 0;
  std::int32_t MaxSalePrice = 0;
  char EuropeanDates = 'N';
  static ConversionSettings Of(const ConfigRecord& config);
  // A configuration that holds these settings (the rest as a new record has it).
  ConfigRecord Config() const;
  bool operator==(const ConversionSettings&) const = default;
};

struct JournalEntry {
  DatabaseNo db = DatabaseNo::Rentals;
  std::string index, main;  // the names as the work uses them
  // As they stood before the work; nothing for a file that was not there.
  std::optional<FileDigest> oldIndex, oldMain;
  // While the new files are put in place: their temporary names and digests.
  bool replacing = false;
  std::string newIndexName, newMainName;
  FileDigest newIndex, newMain;
  // The comment file, for work that replaces it too (an import, always
  // replacing); an empty name otherwise.
  std::string comment;
  std::optional<FileDigest> oldComment;
  std::string newCommentName;
  FileDigest newComment;
  bool operator==(const JournalEntry&) const = default;
};

enum class JournalWork { kConversion, kImport };

struct Journal {
  ConversionSettings from, to;  // the same for an import, which converts nothing
  std::vector<JournalEntry> pending;  // in the order of DatabaseNo
  JournalWork work = JournalWork::kConversion;
  bool operator==(const Journal&) const = default;

  std::string Encode() const;
  // nullopt for text that is not a journal of this form.
  static std::optional<Journal> Decode(std::string_view text);
};

// Writes the journal as the whole new content of QVJOURNL.DAT, durable.
void WriteJournal(FileSystem& fs, const Journal& journal);
// The journal left in the directory; nullopt when there is none. A file that
// cannot be read as one is reported (error 5) rather than ignored.
std::optional<Journal> ReadJournal(FileSystem& fs);
void RemoveJournal(FileSystem& fs);

// The conversion of the three databases from `from` to `to` as one journalled
// piece of work, each database by ConvertDatabaseFiles with the progress that
// `progressFor` gives it. Databases whose index does not open are skipped.
void ConvertJournalled(FileSystem& fs, const ConfigRecord& from, const ConfigRecord& to,
                       const std::function<DatabaseFiles(DatabaseNo)>& namesOf,
                       const std::function<ConversionProgress(DatabaseNo)>& progressFor);

// The replacement of the files of `names` by the new files `fresh` (written,
// flushed and closed beside them; all three given) as one journalled piece of
// work, as an import replaces a database: before the first file moves, the
// journal records the files as they stand and the new ones, and a copy is kept
// of each original that a later failure would have to put back. A reported
// failure puts them back and leaves no journal. The new files are this
// function's from the call on: they take their places, or they are removed,
// except after a failure that could not be undone, when they stay with the
// journal for the next start to finish the work. `config` is the configuration
// the files were made for.
void ReplaceDatabaseJournalled(FileSystem& fs, const ConfigRecord& config, DatabaseNo db, const DatabaseFiles& names,
                               const NewDatabaseFiles& fresh);

// Looks for a journal at start and finishes its work, telling `tell` one line
// for what was done; a DosError (5) naming the files when any changed since.
void FinishInterruptedWork(FileSystem& fs, const std::function<void(const std::string&)>& tell);

}  // namespace qv
