// Journal: the record of work that spans several files, kept in QVJOURNL.DAT
// beside them and made durable before the first of those files is replaced.
// Once the user asked for the conversion of the stored records, the three
// databases are one piece of work: the journal holds the four settings
// converted from and to, and the databases still to do with the sizes and
// checksums of their index and main files; while one of them is being put in
// place, also the names, sizes and checksums of its converted files. When the
// configuration that asks for the conversion is saved with it (qvsetup --set
// and --apply), the new QVCONFIG.DAT is written beside the old one and named
// in the journal as the work's first step, so that the configuration and the
// conversion are one piece of work. It is updated as each database is done
// and removed after the last one. An import is one such piece of work too: one
// database, its three files as they stood (or that they were not there) and
// its three new files; so is the replacement of District.DTA and DISTHELP.DTA,
// which go together.
//
// Every program that writes databases looks for it at start
// (FinishInterruptedWork). When the files are exactly as the interrupted run
// left them, the work is finished from the journal and said so on standard
// error; the finishing start records its own steps in the journal as the
// first run does, so that a kill at any point of it is finished by the next
// start. When any of them changed since (the main program may have used them
// in between), nothing is changed and the run ends with one line naming the
// files and what to do. A file rewritten in place from its new copy (one that
// other hard links share) is named in the journal while it is rewritten, and
// the rewrite is made again from that copy. What the work may leave behind (a
// new file not used, the second link RenameBoth keeps to an old index) is
// named in the journal or derived from a name in it, and removed when the
// work is done.
//
// A failure that was reported ends the work of the first run with the journal
// removed: the databases done before it stay converted, the one that failed
// and those after it stay as they were; only a database the failure left
// between its two renames (PartlyReplaced), or whole files left partly put in
// place, keep the journal, cut down to that step, for the next start to finish
// it. A failure of the finishing start keeps the journal, true to the files,
// for the start after it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// A whole file the work replaces before its databases: the new configuration
// of a conversion, or one of the two district files.
struct JournalFile {
  std::string name;
  std::optional<FileDigest> old;  // nothing for a file that was not there
  std::string newName;            // the new file beside it
  FileDigest fresh;
  bool operator==(const JournalFile&) const = default;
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

enum class JournalWork { kConversion, kImport, kDistricts };

struct Journal {
  ConversionSettings from, to;  // the same for an import, which converts nothing
  std::vector<JournalEntry> pending;  // in the order of DatabaseNo
  JournalWork work = JournalWork::kConversion;
  std::vector<JournalFile> files;  // put in place first, in this order
  // The file being rewritten in place from its new file; empty when none is.
  std::string rewriting;
  bool operator==(const Journal&) const = default;

  std::string Encode() const;
  // nullopt for text that is not a journal of this form.
  static std::optional<Journal> Decode(std::string_view text);
};

// Makes `journal` the journal in force, durable: appended as the next state
// of QVJOURNL.DAT, or, where there is none (or one of another form, or one
// grown long), as the whole new content of the file.
void WriteJournal(FileSystem& fs, const Journal& journal);
// The journal left in the directory; nullopt when there is none. A file that
// cannot be read as one is reported (error 5) rather than ignored.
std::optional<Journal> ReadJournal(FileSystem& fs);
void RemoveJournal(FileSystem& fs);

// The conversion of the three databases from `from` to `to`, made ready: the
// databases that are there with the digests of their files, read before the
// user is asked (a failure to read them is kept and reported when the work
// starts), so that once the conversion is confirmed the journal is written at
// once.
struct ConversionPlan {
  ConfigRecord from, to;
  std::function<DatabaseFiles(DatabaseNo)> namesOf;
  Journal journal;
  bool journalled = false;  // false where the directory cannot take a new file
  std::optional<DosError> readFailure;
  std::optional<DosError> mainFailure;  // the open of the first main file that failed
  DatabaseNo failedDb = DatabaseNo::Rentals;
};
ConversionPlan PlanConversion(FileSystem& fs, const ConfigRecord& from, const ConfigRecord& to,
                              const std::function<DatabaseFiles(DatabaseNo)>& namesOf);

// Carries out the plan as one journalled piece of work, each database by
// ConvertDatabaseFiles with the progress that `progressFor` gives it.
// Databases whose index does not open are skipped. With `saveTo` the plan's
// `to` becomes QVCONFIG.DAT as the work's first step, written beside the old
// one before the journal and put in place once the journal is durable.
void CarryOutConversion(FileSystem& fs, ConversionPlan& plan,
                        const std::function<ConversionProgress(DatabaseNo)>& progressFor, bool saveTo = false);

// PlanConversion and CarryOutConversion in one.
void ConvertJournalled(FileSystem& fs, const ConfigRecord& from, const ConfigRecord& to,
                       const std::function<DatabaseFiles(DatabaseNo)>& namesOf,
                       const std::function<ConversionProgress(DatabaseNo)>& progressFor, bool saveTo = false);

// Replaces `files` together as one journalled piece of work of the kind
// `work`: every one checked replaceable and written and flushed beside the
// old one, then the journal, then each put in place. A failure before the
// first is in place changes nothing; one after it keeps the journal and the
// new files still to put in place for the next start. Where a directory
// cannot take a new file they are replaced as ReplaceWholeFiles does.
void ReplaceFilesJournalled(FileSystem& fs, std::span<const WholeFile> files, JournalWork work);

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
