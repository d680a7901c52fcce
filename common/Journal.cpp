#include "common/Journal.h"

#include <charconv>
#include <cstdio>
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

bool Digest(std::string_view size, std::string_view hash, FileDigest& d) {
  return Number(size, d.size) && hash.size() == 16 && Number(hash, d.hash, 16);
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

// Puts a database's two converted files in place, the way their files allow.
void PutPairInPlace(FileSystem& fs, const JournalEntry& e) {
  if (fs.HowToReplace(e.index) == ReplaceWay::kRename && fs.HowToReplace(e.main) == ReplaceWay::kRename) {
    fs.RenameBoth(e.newIndexName, e.index, e.newMainName, e.main);
    return;
  }
  PutInPlace(fs, e.newIndexName, e.index);
  PutInPlace(fs, e.newMainName, e.main);
}

// What finishing an entry takes, found out before anything is done.
enum class Step { kConvert, kPutBoth, kPutMain, kNothing, kChanged };

Step StepFor(FileSystem& fs, const JournalEntry& e) {
  const auto index = Now(fs, e.index), main = Now(fs, e.main);
  if (!e.replacing) return index == e.oldIndex && main == e.oldMain ? Step::kConvert : Step::kChanged;
  const auto newIndex = Now(fs, e.newIndexName), newMain = Now(fs, e.newMainName);
  if (index == e.newIndex && main == e.newMain) return Step::kNothing;
  if (main == e.oldMain && newMain == e.newMain) {
    if (index == e.oldIndex && newIndex == e.newIndex) return Step::kPutBoth;
    if (index == e.newIndex) return Step::kPutMain;
  }
  return Step::kChanged;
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
  for (const JournalEntry& e : pending) {
    out << "database\t" << static_cast<int>(e.db) << "\t" << e.index << "\t" << Digest(e.oldIndex) << "\t" << e.main
        << "\t" << Digest(e.oldMain) << "\n";
    if (e.replacing)
      out << "replacing\t" << e.newIndexName << "\t" << Digest(e.newIndex) << "\t" << e.newMainName << "\t"
          << Digest(e.newMain) << "\n";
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
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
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

void FinishInterruptedWork(FileSystem& fs, const std::function<void(const std::string&)>& tell) {
  const FileStep step;
  std::optional<Journal> journal = ReadJournal(fs);
  if (!journal) return;
  std::vector<Step> steps;
  std::string changed;
  for (const JournalEntry& e : journal->pending) {
    steps.push_back(StepFor(fs, e));
    if (steps.back() == Step::kChanged) changed += (changed.empty() ? "" : ", ") + e.index + " and " + e.main;
  }
  if (!changed.empty())
    throw DosError(kAccessDenied, kJournalFileName,
                   changed + " changed since their conversion was interrupted; nothing was changed: check them "
                             "(restore them from a backup to have the conversion finished), then remove " +
                       std::string(kJournalFileName));

  const ConfigRecord from = journal->from.Config(), to = journal->to.Config();
  const ChangeFlags flags = ComputeChangeFlags(to, from);
  std::string done;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const JournalEntry e = journal->pending.front();
    switch (steps[i]) {
      case Step::kConvert:
        ConvertDatabaseFiles(fs, {e.main, e.index, ""}, ConversionFor(e.db, flags, to), {}, false);
        break;
      case Step::kPutBoth: PutPairInPlace(fs, e); break;
      case Step::kPutMain: PutInPlace(fs, e.newMainName, e.main); break;
      case Step::kNothing:
      case Step::kChanged: break;
    }
    done += (done.empty() ? "" : ", ") + e.index + " and " + e.main;
    journal->pending.erase(journal->pending.begin());
    if (!journal->pending.empty()) WriteJournal(fs, *journal);
  }
  RemoveJournal(fs);
  tell(done.empty() ? "an interrupted conversion had nothing left to do; its journal is removed"
                    : "finished the conversion an earlier run was interrupted in: " + done);
}

}  // namespace qv
