/*
 * Checks a directory of property files for values that disagree and prints what it finds. RunCheck
 * takes the reading lock, reads the configuration, then goes through the district file, the three
 * databases property by property, and the files left by interrupted work. The checks build lists
 * of Finding entries, which RunCheck prints, counts and empties step by step. An entry is either
 * an inconsistency or a note; CheckProperty uses notes for values above a configured limit.
 */
#include "qvdata/Check.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <set>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "common/AreaCode.h"
#include "common/ConvertRules.h"
#include "common/DistrictFile.h"
#include "common/GeneratedPrice.h"
#include "common/Journal.h"
#include "common/PropertyFields.h"
#include "common/ShortString.h"
#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "qvdata/PropertyReader.h"
#include "qvdata/SourceFiles.h"

namespace qv {

namespace {

std::string Quoted(std::string_view cp437) { return "\"" + TextToUtf8(cp437) + "\""; }
std::string Quoted(char c) { return Quoted(std::string_view(&c, 1)); }

// With note true the entry is counted as a note, otherwise as an inconsistency. An empty field is
// used where the finding concerns a whole file.
void Add(std::vector<Finding>& out, bool note, const std::string& where, std::string field, std::string found,
         std::string expected) {
  out.push_back(Finding{note, where, std::move(field), std::move(found), std::move(expected)});
}

// A flag and the detail characters that must be blank when it is 'N'.
struct FlagDetails {
  // Pointers to members let one loop in CheckProperty test all the flags. The array has room for
  // two details; slots not filled are null, and that loop skips them.
  char IndexRecord::* flag;
  const char* flagColumn;
  std::array<std::pair<char MainRecord::*, const char*>, 2> details;
};

const std::array<FlagDetails, 9>& Flags() {
  static const std::array<FlagDetails, 9> flags{{
      {&IndexRecord::FeatureFlag1, "feature_flag1", {{{&MainRecord::Feature1Detail, "feature1_detail"}}}},
      {&IndexRecord::FeatureFlag2, "feature_flag2", {{{&MainRecord::Feature2Detail, "feature2_detail"}}}},
      {&IndexRecord::FeatureFlag3, "feature_flag3", {{{&MainRecord::Feature3Detail, "feature3_detail"}}}},
      {&IndexRecord::FeatureFlag4, "feature_flag4", {}},
      {&IndexRecord::FeatureFlag5, "feature_flag5", {{{&MainRecord::Feature5Detail, "feature5_detail"}}}},
      {&IndexRecord::FeatureFlag6, "feature_flag6", {}},
      {&IndexRecord::FeatureFlag7, "feature_flag7", {}},
      {&IndexRecord::FeatureFlag8, "feature_flag8", {}},
      {&IndexRecord::FeatureFlag9,
       "feature_flag9",
       {{{&MainRecord::Feature9DetailA, "feature9_detail_a"}, {&MainRecord::Feature9DetailB, "feature9_detail_b"}}}},
  }};
  return flags;
}

void CheckDate(const std::string& where, const char* column, const ShortString<8>& date, bool european,
               std::vector<Finding>& out) {
  // Only the Unreadable status is reported; other results of ReadDateText pass. The european
  // setting decides both how the text is read and which form the finding names.
  if (ReadDateText(date.Text(), european).status == DateReading::Status::Unreadable)
    Add(out, false, where, column, Quoted(date.Text()),
        std::string("a date ") + (european ? "dd/mm/yy" : "mm/dd/yy") + " or 00/00/00");
}

void CheckDistrictFile(const PosixFileSystem& fs, std::vector<Finding>& out) {
  std::optional<SourceFile> file;
  try {
    // The optional lets the file be built inside the try and used after it. A missing file becomes
    // a finding and ends this check; other errors go on to the caller.
    file.emplace(fs, kDistrictFileName, kDistrictRecordSize);
  } catch (const DosError& e) {
    if (e.Code() != kFileNotFound) throw;
    Add(out, false, kDistrictFileName, "", "no file", "28 district names");
    return;
  }
  // A short file is reported, yet the records it has are still checked; a longer one is read only
  // up to kDistrictCount records.
  const std::uint64_t count = std::min<std::uint64_t>(file->RecordCount(), kDistrictCount);
  if (file->RecordCount() < kDistrictCount)
    Add(out, false, file->Name(), "size", std::to_string(file->Size()) + " bytes",
        "at least " + std::to_string(kDistrictCount * kDistrictRecordSize));
  std::vector<std::uint8_t> bytes(count * kDistrictRecordSize);
  file->ReadRecords(0, bytes);
  for (std::uint64_t d = 0; d < count; ++d) {
    // The first byte of a record is the length of its name. The index d starts at 0, while the
    // finding numbers districts from 1.
    const std::uint8_t length = bytes[d * kDistrictRecordSize];
    if (length > 28)
      Add(out, false, file->Name() + " district " + std::to_string(d + 1), "name length", std::to_string(length),
          "0..28");
  }
}

}  // namespace

// A null index, main or comment skips the checks that need it; the area and price codes need both
// index and main. Findings are appended, so entries already in the list stay.
void CheckProperty(const std::string& where, std::uint64_t k, DatabaseNo db, const ConfigRecord& config,
                   const IndexRecord* index, const MainRecord* main, const CommentRecord* comment,
                   std::vector<Finding>& out) {
  const auto self = static_cast<std::int16_t>(k);  // record numbers are 16-bit in every record
  const bool sales = db == DatabaseNo::Sales;
  // Rentals and Recalls share the rent ceiling. The same value serves the price note and the price
  // code further down, so both follow one limit.
  const std::int32_t ceiling = sales ? config.MaxSalePrice : config.MaxRent;
  const char* ceilingName = sales ? "max_sale_price" : "max_rent";
  if (index != nullptr) {
    if (index->RecordNo != self) Add(out, false, where, "record_no", std::to_string(index->RecordNo), std::to_string(self));
    if (index->Deleted > 1) Add(out, false, where, "deleted", std::to_string(index->Deleted), "0 or 1");
    for (const FlagDetails& f : Flags()) {
      const char flag = index->*f.flag;
      if (flag != 'Y' && flag != 'N') Add(out, false, where, f.flagColumn, Quoted(flag), "\"Y\" or \"N\"");
      // Details are tested for 'N' alone: a flag that is neither 'Y' nor 'N' is reported for
      // itself, and its details are left aside.
      if (flag == 'N' && main != nullptr) {
        for (const auto& [detail, column] : f.details) {
          if (detail == nullptr) continue;
          const char c = main->*detail;
          if (c != ' ') Add(out, false, where, column, Quoted(c), std::string("\" \" as ") + f.flagColumn + " is \"N\"");
        }
      }
    }
    // The fixed limit is tested before the configured one, so a district gets at most one finding.
    // With max_districts at 20, district 30 is an inconsistency, 25 a note, and 20 passes.
    if (index->District < 1 || index->District > 28)
      Add(out, false, where, "district", std::to_string(index->District), "1..28");
    else if (index->District > config.MaxDistricts)
      Add(out, true, where, "district", std::to_string(index->District),
          "1.." + std::to_string(config.MaxDistricts) + " (max_districts)");
  }
  if (main != nullptr) {
    if (main->RecordNo != self) Add(out, false, where, "main_record_no", std::to_string(main->RecordNo), std::to_string(self));
    CheckDate(where, "entry_date", main->EntryDate, config.IsEuropean(), out);
    CheckDate(where, "available_date", main->AvailableDate, config.IsEuropean(), out);
    if (main->Price > ceiling)
      Add(out, true, where, "price", std::to_string(main->Price),
          "at most " + std::to_string(ceiling) + " (" + ceilingName + ")");
    if (main->FloorArea > config.MaxFloorArea)
      Add(out, true, where, "floor_area", std::to_string(main->FloorArea),
          "at most " + std::to_string(config.MaxFloorArea) + " (max_floor_area)");
  }
  if (index != nullptr && main != nullptr) {
    // AreaCodeExplained is asked without a unit, while the expected code shown in the finding is
    // worked out for the configured unit.
    if (!AreaCodeExplained(index->AreaCode, main->FloorArea))
      Add(out, false, where, "area_code", std::to_string(index->AreaCode),
          std::to_string(AreaCodeFor(main->FloorArea, config.IsMetric())) + " (floor_area " +
              std::to_string(main->FloorArea) + " " + std::string(AreaUnit(config.IsMetric())) + ")");
    const std::uint8_t generated = GeneratedPriceCode(main->Price, PriceScale(ceiling));
    const std::uint8_t converted = RecodePrice(main->Price, ceiling, PriceDivisor(ceiling));
    // Either of two calculations may account for the stored code, so it is reported only when it
    // differs from both, and the finding then shows both.
    if (index->PriceCode != generated && index->PriceCode != converted)
      Add(out, false, where, "price_code", std::to_string(index->PriceCode),
          std::to_string(generated) + " or " + std::to_string(converted) + " (price " + std::to_string(main->Price) +
              ", " + ceilingName + " " + std::to_string(ceiling) + ")");
  }
  if (comment != nullptr) {
    if (comment->MainRecordNo != self)
      Add(out, false, where, "comment_main_record_no", std::to_string(comment->MainRecordNo), std::to_string(self));
    if (comment->InUse != 1) Add(out, false, where, "comment_in_use", std::to_string(comment->InUse), "1");
  }
}

namespace {

// Gives an empty string when the path cannot be resolved, as for a link whose target is missing;
// the callers test for that.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A file reached through a symbolic link is replaced beside the link's final
// target, and an interrupted replacement leaves its temporary file there:
// those of the known files, named from the directory when they are inside it.
void LeftoversBesideLinkTargets(const std::string& directory, const std::vector<std::string>& known,
                                std::vector<Finding>& out) {
  const std::string home = RealPath(directory);
  std::set<std::string> seen;
  for (const std::string& k : known) {
    struct stat st;
    const std::string path = PosixFileSystem(directory, [](const std::string&) {}).Resolve(k);
    // lstat describes the link itself; stat would follow it, and S_ISLNK would never hold.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    const std::string target = RealPath(path);
    const auto slash = target.find_last_of('/');
    if (target.empty() || slash == std::string::npos) continue;
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = target.substr(slash + 1);
    if (folder == home) continue;  // listed with the directory's own names
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) continue;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir.get())) found.emplace_back(e->d_name);
    std::sort(found.begin(), found.end());
    for (const std::string& name : found) {
      // What stands before the last marker must equal the name of the link's target exactly, not
      // the name of the link, which may differ.
      if (!IsTemporaryName(name) || name.substr(0, name.rfind(kTemporaryMarker)) != base) continue;
      std::string shown = folder + "/" + name;
      // With home /data, the file /data/store/X.~qv1 is shown as store/X.~qv1. The added slash
      // keeps /database from passing as inside /data.
      if (!home.empty() && shown.rfind(home + "/", 0) == 0) shown = shown.substr(home.size() + 1);
      std::string replaced = k;
      for (char& c : replaced)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      // Two known names may lead to one target; the set keeps its leftover from being reported
      // twice.
      if (seen.insert(shown).second)
        Add(out, false, shown, "", "a leftover file", "none (an interrupted replacement of " + replaced + ")");
    }
  }
}

}  // namespace

std::vector<Finding> LeftoverFiles(const std::string& directory) {
  std::vector<std::string> known{kConfigFileName, kDistrictFileName, kDistrictHelpFileName};
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const DatabaseFiles names = GeneratorFileNames(db);
    known.insert(known.end(), {names.main, names.index, names.comment});
  }
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  std::vector<Finding> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  // A directory that cannot be opened is an error here, whereas a folder behind a link is passed
  // over.
  if (!dir) throw DosError(DosCodeForErrno(errno), directory);
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(dir.get())) found.emplace_back(e->d_name);
  // readdir returns names in no fixed order; sorting keeps the findings in the same order from run
  // to run.
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) {
    if (upper(name) == upper(kJournalFileName)) {
      Add(out, false, name, "", "the journal of an interrupted conversion or import",
          "none (the next start of qvsetup, qvtest or qvdata import finishes the work)");
      continue;
    }
    if (!IsTemporaryName(name)) continue;
    // Upper case makes district.dta.~qv2 count as a leftover of DISTRICT.DTA. Temporary files of
    // the journal are matched as well, and the break below keeps a file from being reported more
    // than once.
    const std::string replaced = upper(name.substr(0, name.rfind(kTemporaryMarker)));
    for (const std::string& k : known) {
      if (replaced == upper(k) || replaced == upper(kJournalFileName)) {
        Add(out, false, name, "", "a leftover file", "none (an interrupted replacement of " + replaced + ")");
        break;
      }
    }
  }
  LeftoversBesideLinkTargets(directory, known, out);
  return out;
}

CheckResult RunCheck(const std::string& directory, std::FILE* out) {
  PosixFileSystem fs(directory);
  // No run writes the files while they are checked (other checks and exports may read them).
  fs.LockForReading();
  const ConfigRecord config = ReadConfig(fs);
  CheckResult result;
  std::vector<Finding> findings;
  // Has to run before findings is assigned anew from FileFindings or LeftoverFiles, or the entries
  // still in it would be lost without being printed or counted.
  auto report = [&] {
    for (const Finding& f : findings) {
      std::fprintf(out, "%s\n", FormatFinding(f).c_str());
      ++(f.Note ? result.Notes : result.Inconsistencies);
    }
    findings.clear();
  };
  CheckDistrictFile(fs, findings);
  report();
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    PropertyReader reader(fs, db);
    findings = reader.FileFindings();
    report();
    PropertyParts parts;
    for (std::uint64_t k = 0; k < reader.PropertyCount(); ++k) {
      // Read and CheckProperty share one list, printed after each property, so it stays small
      // however large the database is and the lines come out in record order.
      reader.Read(k, parts, findings);
      CheckProperty(reader.Where(k), k, db, config, parts.Index, parts.Main, parts.Comment, findings);
      if (!findings.empty()) report();
    }
    result.Properties += reader.PropertyCount();
  }
  findings = LeftoverFiles(directory);
  report();
  // The casts match the %llu format whatever integer type the counters have.
  std::fprintf(out, "%llu properties checked: %llu inconsistencies, %llu notes\n",
               static_cast<unsigned long long>(result.Properties),
               static_cast<unsigned long long>(result.Inconsistencies), static_cast<unsigned long long>(result.Notes));
  return result;
}

}  // namespace qv
