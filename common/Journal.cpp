// Journal: QVJOURNL.DAT, the durable record of work that spans several files, and the finishing of that work.
#include "common/Journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <span>
#include <sstream>

#include "common/ConvertRules.h"
#include "platform/DosError.h"
#include "platform/SignalDeferral.h"

namespace qv {

namespace {

constexpr std::string_view kHeader = "QUORVEL JOURNAL 1";

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> v;
  for (std::size_t at = 0;;) {
    const auto tab = line.find('\t', at);
    v.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return v;
    at = tab + 1;
  }
}

template <class T>
bool Number(std::string_view text, T& out, int base = 10) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

std::string Hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::string Digest(const FileDigest& d) { return std::to_string(d.size) + "\t" + Hex(d.hash); }

// A file that was not there is written "-" for both.
std::string Digest(const std::optional<FileDigest>& d) { return d ? Digest(*d) : "-\t-"; }

bool Digest(std::string_view size, std::string_view hash, FileDigest& d) {
  return Number(size, d.size) && hash.size() == 16 && Number(hash, d.hash, 16);
}

bool Digest(std::string_view size, std::string_view hash, std::optional<FileDigest>& d) {
  if (size == "-" && hash == "-") {
    d.reset();
    return true;
  }
  d.emplace();
  return Digest(size, hash, *d);
}

std::string Settings(const ConversionSettings& s) {
  return std::to_string(static_cast<unsigned char>(s.MetricAreas)) + "\t" + std::to_string(s.MaxRent) + "\t" +
         std::to_string(s.MaxSalePrice) + "\t" + std::to_string(static_cast<unsigned char>(s.EuropeanDates));
}

bool Settings(const std::vector<std::string_view>& f, ConversionSettings& s) {
  unsigned metric = 0, european = 0;
  if (f.size() != 5 || !Number(f[1], metric) || !Number(f[2], s.MaxRent) || !Number(f[3], s.MaxSalePrice) ||
      !Number(f[4], european) || metric > 255 || european > 255)
    return false;
  s.MetricAreas = static_cast<char>(metric);
  s.EuropeanDates = static_cast<char>(european);
  return true;
}

// The digest of a file as it stands, or nothing when it cannot be read (gone).
std::optional<FileDigest> Now(FileSystem& fs, const std::string& name) {
  try {
    return DigestOf(fs, name);
  } catch (const DosError&) {
    return std::nullopt;
  }
}

// The digest of a file the work found there, nothing for one that was not;
// DosError when it is there and cannot be read.
std::optional<FileDigest> Before(FileSystem& fs, const std::string& name) {
  if (!fs.Exists(name)) return std::nullopt;
  return DigestOf(fs, name);
}

// What finishing an entry takes, found out before anything is done: its
// conversion, or the new files still to put in place (none when all are).
struct Finish {
  enum Kind { kConvert, kPut, kChanged } kind = kChanged;
  NewDatabaseFiles left;
};

Finish FinishFor(FileSystem& fs, const JournalEntry& e) {
  if (!e.replacing)
    return {Now(fs, e.index) == e.oldIndex && Now(fs, e.main) == e.oldMain ? Finish::kConvert : Finish::kChanged, {}};
  struct File {
    const std::string& name;
    const std::optional<FileDigest>& old;
    const std::string& newName;
    const FileDigest& fresh;
    std::string NewDatabaseFiles::*left;
  };
  // In the order of replacement: the files already in place come first, and
  // every one after them is as it was, with its new file beside it.
  std::vector<File> files;
  if (!e.comment.empty()) files.push_back({e.comment, e.oldComment, e.newCommentName, e.newComment, &NewDatabaseFiles::comment});
  files.push_back({e.index, e.oldIndex, e.newIndexName, e.newIndex, &NewDatabaseFiles::index});
  files.push_back({e.main, e.oldMain, e.newMainName, e.newMain, &NewDatabaseFiles::main});
  Finish finish{Finish::kPut, {}};
  bool waiting = false;  // a file still to put in place was seen
  for (const File& f : files) {
    const auto now = Now(fs, f.name);
    if (now == f.old && Now(fs, f.newName) == f.fresh) {
      finish.left.*f.left = f.newName;
      waiting = true;
    } else if (waiting || now != f.fresh) {
      return {Finish::kChanged, {}};
    }
  }
  return finish;
}

// "RentIndx.dta and Rentmain.dta", with the comment file first when the work has one.
std::string FilesOf(const JournalEntry& e) {
  return (e.comment.empty() ? "" : e.comment + ", ") + e.index + " and " + e.main;
}

const char* WorkName(const Journal& j) { return j.work == JournalWork::kImport ? "import" : "conversion"; }

void RemoveQuietly(FileSystem& fs, const std::string& name) {
  try {
    fs.Remove(name);
  } catch (const DosError&) {
  }
}

}  // namespace

ConversionSettings ConversionSettings::Of(const ConfigRecord& c) {
  return {c.MetricAreas, c.MaxRent, c.MaxSalePrice, c.EuropeanDates};
}

ConfigRecord ConversionSettings::Config() const {
  ConfigRecord c;
  c.MetricAreas = MetricAreas;
  c.MaxRent = MaxRent;
  c.MaxSalePrice = MaxSalePrice;
  c.EuropeanDates = EuropeanDates;
  return c;
}

std::string Journal::Encode() const {
  std::ostringstream out;
  out << kHeader << "\n";
  out << "from\t" << Settings(from) << "\n";
  out << "to\t" << Settings(to) << "\n";
  if (work == JournalWork::kImport) out << "work\timport\n";
  for (const JournalEntry& e : pending) {
    out << "database\t" << static_cast<int>(e.db) << "\t" << e.index << "\t" << Digest(e.oldIndex) << "\t" << e.main
        << "\t" << Digest(e.oldMain) << "\n";
    if (e.replacing)
      out << "replacing\t" << e.newIndexName << "\t" << Digest(e.newIndex) << "\t" << e.newMainName << "\t"
          << Digest(e.newMain) << "\n";
    if (!e.comment.empty())
      out << "comment\t" << e.comment << "\t" << Digest(e.oldComment) << "\t" << e.newCommentName << "\t"
          << Digest(e.newComment) << "\n";
  }
  out << "end\n";
  return out.str();
}

std::optional<Journal> Journal::Decode(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const auto nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.size() < 4 || lines.front() != kHeader || lines.back() != "end") return std::nullopt;
  Journal j;
  const auto from = Fields(lines[1]), to = Fields(lines[2]);
  if (from[0] != "from" || !Settings(from, j.from) || to[0] != "to" || !Settings(to, j.to)) return std::nullopt;
  std::size_t first = 3;
  if (lines[3] == "work\timport") {
    j.work = JournalWork::kImport;
    ++first;
  }
  for (std::size_t i = first; i + 1 < lines.size(); ++i) {
    const auto f = Fields(lines[i]);
    if (f[0] == "database" && f.size() == 8) {
      JournalEntry e;
      int db = 0;
      if (!Number(f[1], db) || db < 1 || db > 3) return std::nullopt;
      e.db = static_cast<DatabaseNo>(db);
      e.index = std::string(f[2]);
      e.main = std::string(f[5]);
      if (!Digest(f[3], f[4], e.oldIndex) || !Digest(f[6], f[7], e.oldMain)) return std::nullopt;
      j.pending.push_back(e);
    } else if (f[0] == "replacing" && f.size() == 7 && !j.pending.empty() && !j.pending.back().replacing) {
      JournalEntry& e = j.pending.back();
      e.replacing = true;
      e.newIndexName = std::string(f[1]);
      e.newMainName = std::string(f[4]);
      if (!Digest(f[2], f[3], e.newIndex) || !Digest(f[5], f[6], e.newMain)) return std::nullopt;
    } else if (f[0] == "comment" && f.size() == 7 && !j.pending.empty() && j.pending.back().replacing &&
               j.pending.back().comment.empty()) {
      JournalEntry& e = j.pending.back();
      e.comment = std::string(f[1]);
      e.newCommentName = std::string(f[4]);
      if (e.comment.empty() || !Digest(f[2], f[3], e.oldComment) || !Digest(f[5], f[6], e.newComment))
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return j;
}

void WriteJournal(FileSystem& fs, const Journal& journal) {
  const std::string text = journal.Encode();
  // One record of the whole text: written in one request.
  ReplaceWholeFile(fs, kJournalFileName, text.size(),
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<Journal> ReadJournal(FileSystem& fs) {
  if (!fs.Exists(kJournalFileName)) return std::nullopt;
  std::unique_ptr<RecordFile> file;
  try {
    file = fs.Open(kJournalFileName, 1);
  } catch (const DosError& e) {
    if (e.Code() == kFileNotFound) return std::nullopt;
    throw;
  }
  std::string text(static_cast<std::size_t>(file->RecordCount()), '\0');
  if (!text.empty()) file->ReadRecords(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  file->Close();
  auto journal = Journal::Decode(text);
  if (!journal)
    throw DosError(kAccessDenied, kJournalFileName,
                   "not a journal this program can read; nothing was changed: restore the files it names from a "
                   "backup or remove it");
  return journal;
}

void RemoveJournal(FileSystem& fs) { fs.Remove(kJournalFileName); }

void ConvertJournalled(FileSystem& fs, const ConfigRecord& from, const ConfigRecord& to,
                       const std::function<DatabaseFiles(DatabaseNo)>& namesOf,
                       const std::function<ConversionProgress(DatabaseNo)>& progressFor) {
  const FileStep step;
  const ChangeFlags flags = ComputeChangeFlags(to, from);
  Journal journal{ConversionSettings::Of(from), ConversionSettings::Of(to), {}};
  // Every database that is there, with its files as they stand, before the
  // first is replaced. An index that does not open is a database never
  // created, skipped. A main file that does not open is reported in its
  // turn, after the databases before it are converted. A read that fails is
  // reported at once.
  std::optional<DosError> mainFailure;  // the open of the first main file that failed
  DatabaseNo failedDb = DatabaseNo::Rentals;
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const DatabaseFiles names = namesOf(db);
    if (mainFailure) break;
    std::unique_ptr<RecordFile> index, main;
    try {
      index = fs.Open(names.index, 1);
    } catch (const DosError&) {
      continue;
    }
    try {
      main = fs.Open(names.main, 1);
    } catch (const DosError& e) {
      mainFailure = e;
      failedDb = db;
      continue;
    }
    JournalEntry e;
    e.db = db;
    e.index = names.index;
    e.main = names.main;
    e.oldIndex = DigestOf(*index);
    e.oldMain = DigestOf(*main);
    index->Close();
    main->Close();
    journal.pending.push_back(e);
  }
  // A directory that cannot take a new file cannot take the journal either:
  // its databases are converted in place, which no journal could make safe.
  const bool journalled =
      !journal.pending.empty() && fs.HowToReplace(journal.pending.front().index) != ReplaceWay::kRewrite;
  std::vector<DatabaseNo> todo;
  for (const JournalEntry& e : journal.pending) todo.push_back(e.db);
  if (journalled) WriteJournal(fs, journal);
  try {
    for (DatabaseNo db : todo) {
      ConversionProgress progress = progressFor(db);
      if (journalled) {
        progress.replacing = [&](const std::string& index, const FileDigest& newIndex, const std::string& main,
                                 const FileDigest& newMain) {
          JournalEntry& e = journal.pending.front();
          e.replacing = true;
          e.newIndexName = index;
          e.newMainName = main;
          e.newIndex = newIndex;
          e.newMain = newMain;
          WriteJournal(fs, journal);
        };
      }
      ConvertDatabaseFiles(fs, namesOf(db), ConversionFor(db, flags, to), progress, false);
      journal.pending.erase(journal.pending.begin());
      if (journalled && !journal.pending.empty()) WriteJournal(fs, journal);
    }
    if (journalled) RemoveJournal(fs);
    if (mainFailure) {
      // Shown and told as its conversion would have: its index opened, its main file did not.
      if (const ConversionProgress p = progressFor(failedDb); p.started) p.started();
      throw *mainFailure;
    }
  } catch (const PartlyReplaced&) {
    // The database in hand is left between its two renames, as a crash there
    // leaves it, and its journal entry names the converted main file still to
    // put in place: the journal stays for that database alone, and the next
    // start finishes it. Those after it stay as they were.
    if (journalled && journal.pending.size() > 1) {
      journal.pending.resize(1);
      try {
        WriteJournal(fs, journal);
      } catch (const DosError&) {
        // The journal as it stands finishes the others too, as after a crash.
      }
    }
    throw;
  } catch (const DosError&) {
    // Reported, not interrupted: what is done stays done, the rest as it was.
    if (journalled && !journal.pending.empty()) {
      try {
        RemoveJournal(fs);
      } catch (const DosError&) {
      }
    }
    throw;
  }
}

void ReplaceDatabaseJournalled(FileSystem& fs, const ConfigRecord& config, DatabaseNo db, const DatabaseFiles& names,
                               const NewDatabaseFiles& fresh) {
  const FileStep step;
  KeptOriginals originals(fs);
  bool journalled = false;
  try {
    Journal journal{ConversionSettings::Of(config), ConversionSettings::Of(config), {}, JournalWork::kImport};
    JournalEntry e;
    e.db = db;
    e.index = names.index;
    e.main = names.main;
    e.comment = names.comment;
    e.oldIndex = Before(fs, names.index);
    e.oldMain = Before(fs, names.main);
    e.oldComment = Before(fs, names.comment);
    e.replacing = true;
    e.newIndexName = fresh.index;
    e.newMainName = fresh.main;
    e.newCommentName = fresh.comment;
    e.newIndex = DigestOf(fs, fresh.index);
    e.newMain = DigestOf(fs, fresh.main);
    e.newComment = DigestOf(fs, fresh.comment);
    journal.pending.push_back(e);

    // The comment file and the index are replaced before the main file, so
    // only they can have to be put back.
    originals.Keep(names.comment, e.oldComment.has_value());
    originals.Keep(names.index, e.oldIndex.has_value());

    WriteJournal(fs, journal);
    journalled = true;
    PutDatabaseInPlace(fs, names, fresh, [&](const std::string& name) { originals.PutBack(name); });
    RemoveJournal(fs);
    journalled = false;
  } catch (const DosError& e) {
    // A database that could not be put back wholly keeps its journal and its
    // new files: the next start finishes the replacement from them.
    if (originals.AllPutBack()) {
      if (journalled) RemoveQuietly(fs, kJournalFileName);
      for (const std::string* t : {&fresh.index, &fresh.main, &fresh.comment}) RemoveQuietly(fs, *t);
    }
    // The report names the file the user knows, not a temporary twin of it.
    for (const auto& [temporary, name] : {std::pair{&fresh.index, &names.index}, std::pair{&fresh.main, &names.main},
                                          std::pair{&fresh.comment, &names.comment}})
      if (e.File() == *temporary || (IsTemporaryName(e.File()) && e.File().rfind(*name, 0) == 0))
        throw DosError(e.Code(), *name);
    throw;
  }
}

void FinishInterruptedWork(FileSystem& fs, const std::function<void(const std::string&)>& tell) {
  const FileStep step;
  std::optional<Journal> journal = ReadJournal(fs);
  if (!journal) return;
  const std::string work = WorkName(*journal);
  std::vector<Finish> steps;
  std::string changed;
  for (const JournalEntry& e : journal->pending) {
    steps.push_back(FinishFor(fs, e));
    if (steps.back().kind == Finish::kChanged) changed += (changed.empty() ? "" : ", ") + FilesOf(e);
  }
  if (!changed.empty())
    throw DosError(kAccessDenied, kJournalFileName,
                   changed + " changed since their " + work +
                       " was interrupted; nothing was changed: check them (restore them from a backup to have the " +
                       work + " finished), then remove " + std::string(kJournalFileName));

  const ConfigRecord from = journal->from.Config(), to = journal->to.Config();
  const ChangeFlags flags = ComputeChangeFlags(to, from);
  std::string done;
  for (const Finish& finish : steps) {
    const JournalEntry e = journal->pending.front();
    if (finish.kind == Finish::kConvert)
      ConvertDatabaseFiles(fs, {e.main, e.index, ""}, ConversionFor(e.db, flags, to), {}, false);
    else
      PutDatabaseInPlace(fs, {e.main, e.index, e.comment}, finish.left, {});
    done += (done.empty() ? "" : ", ") + FilesOf(e);
    journal->pending.erase(journal->pending.begin());
    if (!journal->pending.empty()) WriteJournal(fs, *journal);
  }
  RemoveJournal(fs);
  tell(done.empty() ? "an interrupted " + work + " had nothing left to do; its journal is removed"
                    : "finished the " + work + " an earlier run was interrupted in: " + done);
}

}  // namespace qv
