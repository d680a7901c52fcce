// Fuzz target: any bytes as QVCONFIG.DAT, then a whole qvtest run making the
// full budget of properties (200 Rentals, 100 Re-calls, 200 Sales), then
// DeriveAbbreviations over the same configuration. The four bytes after the
// record (which LoadConfig never reads) set the clock that seeds the sequence.
//
// Promised whatever the file holds: no crash and no undefined behaviour; a file
// shorter than a record ends the run with error 100 before any database file is
// made; otherwise every record written is one whole record of 22, 315 or 186
// bytes, the three files of each database hold the same number of properties,
// each record reads back to the bytes written, every text's length byte lies
// within its capacity, and every field holds a value the generator promises,
// whatever the ceilings, limits and flags of the configuration. The
// abbreviations change no other byte of the configuration and keep their
// derivation's promises.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "platform/DosError.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/SetupSession.h"
#include "testdata/GeneratorRun.h"
#include "tests/fuzz/FuzzSupport.h"

namespace qv::fuzz {
namespace {

constexpr std::int64_t kFreeSpace = 500 * 550;  // the largest budget

// Every text's length byte within its capacity: the main program reads as
// many characters as the byte says.
struct LengthCheck {
  std::string record;
  template <class T>
  void operator()(const char*, const T&) {}
  template <std::size_t N>
  void operator()(const char* field, const ShortString<N>& s) {
    QV_FUZZ_EXPECT(s.Raw()[0] <= N, record + " " + field + " has a length byte beyond its capacity");
  }
};

template <class R>
R DecodeChecked(const Bytes& file, std::size_t k, const std::string& what) {
  const std::span<const std::uint8_t> bytes(file.data() + k * R::kSize, R::kSize);
  const R r = R::Decode(bytes);
  const auto again = r.Encode();
  QV_FUZZ_EXPECT(std::equal(again.begin(), again.end(), bytes.begin()), what + " does not read back as written");
  LengthCheck check{what};
  R::VisitFields(r, check);
  return r;
}

bool OneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// "dd/mm/yy" or "mm/dd/yy": day 1..28, month 1..12, year within [first, last].
bool IsDate(const ShortString<8>& date, bool european, int firstYear, int lastYear) {
  const std::string t = date.Text();
  if (t.size() != 8 || t[2] != '/' || t[5] != '/') return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (t[static_cast<std::size_t>(i)] < '0' || t[static_cast<std::size_t>(i)] > '9') return false;
  const auto two = [&](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  const int day = european ? two(0) : two(3);
  const int month = european ? two(3) : two(0);
  const int year = two(6);
  return day >= 1 && day <= 28 && month >= 1 && month <= 12 && year >= firstYear % 100 &&
         year <= lastYear % 100;
}

void CheckProperty(const IndexRecord& ix, const MainRecord& mr, const CommentRecord& cr, int k,
                   DatabaseNo db, const ConfigRecord& config, const std::string& where) {
  const bool metric = config.MetricAreas == 'Y';
  const bool european = config.EuropeanDates == 'Y';
  const std::int32_t ceiling = db == DatabaseNo::Sales ? config.MaxSalePrice : config.MaxRent;

  QV_FUZZ_EXPECT(ix.RecordNo == k && mr.RecordNo == k && mr.CommentRecordNo == k && cr.MainRecordNo == k,
                 where + ": record numbers do not name the property");
  QV_FUZZ_EXPECT(cr.InUse == 1, where + ": comment record not in use");
  QV_FUZZ_EXPECT(OneOf(ix.PropertyType, "HTRCA"), where + ": property type");
  QV_FUZZ_EXPECT(ix.PropertyType == 'A' ? mr.Floors == '1' : mr.Floors >= '1' && mr.Floors <= '3',
                 where + ": floors");
  QV_FUZZ_EXPECT(ix.Bedrooms >= 1 && ix.Bedrooms <= 5, where + ": bedrooms");
  QV_FUZZ_EXPECT(ix.District >= 1 && ix.District <= 16, where + ": district");
  QV_FUZZ_EXPECT(ix.Deleted <= 1, where + ": deleted flag");
  QV_FUZZ_EXPECT(OneOf(ix.Furnishing, "UFS"), where + ": furnishing");

  // A detail is blank exactly when its flag is N.
  const auto detail = [&](char flag, char d, std::string_view allowed, const char* name) {
    QV_FUZZ_EXPECT(flag == 'Y' ? OneOf(d, allowed) : flag == 'N' && d == ' ', where + ": " + name);
  };
  detail(ix.FeatureFlag1, mr.Feature1Detail, "CP", "feature 1");
  detail(ix.FeatureFlag2, mr.Feature2Detail, "C12345", "feature 2");
  detail(ix.FeatureFlag3, mr.Feature3Detail, "CP", "feature 3");
  detail(ix.FeatureFlag5, mr.Feature5Detail, "UEGO", "feature 5");
  detail(ix.FeatureFlag9, mr.Feature9DetailA, "1234", "feature 9 A");
  detail(ix.FeatureFlag9, mr.Feature9DetailB, "1234", "feature 9 B");
  QV_FUZZ_EXPECT(ix.FeatureFlag4 == 'N', where + ": feature 4");
  for (char f : {ix.FeatureFlag6, ix.FeatureFlag7, ix.FeatureFlag8})
    QV_FUZZ_EXPECT(f == 'Y' || f == 'N', where + ": features 6 to 8");

  if (metric) {
    QV_FUZZ_EXPECT(mr.FloorArea >= 60 && mr.FloorArea <= 559 && ix.AreaCode == mr.FloorArea / 3,
                   where + ": metric floor area and its code");
  } else {
    QV_FUZZ_EXPECT(mr.FloorArea >= 600 && mr.FloorArea <= 5599 && ix.AreaCode == mr.FloorArea / 30,
                   where + ": floor area in feet and its code");
  }
  QV_FUZZ_EXPECT(mr.Price <= ceiling, where + ": price above the ceiling");
  QV_FUZZ_EXPECT(mr.Numeric1 <= config.MaxNumeric1 && mr.Numeric2 <= config.MaxNumeric2,
                 where + ": numeric field above its largest value");
  QV_FUZZ_EXPECT(ix.AgeYears >= 0 && ix.AgeYears <= 50 &&
                     mr.LeaseText.Text() == "75 years from " + std::to_string(1988 - ix.AgeYears),
                 where + ": age and lease");
  for (std::int16_t link : mr.ExtraLinks) QV_FUZZ_EXPECT(link == -1, where + ": extra links");

  QV_FUZZ_EXPECT(IsDate(mr.EntryDate, european, 1986, 1988), where + ": entry date " + mr.EntryDate.Text());
  if (db == DatabaseNo::Recalls) {
    QV_FUZZ_EXPECT(mr.AvailableDate.Text() == "00/00/00" && ix.RecallMonth >= 1 && ix.RecallMonth <= 12 &&
                       ix.RecallYear >= 88 && ix.RecallYear <= 91,
                   where + ": re-call date");
  } else {
    QV_FUZZ_EXPECT(IsDate(mr.AvailableDate, european, 1988, 1990) && ix.RecallMonth == 0 && ix.RecallYear == 0,
                   where + ": available date " + mr.AvailableDate.Text());
  }
}

void CheckDatabase(const MemoryFileSystem& fs, DatabaseNo db, const ConfigRecord& config) {
  const DatabaseFiles names = GeneratorFileNames(db);
  const int count = PropertyCount(db, RecordBudget(kFreeSpace));
  const auto index = fs.Get(names.index);
  const auto main = fs.Get(names.main);
  const auto comment = fs.Get(names.comment);
  QV_FUZZ_EXPECT(index && main && comment, "a file of " + names.main + "'s database is missing");
  const auto n = static_cast<std::size_t>(count);
  QV_FUZZ_EXPECT(index->size() == n * IndexRecord::kSize && main->size() == n * MainRecord::kSize &&
                     comment->size() == n * CommentRecord::kSize,
                 "the files of " + names.main + "'s database do not hold " + std::to_string(count) +
                     " whole records each");
  for (int k = 0; k < count; ++k) {
    const std::string where = names.main + " property " + std::to_string(k);
    const auto at = static_cast<std::size_t>(k);
    CheckProperty(DecodeChecked<IndexRecord>(*index, at, where + " index"),
                  DecodeChecked<MainRecord>(*main, at, where + " main"),
                  DecodeChecked<CommentRecord>(*comment, at, where + " comment"), k, db, config, where);
  }
}

// An abbreviation is its label with characters taken out, never added or cut.
bool IsThinnedFrom(const std::string& abbrev, const std::string& label) {
  std::size_t at = 0;
  for (char c : label)
    if (at < abbrev.size() && abbrev[at] == c) ++at;
  return at == abbrev.size();
}

void CheckAbbreviations(const ConfigRecord& before) {
  ConfigRecord after = before;
  DeriveAbbreviations(after);

  // Only the four abbreviations change: put them back and every byte is the same.
  ConfigRecord restored = after;
  restored.Numeric1Abbrev = before.Numeric1Abbrev;
  restored.Numeric2Abbrev = before.Numeric2Abbrev;
  restored.YesNo1Abbrev = before.YesNo1Abbrev;
  restored.YesNo2Abbrev = before.YesNo2Abbrev;
  QV_FUZZ_EXPECT(restored.Encode() == before.Encode(), "deriving the abbreviations changed another field");

  const std::pair<const ShortString<15>*, const ShortString<15>*> pairs[] = {
      {&after.Numeric1Abbrev, &after.Numeric1Label},
      {&after.Numeric2Abbrev, &after.Numeric2Label},
      {&after.YesNo1Abbrev, &after.YesNo1Label},
      {&after.YesNo2Abbrev, &after.YesNo2Label}};
  std::size_t total = 0;
  bool anyRemovable = false;
  for (const auto& [abbrev, label] : pairs) {
    const std::string a = abbrev->Text();
    QV_FUZZ_EXPECT(abbrev->Raw()[0] <= 15, "an abbreviation's length byte is beyond its capacity");
    QV_FUZZ_EXPECT(IsThinnedFrom(a, label->Text()), "abbreviation '" + a + "' is not taken from its label");
    QV_FUZZ_EXPECT(a.find("  ") == std::string::npos, "abbreviation '" + a + "' keeps a run of blanks");
    total += a.size();
    anyRemovable = anyRemovable || a.find_first_of(" uiaoeUIAOE") != std::string::npos;
  }
  // Removal stops at 40 characters, or when nothing it could remove is left.
  QV_FUZZ_EXPECT(total <= 40 || !anyRemovable, "abbreviations longer than 40 with removable characters left");
}

}  // namespace
}  // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  using namespace qv::fuzz;
  const Bytes file(data, data + size);
  MemoryFileSystem fs;
  fs.Put(kConfigFileName, file);
  fs.SetFreeSpace(kFreeSpace);
  WatchedFileSystem watched(fs, nullptr);

  FakeConsole console;
  ByteReader clock(data + std::min<std::size_t>(size, ConfigRecord::kSize),
                   size - std::min<std::size_t>(size, ConfigRecord::kSize));
  console.SetTime({clock.Byte() % 24, clock.Byte() % 60, clock.Byte() % 60, clock.Byte() % 100});

  try {
    RunGenerator(console, watched);
  } catch (const DosError& e) {
    QV_FUZZ_EXPECT(size < ConfigRecord::kSize && e.Code() == kDiskReadError && e.File() == kConfigFileName,
                   "unexpected " + e.Report());
    QV_FUZZ_EXPECT(fs.Names().size() == 1, "a database file was made although the configuration was unreadable");
    return 0;
  }
  QV_FUZZ_EXPECT(size >= ConfigRecord::kSize, "a configuration shorter than its record was read");
  QV_FUZZ_EXPECT(*fs.Get(kConfigFileName) == file, "qvtest changed QVCONFIG.DAT");

  const ConfigRecord config = ConfigRecord::Decode(file);
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) CheckDatabase(fs, db, config);
  CheckAbbreviations(config);
  return 0;
}
