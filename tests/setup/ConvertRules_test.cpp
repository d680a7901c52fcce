// The conversion rules one by one: change flags, price codes, dates, floor
// areas, which database gets which, and the bytes of a record pair.
#include <gtest/gtest.h>

#include <cmath>

#include "common/Real6.h"
#include "common/RecordCodec.h"
#include "common/ConvertRules.h"
#include "tests/setup/ConvertDatabases_support.h"

namespace qv {
namespace {

// Settings and records are put through the conversion rules and the results are compared with
// tables of worked values. ComputeChangeFlags compares two configurations, ConversionFor turns the
// flags into instructions for one database, and ConvertRecordPair applies those to an encoded
// index and main record. The rules for prices, dates and areas are also checked alone, so a wrong
// byte in a record pair can be traced to one rule.
ConfigRecord Config(char metric, char european, std::int32_t maxRent, std::int32_t maxSale) {
  ConfigRecord c;
  c.MetricAreas = metric;
  c.EuropeanDates = european;
  c.MaxRent = maxRent;
  c.MaxSalePrice = maxSale;
  return c;
}

struct FlagsCase {
  const char* what;
  ConfigRecord old;
  ConfigRecord now;
  bool on, off, rent, sale, dates;
};

TEST(ConvertRules, ChangeFlagsFollowTheExactCharacters) {
  const FlagsCase cases[] = {
      {"nothing", Config('N', 'Y', 1000, 9000), Config('N', 'Y', 1000, 9000), 0, 0, 0, 0, 0},
      {"feet to metres", Config('N', 'Y', 1000, 9000), Config('Y', 'Y', 1000, 9000), 1, 0, 0, 0, 0},
      {"metres to feet", Config('Y', 'Y', 1000, 9000), Config('N', 'Y', 1000, 9000), 0, 1, 0, 0, 0},
      {"lower-case y is not metric", Config('Y', 'Y', 1000, 9000), Config('y', 'Y', 1000, 9000), 0, 1, 0, 0, 0},
      {"stray character to N: both feet", Config('X', 'Y', 1000, 9000), Config('N', 'Y', 1000, 9000), 0, 0, 0, 0, 0},
      {"stray character to Y", Config('?', 'Y', 1000, 9000), Config('Y', 'Y', 1000, 9000), 1, 0, 0, 0, 0},
      {"date order", Config('N', 'Y', 1000, 9000), Config('N', 'N', 1000, 9000), 0, 0, 0, 0, 1},
      {"date flag compared raw: n to N", Config('N', 'n', 1000, 9000), Config('N', 'N', 1000, 9000), 0, 0, 0, 0, 1},
      {"rent ceiling", Config('N', 'Y', 1000, 9000), Config('N', 'Y', 1001, 9000), 0, 0, 1, 0, 0},
      {"sale ceiling", Config('N', 'Y', 1000, 9000), Config('N', 'Y', 1000, 8999), 0, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // The new configuration goes first and the stored one second. Swapped, feet to metres would be
    // reported as metres to feet, while the ceiling rows would still pass.
    const ChangeFlags f = ComputeChangeFlags(c.now, c.old);
    EXPECT_EQ(f.MetricSwitchedOn, c.on) << c.what;
    EXPECT_EQ(f.MetricSwitchedOff, c.off) << c.what;
    EXPECT_EQ(f.RentCeilingChanged, c.rent) << c.what;
    EXPECT_EQ(f.SaleCeilingChanged, c.sale) << c.what;
    EXPECT_EQ(f.DateOrderChanged, c.dates) << c.what;
    EXPECT_EQ(f.Any(), c.on || c.off || c.rent || c.sale || c.dates) << c.what;
  }
}

TEST(ConvertRules, OtherSettingsChangeNothing) {
  ConfigRecord old = Config('N', 'Y', 1000, 9000);
  ConfigRecord now = old;
  now.VideoMode = 1;
  now.Numeric1Label = "Something else";
  now.PrnReset = "\x1b@";
  now.MinRent = 5;
  now.MaxFloorArea = 1;
  EXPECT_FALSE(ComputeChangeFlags(now, old).Any());
}

TEST(ConvertRules, DivisorsDropTheRemainder) {
  // Each quotient is the ceiling divided by 254 and cut toward zero: 1000 gives 3 and not 4, 253
  // gives 0, and -300 gives -1 where rounding down would give -2.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {1000, 3}, {999999, 3937}, {254, 1}, {381, 1}, {508, 2}, {253, 0}, {0, 0}, {-300, -1}, {99999999, 393700}};
  for (auto [ceiling, divisor] : cases) EXPECT_EQ(PriceDivisor(ceiling), divisor) << ceiling;
}

struct PriceCase {
  std::int32_t ceiling;
  std::int32_t price;
  int code;
};

TEST(ConvertRules, PriceCodes) {
  const PriceCase cases[] = {
      {1000, 450, 105},
      {1000, 1000, 0},    // at the ceiling
      {1000, 5000, 0},    // above it
      {1000, 999, 178},   // 255 - 333 = -78, kept as its low 8 bits
      {1000, 0, 255},
      {999999, 999998, 1},
      {999999, 500, 255},
      {999999, 3937, 254},
      {1000, -3, 0},      // 255 - (-1) = 256: low 8 bits
      // A ceiling below 254 has no scale: every price under it is the cheapest.
      {100, 50, 255},
      {100, 100, 0},
      {0, -5, 255},
      // A negative stored ceiling: the lowest price divided by -1 does not overflow.
      {-254, INT32_MIN, 255},
  };
  // The divisor comes from the same ceiling as the comparison. For ceiling 1000 it is 3, so price
  // 450 gives 255 - 150 = 105; for ceiling 100 it is 0, and the code has to be found without
  // dividing by it.
  for (const auto& c : cases)
    EXPECT_EQ(RecodePrice(c.price, c.ceiling, PriceDivisor(c.ceiling)), c.code)
        << "ceiling " << c.ceiling << " price " << c.price;
}

TEST(ConvertRules, DatesSwapDayAndMonth) {
  // Each result is what characters 4 to 6, then 1 to 3, then 7 and 8 give when joined. For "25/12"
  // that is "12", then "25/", then nothing, so the slash ends up last.
  const std::pair<const char*, const char*> cases[] = {
      {"25/12/93", "12/25/93"},
      {"12/25/93", "25/12/93"},
      {"00/00/00", "00/00/00"},
      {"", ""},
      {"25/12", "1225/"},     // positions beyond the length contribute nothing
      {"25/1", "125/"},
      {"ab", "ab"},
      {"25/12/9", "12/25/9"},
  };
  for (auto [before, after] : cases) {
    ShortString<8> date;
    // The filler goes in before Assign because it also overwrites the length byte, which Assign
    // then sets again.
    date.Raw().fill('#');
    date.Assign(before);
    // The copy is taken before the swap, so it has the same bytes behind the text. The two texts
    // of a row are equally long, which lets the whole arrays be compared.
    ShortString<8> expected = date;
    expected.Assign(after);
    SwapDayAndMonth(date);
    EXPECT_EQ(date.Text(), after) << before;
    // The bytes behind the length stay as they were.
    EXPECT_EQ(date.Raw(), expected.Raw()) << before;
  }
}

// The swapped date keeps at most its 8 characters: the length byte that was
// out of range is stored as 8.
TEST(ConvertRules, DateWithAnOutOfRangeLengthByteIsStoredAsEightCharacters) {
  for (std::uint8_t length : {9, 200, 255}) {
    ShortString<8> date("25/12/93");
    date.Raw()[0] = length;
    SwapDayAndMonth(date);
    EXPECT_EQ(date.Raw()[0], 8) << int{length};
    EXPECT_EQ(date.Text(), "12/25/93") << int{length};
  }
}

struct AreaCase {
  std::uint16_t area;
  AreaChange change;
  std::uint16_t converted;
};

TEST(ConvertRules, FloorAreas) {
  // Areas are divided by 10.76 for metres and multiplied by it for feet, then rounded to the
  // nearest whole number: 200 / 10.76 = 18.59 gives 19, and 19 * 10.76 = 204.44 gives 204.
  const AreaCase cases[] = {
      {1076, AreaChange::ToMetres, 100},
      {5, AreaChange::ToMetres, 0},
      {6, AreaChange::ToMetres, 1},      // 0.557...
      {0, AreaChange::ToMetres, 0},
      {200, AreaChange::ToMetres, 19},
      {65535, AreaChange::ToMetres, 6091},
      {100, AreaChange::ToFeet, 1076},
      {765, AreaChange::ToFeet, 8231},
      {19, AreaChange::ToFeet, 204},     // so 200 square feet come back as 204
      {300, AreaChange::ToFeet, 3228},
      {6090, AreaChange::ToFeet, 65528},
      {6091, AreaChange::ToFeet, 65535},  // 65539.16 does not fit: the largest area
      {65535, AreaChange::ToFeet, 65535},
      {1234, AreaChange::Keep, 1234},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConvertFloorArea(c.area, c.change), c.converted) << c.area;
}

TEST(ConvertRules, PackageFactorAndPlainDecimalFactorAgreeOnEveryArea) {
  // The counter is wider than an area because a 16-bit one would wrap from 65535 to 0 and the loop
  // would not end.
  for (std::uint32_t a = 0; a <= 65535; ++a) {
    const auto area = static_cast<std::uint16_t>(a);
    const std::int64_t metres = RoundHalfAway(a / 10.76);
    // From 6091 upwards the result in feet exceeds 16 bits, so the expected value is capped before
    // the comparison.
    const std::int64_t feet = std::min<std::int64_t>(RoundHalfAway(a * 10.76), 65535);
    ASSERT_EQ(ConvertFloorArea(area, AreaChange::ToMetres), metres) << a;
    ASSERT_EQ(ConvertFloorArea(area, AreaChange::ToFeet), feet) << a;
  }
}

struct DatabaseCase {
  const char* what;
  DatabaseNo db;
  ChangeFlags flags;
  bool recode;
  std::int32_t ceiling;
};

TEST(ConvertRules, EachDatabaseIsRecodedWithItsOwnCeiling) {
  // The two ceilings lie far apart, so a database given the wrong one shows at once: 1000 has
  // scale 3 and 500000 has scale 1968. Both values are expected even in the rows without recoding.
  ConfigRecord config = Config('N', 'Y', 1000, 500000);
  ChangeFlags rent;
  rent.RentCeilingChanged = true;
  ChangeFlags sale;
  sale.SaleCeilingChanged = true;
  const DatabaseCase cases[] = {
      {"rentals, rent changed", DatabaseNo::Rentals, rent, true, 1000},
      {"re-calls, rent changed", DatabaseNo::Recalls, rent, true, 1000},
      {"sales, rent changed", DatabaseNo::Sales, rent, false, 500000},
      {"rentals, sale changed", DatabaseNo::Rentals, sale, false, 1000},
      {"re-calls, sale changed", DatabaseNo::Recalls, sale, false, 1000},
      {"sales, sale changed", DatabaseNo::Sales, sale, true, 500000},
  };
  for (const auto& c : cases) {
    const RecordConversion r = ConversionFor(c.db, c.flags, config);
    EXPECT_EQ(r.recodePrices, c.recode) << c.what;
    EXPECT_EQ(r.ceiling, c.ceiling) << c.what;
    EXPECT_EQ(r.scale, PriceDivisor(c.ceiling)) << c.what;
    EXPECT_FALSE(r.swapDates) << c.what;
    EXPECT_EQ(r.area, AreaChange::Keep) << c.what;
  }
}

TEST(ConvertRules, DatesAndAreasChangeInEveryDatabase) {
  ChangeFlags f;
  f.DateOrderChanged = true;
  f.MetricSwitchedOff = true;
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const RecordConversion r = ConversionFor(db, f, Config('N', 'N', 1000, 9000));
    EXPECT_TRUE(r.swapDates);
    EXPECT_EQ(r.area, AreaChange::ToFeet);
    EXPECT_FALSE(r.recodePrices);
  }
}

// The bytes of the converted fields within their records.
struct Touched {
  // One mark per byte, all false at first. The size stands in parentheses after the type because
  // braces would take it as an element.
  std::vector<bool> index = std::vector<bool>(IndexRecord::kSize);
  std::vector<bool> main = std::vector<bool>(MainRecord::kSize);
};

// Marks the bytes from `from` up to but not including `to`, counted from the start of the named
// field. A name that is not in the layout marks nothing, so a change to that field then fails the
// byte comparison.
template <class R>
void Mark(std::vector<bool>& bytes, std::string_view field, std::size_t from, std::size_t to) {
  for (const auto& f : RecordLayout<R>())
    if (f.name == field)
      for (std::size_t i = f.offset + from; i < f.offset + to; ++i) bytes[i] = true;
}

TEST(ConvertRules, ARecordPairChangesOnlyItsConvertedFields) {
  // Filled in by hand to switch on every conversion at once; ceiling and scale must belong
  // together, here 1000 and 3.
  RecordConversion all;
  all.recodePrices = true;
  all.ceiling = 1000;
  all.scale = PriceDivisor(1000);
  all.swapDates = true;
  all.area = AreaChange::ToMetres;

  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    const test::RecordPair pair = test::NoisyPair({450, 1076, "25/12/93", "01/02/94"}, seed);
    auto index = pair.index.Encode();
    auto main = pair.main.Encode();
    // ConvertRecordPair works on the two byte arrays in place, so the copies have to be taken
    // before the call.
    const auto indexBefore = index;
    const auto mainBefore = main;
    ConvertRecordPair(index, main, all);

    const IndexRecord i = IndexRecord::Decode(index);
    const MainRecord m = MainRecord::Decode(main);
    EXPECT_EQ(i.PriceCode, 105);
    // The area code in the index record must stay as it was even though the floor area in the main
    // record is converted.
    EXPECT_EQ(i.AreaCode, pair.index.AreaCode);
    EXPECT_EQ(m.FloorArea, 100);
    EXPECT_EQ(m.EntryDate.Text(), "12/25/93");
    EXPECT_EQ(m.AvailableDate.Text(), "02/01/94");

    Touched t;
    Mark<IndexRecord>(t.index, "PriceCode", 0, 1);
    Mark<MainRecord>(t.main, "FloorArea", 0, 2);
    Mark<MainRecord>(t.main, "EntryDate", 1, 9);       // the characters, not the length
    Mark<MainRecord>(t.main, "AvailableDate", 1, 9);
    for (std::size_t b = 0; b < IndexRecord::kSize; ++b) {
      if (!t.index[b]) {
        EXPECT_EQ(index[b], indexBefore[b]) << "index byte " << b << " seed " << seed;
      }
    }
    for (std::size_t b = 0; b < MainRecord::kSize; ++b) {
      if (!t.main[b]) {
        EXPECT_EQ(main[b], mainBefore[b]) << "main byte " << b << " seed " << seed;
      }
    }
  }
}

TEST(ConvertRules, ARecordPairWithNothingToDoStaysAsItWas) {
  const test::RecordPair pair = test::NoisyPair({450, 1076, "25/12/93", "01/02/94"}, 3);
  auto index = pair.index.Encode();
  auto main = pair.main.Encode();
  // A default RecordConversion requests nothing. Comparing encoded bytes instead of decoded fields
  // also catches a record that was decoded and written back differently.
  ConvertRecordPair(index, main, RecordConversion{});
  EXPECT_EQ(index, pair.index.Encode());
  EXPECT_EQ(main, pair.main.Encode());
}

}  // namespace
}  // namespace qv
