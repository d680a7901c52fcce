// Fuzz target: any bytes as the index and main files of the three databases
// (each file may be missing), any pair of stored configurations as OldConfig
// and Config, then ConvertDatabases with the change flags of that pair.
//
// Promised whatever the files hold: no crash and no undefined behaviour; a
// database without an index file is skipped; one whose main file is missing
// (error 2) or shorter than its index (error 100) ends the conversion with that
// error, naming the main file, and stays as it was together with every database
// after it; every database converted keeps the size of its files and every
// byte outside the converted fields: the price code of each index record and
// the floor area and the characters of the two dates of each main record. Those
// hold what the rules of the conversion give, worked out here on their own.
// No file is left behind that was not there before.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "common/RecordCodec.h"
#include "platform/DosError.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/ConvertDatabases.h"
#include "setup/SetupSession.h"
#include "tests/fuzz/FuzzSupport.h"

namespace qv::fuzz {
namespace {

// Where the converted fields lie in the shared record layouts: the price
// code in the index record; the floor area, the price and the two dates (a
// length byte, then 8 characters) in the main record.
constexpr std::size_t kPriceCodeAt = 5;
constexpr std::size_t kFloorAreaAt = 6;
constexpr std::size_t kPriceAt = 8;
constexpr std::size_t kEntryDateAt = 35;
constexpr std::size_t kAvailableDateAt = 44;
constexpr double kSquareFeetPerMetre = 10.76;

struct Rules {
  bool recode = false;
  std::int32_t ceiling = 0;
  std::int32_t scale = 0;
  bool swapDates = false;
  bool toMetres = false;
  bool toFeet = false;
};

Rules RulesFor(DatabaseNo db, const ConfigRecord& config, const ConfigRecord& old) {
  Rules r;
  const bool sales = db == DatabaseNo::Sales;
  r.ceiling = sales ? config.MaxSalePrice : config.MaxRent;
  r.recode = sales ? config.MaxSalePrice != old.MaxSalePrice : config.MaxRent != old.MaxRent;
  r.scale = r.ceiling / 254;
  r.swapDates = config.EuropeanDates != old.EuropeanDates;
  r.toMetres = config.MetricAreas == 'Y' && old.MetricAreas != 'Y';
  r.toFeet = config.MetricAreas != 'Y' && old.MetricAreas == 'Y';
  return r;
}

std::uint8_t ExpectedPriceCode(std::int32_t price, const Rules& r) {
  if (price >= r.ceiling) return 0;
  // A ceiling below 254 has no scale; its prices all take the cheapest rank.
  if (r.scale == 0) return 255;
  const std::int64_t code = 255 - static_cast<std::int64_t>(price) / r.scale;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(code) & 0xFF);
}

std::uint16_t ExpectedFloorArea(std::uint16_t area, const Rules& r) {
  if (r.toMetres) return static_cast<std::uint16_t>(std::llround(area / kSquareFeetPerMetre));
  if (r.toFeet) return static_cast<std::uint16_t>(std::min<long long>(std::llround(area * kSquareFeetPerMetre), 65535));
  return area;
}

bool IsDateCharacter(std::size_t at) {
  return (at > kEntryDateAt && at <= kEntryDateAt + 8) || (at > kAvailableDateAt && at <= kAvailableDateAt + 8);
}

// A date: characters 4 to 6, then 1 to 3, then 7 and 8 of the text as long as
// its length (at most 8) says; the characters behind it stay.
void CheckDate(const std::uint8_t* before, const std::uint8_t* after, bool swapped, const std::string& where) {
  const std::size_t length = std::min<std::size_t>(before[0], 8);
  QV_FUZZ_EXPECT(after[0] == before[0] || (before[0] > 8 && after[0] == 8), where + ": length byte changed");
  std::string expected(before + 1, before + 9);
  if (swapped) {
    std::string text;
    for (std::size_t i : {3, 4, 5, 0, 1, 2, 6, 7})
      if (i < length) text.push_back(static_cast<char>(before[1 + i]));
    expected.replace(0, text.size(), text);
  }
  QV_FUZZ_EXPECT(std::string(after + 1, after + 9) == expected, where + ": characters");
}

void CheckConverted(const Bytes& indexBefore, const Bytes& indexAfter, const Bytes& mainBefore,
                    const Bytes& mainAfter, const Rules& r, const std::string& name) {
  QV_FUZZ_EXPECT(indexAfter.size() == indexBefore.size() && mainAfter.size() == mainBefore.size(),
                 name + ": a file changed its size");
  const std::size_t count = indexBefore.size() / IndexRecord::kSize;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string where = name + " record " + std::to_string(k);
    const std::uint8_t* ib = indexBefore.data() + k * IndexRecord::kSize;
    const std::uint8_t* ia = indexAfter.data() + k * IndexRecord::kSize;
    const std::uint8_t* mb = mainBefore.data() + k * MainRecord::kSize;
    const std::uint8_t* ma = mainAfter.data() + k * MainRecord::kSize;

    for (std::size_t j = 0; j < IndexRecord::kSize; ++j)
      QV_FUZZ_EXPECT(j == kPriceCodeAt || ia[j] == ib[j], where + ": index byte " + std::to_string(j) + " changed");
    const auto price = static_cast<std::int32_t>(DecodeFixed32(mb + kPriceAt));
    QV_FUZZ_EXPECT(ia[kPriceCodeAt] == (r.recode ? ExpectedPriceCode(price, r) : ib[kPriceCodeAt]),
                   where + ": price code " + std::to_string(ia[kPriceCodeAt]) + " for price " + std::to_string(price));

    for (std::size_t j = 0; j < MainRecord::kSize; ++j) {
      if (j == kFloorAreaAt || j == kFloorAreaAt + 1 || j == kEntryDateAt || j == kAvailableDateAt ||
          IsDateCharacter(j))
        continue;
      QV_FUZZ_EXPECT(ma[j] == mb[j], where + ": main byte " + std::to_string(j) + " changed");
    }
    const std::uint16_t area = DecodeFixed16(mb + kFloorAreaAt);
    QV_FUZZ_EXPECT(DecodeFixed16(ma + kFloorAreaAt) == ExpectedFloorArea(area, r),
                   where + ": floor area " + std::to_string(area) + " became " +
                       std::to_string(DecodeFixed16(ma + kFloorAreaAt)));
    CheckDate(mb + kEntryDateAt, ma + kEntryDateAt, r.swapDates, where + " entry date");
    CheckDate(mb + kAvailableDateAt, ma + kAvailableDateAt, r.swapDates, where + " available date");
  }
  // Main records beyond the index's count, and parts shorter than a record, are carried over.
  QV_FUZZ_EXPECT(std::equal(indexBefore.begin() + static_cast<std::ptrdiff_t>(count * IndexRecord::kSize),
                            indexBefore.end(), indexAfter.begin() + static_cast<std::ptrdiff_t>(count * IndexRecord::kSize)),
                 name + ": the index's trailing bytes changed");
  QV_FUZZ_EXPECT(std::equal(mainBefore.begin() + static_cast<std::ptrdiff_t>(count * MainRecord::kSize),
                            mainBefore.end(), mainAfter.begin() + static_cast<std::ptrdiff_t>(count * MainRecord::kSize)),
                 name + ": the main file's records beyond the index changed");
}

}  // namespace
}  // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  using namespace qv::fuzz;
  ByteReader in(data, size);
  const ConversionInput input = ConversionInput::Read(in);
  constexpr DatabaseNo kOrder[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

  MemoryFileSystem fs;
  for (int i = 0; i < 3; ++i) {
    // Stored under the generator's spelling; the conversion opens them under its own.
    const DatabaseFiles names = GeneratorFileNames(kOrder[i]);
    if (input.databases[i].index) fs.Put(names.index, *input.databases[i].index);
    if (input.databases[i].main) fs.Put(names.main, *input.databases[i].main);
  }
  const Snapshot before = Take(fs);

  FakeConsole console;
  WatchedFileSystem watched(fs, nullptr);
  SetupSession session(console, watched);
  session.OldConfig = ConfigRecord::Decode(input.oldConfig);
  session.Config = ConfigRecord::Decode(input.newConfig);

  std::optional<DosError> error;
  try {
    ConvertDatabases(session);
  } catch (const DosError& e) {
    error = e;
  }
  const Snapshot after = Take(fs);
  QV_FUZZ_EXPECT(after.size() == before.size(), "files were left behind or lost: " + FirstDifference(before, after));

  bool stopped = false;
  for (int i = 0; i < 3; ++i) {
    const DatabaseFiles names = GeneratorFileNames(kOrder[i]);
    const std::string mainName = SetupFileNames(kOrder[i]).main;
    const std::string index = Upper(names.index), main = Upper(names.main);
    const bool unchanged = before.contains(index) == after.contains(index) &&
                           before.contains(main) == after.contains(main) &&
                           (!before.contains(index) || before.at(index) == after.at(index)) &&
                           (!before.contains(main) || before.at(main) == after.at(main));
    if (stopped || !before.contains(index)) {
      QV_FUZZ_EXPECT(unchanged, names.main + ": a database after a failure, or without index, changed");
      continue;
    }
    const std::size_t count = before.at(index).size() / IndexRecord::kSize;
    int expectedCode = 0;
    if (!before.contains(main)) {
      expectedCode = kFileNotFound;
    } else if (before.at(main).size() / MainRecord::kSize < count) {
      expectedCode = kDiskReadError;
    }
    if (expectedCode != 0) {
      QV_FUZZ_EXPECT(error && error->Code() == expectedCode && error->File() == mainName,
                     "expected error " + std::to_string(expectedCode) + " on " + mainName + ", got " +
                         (error ? error->Report() : std::string("none")));
      QV_FUZZ_EXPECT(unchanged, names.main + ": a database that could not be converted changed");
      stopped = true;
      continue;
    }
    CheckConverted(before.at(index), after.at(index), before.at(main), after.at(main),
                   RulesFor(kOrder[i], session.Config, session.OldConfig), names.main);
  }
  QV_FUZZ_EXPECT(stopped || !error, "unexpected " + (error ? error->Report() : std::string()));
  return 0;
}
