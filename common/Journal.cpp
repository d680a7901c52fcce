// Journal: QVJOURNL.DAT, the durable record of work that spans several files, and the finishing of that work.
#include "common/Journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <span>
#include <sstream>
#include <utility>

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

// One file a step replaces, as the journal records it.
struct Replaced {
  const std::string& name;
  const std::optional<FileDigest>& old;
  const std::string& newName;
  const FileDigest& fresh;
};

// The new files of `files` (in the order of replacement) still to put in
// place, "" for each already there; nullopt when any changed since. The files
// already in place come first, and every one after them is as it was, with its
// new file beside it; the file named `rewriting` may stand half rewritten
// while its new file is beside it.
std::optional<std::vector<std::string>> StillToPut(FileSystem& fs, const std::vector<Replaced>& files,
                                                   const std::string& rewriting) {
  std::vector<std::string> left;
  bool waiting = false;  // a file still to put in place was seen
  for (const Replaced& f : files) {
    const bool freshBeside = Now(fs, f.newName) == f.fresh;
    if (!waiting && f.name == rewriting && freshBeside) {
      left.push_back(f.newName);
      waiting = true;
      continue;
    }
    const auto now = Now(fs, f.name);
    if (now == f.old && freshBeside) {
      left.push_back(f.newName);
      waiting = true;
    } else if (waiting || now != f.fresh) {
      return std::nullopt;
    } else {
      left.emplace_back();
    }
  }
  return left;
}

// What finishing an entry takes, found out before anything is done: its
// conversion, or the new files still to put in place (none when all are).
struct Finish {
  enum Kind { kConvert, kPut, kChanged } kind = kChanged;
  NewDatabaseFiles left;
};

Finish FinishFor(FileSystem& fs, const JournalEntry& e, const std::string& rewriting) {
  if (!e.replacing)
    return {Now(fs, e.index) == e.oldIndex && Now(fs, e.main) == e.oldMain ? Finish::kConvert : Finish::kChanged, {}};
  std::vector<Replaced> files;
  if (!e.comment.empty()) files.push_back({e.comment, e.oldComment, e.newCommentName, e.newComment});
  files.push_back({e.index, e.oldIndex, e.newIndexName, e.newIndex});
  files.push_back({e.main, e.oldMain, e.newMainName, e.newMain});
  const auto left = StillToPut(fs, files, rewriting);
  if (!left) return {Finish::kChanged, {}};
  Finish finish{Finish::kPut, {}};
  std::size_t at = 0;
  if (!e.comment.empty()) finish.left.comment = (*left)[at++];
  finish.left.index = (*left)[at++];
  finish.left.main = (*left)[at];
  return finish;
}

std::vector<Replaced> FilesOf(const std::vector<JournalFile>& files) {
  std::vector<Replaced> v;
  v.reserve(files.size());
  for (const JournalFile& f : files) v.push_back({f.name, f.old, f.newName, f.fresh});
  return v;
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

std::string NamesOf(const std::vector<JournalFile>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const JournalFile& f : files) names.push_back(f.name);
  return Listed(names);
}

// "RentIndx.dta and Rentmain.dta", with the comment file first when the work has one.
std::string FilesOf(const JournalEntry& e) {
  return (e.comment.empty() ? "" : e.comment + ", ") + e.index + " and " + e.main;
}

const char* WorkName(const Journal& j) {
  switch (j.work) {
    case JournalWork::kImport: return "import";
    case JournalWork::kDistricts: return "replacement of the district files";
    case JournalWork::kConversion: break;
  }
  return "conversion";
}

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
  if (work == JournalWork::kDistricts) out << "work\tdistricts\n";
  for (const JournalFile& f : files)
    out << "file\t" << f.name << "\t" << Digest(f.old) << "\t" << f.newName << "\t" << Digest(f.fresh) << "\n";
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
  if (!rewriting.empty()) out << "rewriting\t" << rewriting << "\n";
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
  if (lines[3] == "work\timport" || lines[3] == "work\tdistricts") {
    j.work = lines[3] == "work\timport" ? JournalWork::kImport : JournalWork::kDistricts;
    ++first;
  }
  for (std::size_t i = first; i + 1 < lines.size(); ++i) {
    const auto f = Fields(lines[i]);
    if (!j.rewriting.empty()) return std::nullopt;  // the last line before "end"
    if (f[0] == "file" && f.size() == 7 && j.pending.empty()) {
      JournalFile file;
      file.name = std::string(f[1]);
      file.newName = std::string(f[4]);
      if (file.name.empty() || file.newName.empty() || !Digest(f[2], f[3], file.old) || !Digest(f[5], f[6], file.fresh))
        return std::nullopt;
      j.files.push_back(file);
    } else if (f[0] == "rewriting" && f.size() == 2 && !f[1].empty()) {
      j.rewriting = std::string(f[1]);
    } else if (f[0] == "database" && f.size() == 8) {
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

namespace {

// QVJOURNL.DAT is a log of the journal's states, each appended behind the one
// before: a line "QVJ", its number in the order of writing, the length and the
// checksum of its text, then the text. The last state of the unbroken run of
// states from the start of the file whose texts match their checksums is the
// journal. The file comes into being whole (written beside, flushed and
// renamed, as every whole file); each later state is written behind the last
// whole one and made durable with the data of that file alone (its size and
// blocks included), which needs no flush of the directory: a write cut short
// by a crash leaves the state before it in force. Nothing whole is ever
// written over, and a state cut short is written over by the next one.
constexpr std::string_view kStateHeader = "QVJ";
// A log longer than this is written anew as a whole file of its last state.
constexpr std::size_t kMostLogBytes = 64 * 1024;

struct LoggedState {
  std::uint64_t number = 0;
  std::string_view text;
  std::size_t end = 0;  // where the next state is written
};

// The last whole state of a journal file's bytes; nullopt when the file does not
// begin with one.
std::optional<LoggedState> LastState(std::string_view bytes) {
  std::optional<LoggedState> last;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string_view rest = bytes.substr(at);
    const auto end = rest.find('\n');
    if (end == std::string_view::npos || end > 64) break;
    const auto f = Fields(rest.substr(0, end));
    LoggedState state;
    std::uint64_t length = 0, hash = 0;
    if (f.size() != 4 || f[0] != kStateHeader || !Number(f[1], state.number) || !Number(f[2], length) ||
        f[3].size() != 16 || !Number(f[3], hash, 16) || length > rest.size() - end - 1 ||
        (last && state.number != last->number + 1))
      break;
    state.text = rest.substr(end + 1, static_cast<std::size_t>(length));
    if (DigestOf(std::span(reinterpret_cast<const std::uint8_t*>(state.text.data()), state.text.size())).hash != hash)
      break;
    at += end + 1 + static_cast<std::size_t>(length);
    state.end = at;
    last = state;
  }
  return last;
}

// One state of the log: `text` as state number `number`.
std::string StateBytes(const std::string& text, std::uint64_t number) {
  const FileDigest d = DigestOf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return std::string(kStateHeader) + "\t" + std::to_string(number) + "\t" + std::to_string(text.size()) + "\t" +
         Hex(d.hash) + "\n" + text;
}

// Appends `text` as the next state of the journal file that is there; false,
// with nothing written, when there is none of this form or it has grown long
// (the journal is then written as a whole new file). A failure is the
// journal's write failing.
bool AppendJournalState(FileSystem& fs, const std::string& text) {
  if (!fs.Exists(kJournalFileName)) return false;
  try {
    std::unique_ptr<RecordFile> file = fs.Open(kJournalFileName, 1);
    const std::uint64_t size = file->ByteSize();
    if (size == 0 || size > kMostLogBytes) return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file->ReadRecords(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    const auto last = LastState(bytes);
    if (!last) return false;
    const std::string state = StateBytes(text, last->number + 1);
    file->WriteRecords(last->end, std::span(reinterpret_cast<const std::uint8_t*>(state.data()), state.size()));
    file->FlushData();
    file->Close();
  } catch (const DosError& e) {
    // Reported as a failure of the journal's write; the state before stays.
    throw DosError(e.Code(), kJournalFileName);
  }
  return true;
}

}  // namespace

void WriteJournal(FileSystem& fs, const Journal& journal) {
  const std::string text = journal.Encode();
  if (AppendJournalState(fs, text)) return;
  const std::string state = StateBytes(text, 1);
  // One record of the whole file: written in one request.
  ReplaceWholeFile(fs, kJournalFileName, state.size(),
                   std::span(reinterpret_cast<const std::uint8_t*>(state.data()), state.size()));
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
  std::string bytes(static_cast<std::size_t>(file->RecordCount()), '\0');
  if (!bytes.empty()) file->ReadRecords(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  file->Close();
  // A journal of one text, as earlier versions wrote it, is read as well.
  std::optional<Journal> journal;
  if (const auto last = LastState(bytes))
    journal = Journal::Decode(last->text);
  else
    journal = Journal::Decode(bytes);
  if (!journal)
    throw DosError(kAccessDenied, kJournalFileName,
                   "not a journal this program can read; nothing was changed: restore the files it names from a "
                   "backup or remove it");
  return journal;
}

void RemoveJournal(FileSystem& fs) { fs.Remove(kJournalFileName); }

void ReplaceDatabaseJournalled(FileSystem& fs, const ConfigRecord& config, DatabaseNo db, const DatabaseFiles& names,
                               const NewDatabaseFiles& fresh) {
  const FileStep step;
  KeptOriginals originals(fs);
  bool journalled = false;
  try {
    Journal journal;
    journal.from = journal.to = ConversionSettings::Of(config);
    journal.work = JournalWork::kImport;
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
    // A file other links share is named while it is rewritten in place, so
    // that a crash in the middle of it is finished from its new file.
    PutDatabaseInPlace(
        fs, names, fresh, [&](const std::string& name) { originals.PutBack(name); },
        [&](const std::string& name) {
          journal.rewriting = name;
          WriteJournal(fs, journal);
        });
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

namespace {

// The steps of a journal still to take: for each whole file its new file still
// to put in place ("" when it is there), for each database what finishing it
// takes.
struct Steps {
  std::vector<std::string> files;
  std::vector<Finish> databases;
};

// Carries out the work of `journal` from its first step on: the whole files,
// then each database in turn, recording each step in the journal before it is
// taken when `journalled`. Shared by the run that starts the work and the
// start that finishes it, so that both can be killed anywhere. `finishing`
// keeps the journal, true to the files, after a failure that is reported.
void Carry(FileSystem& fs, Journal& journal, Steps steps, bool journalled, bool finishing,
           const std::function<ConversionProgress(DatabaseNo)>& progressFor) {
  const auto write = [&] {
    if (journalled) WriteJournal(fs, journal);
  };
  const auto rewriting = [&](const std::string& name) {
    journal.rewriting = name;
    write();
  };

  // The whole files, in their order.
  bool anyInPlace = false;
  std::size_t i = 0;
  try {
    for (; i < steps.files.size(); ++i) {
      const std::string& name = journal.files[i].name;
      if (!steps.files[i].empty()) {
        if (journalled && fs.HowToReplace(name) != ReplaceWay::kRename) rewriting(name);
        PutInPlace(fs, steps.files[i], name);
        journal.rewriting.clear();
      }
      anyInPlace = true;
    }
  } catch (const DosError& e) {
    // Before the first file is in place nothing of the work is done: it goes,
    // journal and new files. Otherwise the journal finishes it at the next start.
    if (!anyInPlace) {
      if (journalled) RemoveQuietly(fs, kJournalFileName);
      for (std::size_t k = i; k < steps.files.size(); ++k)
        if (!steps.files[k].empty()) RemoveQuietly(fs, steps.files[k]);
    }
    const std::string& name = journal.files[i].name;
    if (e.File() == name) throw;
    throw DosError(e.Code(), name);
  }
  // Once every one is in place the journal no longer needs them; they go
  // from it with its next rewrite.
  journal.files.clear();

  const ConfigRecord from = journal.from.Config(), to = journal.to.Config();
  const ChangeFlags flags = ComputeChangeFlags(to, from);
  for (const Finish& finish : steps.databases) {
    JournalEntry& e = journal.pending.front();
    const DatabaseFiles names{e.main, e.index, e.comment};
    bool entryDone = false;
    try {
      if (finish.kind == Finish::kConvert) {
        ConversionProgress progress = progressFor ? progressFor(e.db) : ConversionProgress{};
        if (journalled) {
          progress.replacing = [&](const std::string& index, const FileDigest& newIndex, const std::string& main,
                                   const FileDigest& newMain) {
            e.replacing = true;
            e.newIndexName = index;
            e.newMainName = main;
            e.newIndex = newIndex;
            e.newMain = newMain;
            write();
          };
          progress.rewriting = rewriting;
        }
        ConvertDatabaseFiles(fs, names, ConversionFor(e.db, flags, to), progress, false);
      } else {
        std::function<void(const std::string&)> told;
        if (journalled) told = rewriting;
        PutDatabaseInPlace(fs, names, finish.left, {}, told);
      }
      entryDone = true;
      journal.rewriting.clear();
      // What a kill in the finished run may have left of this database: the
      // second link to its old index, and a new file already copied over a
      // file other links share.
      if (finishing && e.replacing)
        for (const std::string* name : {&e.newIndexName, &e.newMainName, &e.newCommentName})
          if (!name->empty()) {
            RemoveQuietly(fs, LinkAsideName(*name));
            RemoveQuietly(fs, *name);
          }
      journal.pending.erase(journal.pending.begin());
      if (!journal.pending.empty()) write();
    } catch (const PartlyReplaced&) {
      // The database in hand is left between its two renames, as a crash
      // there leaves it, and its journal entry names the converted main file
      // still to put in place: the journal stays for that database alone, and
      // the next start finishes it. Those after it stay as they were.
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
      if (journalled && (finish.kind == Finish::kConvert || entryDone) && !finishing) {
        // Reported, not interrupted: what is done stays done, the rest as it was.
        RemoveQuietly(fs, kJournalFileName);
      } else if (journalled && finish.kind == Finish::kConvert && !entryDone) {
        // The database is as it was: the next start converts it again.
        e.replacing = false;
        e.newIndexName.clear();
        e.newMainName.clear();
        e.newIndex = e.newMain = {};
        journal.rewriting.clear();
        try {
          WriteJournal(fs, journal);
        } catch (const DosError&) {
        }
      }
      // New files still to put in place keep the journal as it is, and so
      // does a finishing start whose journal already tells the work done.
      throw;
    }
  }
  if (journalled) RemoveJournal(fs);
}

}  // namespace

ConversionPlan PlanConversion(FileSystem& fs, const ConfigRecord& from, const ConfigRecord& to,
                              const std::function<DatabaseFiles(DatabaseNo)>& namesOf) {
  const FileStep step;
  ConversionPlan plan;
  plan.from = from;
  plan.to = to;
  plan.namesOf = namesOf;
  plan.journal.from = ConversionSettings::Of(from);
  plan.journal.to = ConversionSettings::Of(to);
  // Every database that is there, with its files as they stand, before the
  // first is replaced. An index that does not open is a database never
  // created, skipped. A main file that does not open is reported in its
  // turn, after the databases before it are converted. A read that fails is
  // reported as the work starts, before anything is written.
  try {
    for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
      const DatabaseFiles names = namesOf(db);
      if (plan.mainFailure) break;
      std::unique_ptr<RecordFile> index, main;
      try {
        index = fs.Open(names.index, 1);
      } catch (const DosError&) {
        continue;
      }
      try {
        main = fs.Open(names.main, 1);
      } catch (const DosError& e) {
        plan.mainFailure = e;
        plan.failedDb = db;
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
      plan.journal.pending.push_back(e);
    }
  } catch (const DosError& e) {
    plan.readFailure = e;
    return plan;
  }
  // A directory that cannot take a new file cannot take the journal either:
  // its databases are converted in place, which no journal could make safe.
  plan.journalled = !plan.journal.pending.empty() &&
                    fs.HowToReplace(plan.journal.pending.front().index) != ReplaceWay::kRewrite;
  return plan;
}

void CarryOutConversion(FileSystem& fs, ConversionPlan& plan,
                        const std::function<ConversionProgress(DatabaseNo)>& progressFor, bool saveTo) {
  const FileStep step;
  if (plan.readFailure) {
    // Reported as a failure after the save, the way the screens meet it.
    if (saveTo) SaveConfig(fs, plan.to);
    throw *plan.readFailure;
  }
  Journal& journal = plan.journal;
  Steps steps;
  for (std::size_t k = 0; k < journal.pending.size(); ++k) steps.databases.push_back({Finish::kConvert, {}});
  if (saveTo && !plan.journalled) SaveConfig(fs, plan.to);
  if (saveTo && plan.journalled) {
    // The new configuration beside the old one, durable, named by the journal
    // before either of them changes: the configuration and the conversion it
    // asks for are one piece of work.
    const auto bytes = plan.to.Encode();
    JournalFile config{kConfigFileName, {}, {}, DigestOf(bytes)};
    TemporaryFile t;
    try {
      fs.CheckReplaceable(kConfigFileName);
      config.old = Before(fs, kConfigFileName);
      t = fs.CreateTemporary(kConfigFileName, ConfigRecord::kSize);
      t.file->Write(0, bytes);
      t.file->Flush();
      t.file->Close();
    } catch (const DosError& e) {
      t.file.reset();
      if (!t.name.empty()) RemoveQuietly(fs, t.name);
      throw DosError(e.Code(), kConfigFileName);
    }
    config.newName = t.name;
    journal.files.push_back(config);
    steps.files.push_back(t.name);
  }
  if (plan.journalled) {
    try {
      WriteJournal(fs, journal);
    } catch (const DosError&) {
      for (const std::string& name : steps.files) RemoveQuietly(fs, name);
      throw;
    }
  }
  Carry(fs, journal, steps, plan.journalled, false, progressFor);
  if (plan.mainFailure) {
    // Shown and told as its conversion would have: its index opened, its main file did not.
    if (progressFor)
      if (const ConversionProgress p = progressFor(plan.failedDb); p.started) p.started();
    throw *plan.mainFailure;
  }
}

void ConvertJournalled(FileSystem& fs, const ConfigRecord& from, const ConfigRecord& to,
                       const std::function<DatabaseFiles(DatabaseNo)>& namesOf,
                       const std::function<ConversionProgress(DatabaseNo)>& progressFor, bool saveTo) {
  ConversionPlan plan = PlanConversion(fs, from, to, namesOf);
  CarryOutConversion(fs, plan, progressFor, saveTo);
}

void ReplaceFilesJournalled(FileSystem& fs, std::span<const WholeFile> files, JournalWork work) {
  const FileStep step;
  for (const WholeFile& f : files) fs.CheckReplaceable(f.name);
  for (const WholeFile& f : files)
    if (fs.HowToReplace(f.name) == ReplaceWay::kRewrite) {
      // A directory that cannot take a new file cannot take the journal either.
      ReplaceWholeFiles(fs, files);
      return;
    }
  Journal journal;
  journal.work = work;
  Steps steps;
  const auto removeNew = [&] {
    for (const std::string& name : steps.files) RemoveQuietly(fs, name);
  };
  for (const WholeFile& f : files) {
    const std::size_t whole = f.data.size() - f.data.size() % f.recordSize;
    const auto data = f.data.first(whole);
    TemporaryFile t;
    try {
      JournalFile j{f.name, Before(fs, f.name), {}, DigestOf(data)};
      t = fs.CreateTemporary(f.name, f.recordSize);
      steps.files.push_back(t.name);
      if (!data.empty()) t.file->WriteRecords(0, data);
      // The new contents are on the disk before the journal names them.
      t.file->Flush();
      t.file->Close();
      j.newName = t.name;
      journal.files.push_back(j);
    } catch (const DosError& e) {
      t.file.reset();
      removeNew();
      throw DosError(e.Code(), f.name);
    }
  }
  try {
    WriteJournal(fs, journal);
  } catch (const DosError&) {
    removeNew();
    throw;
  }
  Carry(fs, journal, steps, true, false, {});
}

void FinishInterruptedWork(FileSystem& fs, const std::function<void(const std::string&)>& tell) {
  const FileStep step;
  std::optional<Journal> journal = ReadJournal(fs);
  if (!journal) return;
  const std::string work = WorkName(*journal);
  Steps steps;
  std::vector<std::string> changed, done;
  if (!journal->files.empty()) {
    const auto left = StillToPut(fs, FilesOf(journal->files), journal->rewriting);
    const std::string names = NamesOf(journal->files);
    if (left)
      steps.files = *left;
    else
      changed.push_back(names);
    done.push_back(names);
  }
  for (const JournalEntry& e : journal->pending) {
    steps.databases.push_back(FinishFor(fs, e, journal->rewriting));
    if (steps.databases.back().kind == Finish::kChanged) changed.push_back(FilesOf(e));
    done.push_back(FilesOf(e));
  }
  std::string changedText, doneText;
  for (const std::string& c : changed) changedText += (changedText.empty() ? "" : ", ") + c;
  for (const std::string& d : done) doneText += (doneText.empty() ? "" : ", ") + d;
  if (!changed.empty())
    throw DosError(kAccessDenied, kJournalFileName,
                   changedText + " changed since their " + work +
                       " was interrupted; nothing was changed: check them (restore them from a backup to have the " +
                       work + " finished), then remove " + std::string(kJournalFileName));

  // What a kill in the middle of a whole file's step may have left of it: a
  // new file already copied over a file other links share.
  std::vector<std::string> used;
  for (std::size_t i = 0; i < steps.files.size(); ++i)
    if (steps.files[i].empty()) used.push_back(journal->files[i].newName);
  Carry(fs, *journal, steps, true, true, {});
  for (const std::string& name : used) RemoveQuietly(fs, name);
  tell(doneText.empty() ? "an interrupted " + work + " had nothing left to do; its journal is removed"
                        : "finished the " + work + " an earlier run was interrupted in: " + doneText);
}

}  // namespace qv
