// ComposeProperty: every field of a generated property within what the configuration allows.
#include "testdata/PropertySynthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testdata/GeneratorRun.h"
#include "tests/testdata/Generator_support.h"

namespace qv {
namespace {

using qv::testing::SampleConfig;

// ComposeRun walks this order with a single random sequence, so reordering the entries hands each
// database different draws and changes which properties the sampled tests see.
constexpr DatabaseNo kAllDatabases[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

// Rentals and Re-calls share the scale taken from MaxRent, while Sales has its own from
// MaxSalePrice. The scales depend on the ceilings, so a test that changes a ceiling must compute
// them again; with MaxRent 100000 the rent scale is 394.
PriceScales ScalesFor(const ConfigRecord& c) { return {PriceScale(c.MaxRent), PriceScale(c.MaxSalePrice)}; }

// Keeps the inputs that made a property (its database and its number k) beside the result, so a
// check can compare record numbers with k and choose the rules that differ by database.
struct Generated {
  DatabaseNo db;
  int k;
  ComposedProperty p;
  std::uint64_t draws;  // draws this property took
};

// Properties composed one after another from one sequence, as a run makes them.
std::vector<Generated> ComposeRun(const ConfigRecord& config, std::uint32_t seed, int perDatabase) {
  // One generator serves the whole run, so each property begins where the last one stopped, and an
  // equal seed and configuration repeat the run.
  RandomSource random;
  random.SetState(seed);
  const PriceScales scales = ScalesFor(config);
  std::vector<Generated> out;
  for (DatabaseNo db : kAllDatabases) {
    // k starts again at 0 for each database, so record numbers are unique within a database but
    // not across the returned vector, which holds 3 * perDatabase entries.
    for (int k = 0; k < perDatabase; ++k) {
      const std::uint64_t before = random.Draws();
      ComposedProperty p = ComposeProperty(random, config, scales, k, db);
      // The counter is cumulative, so the difference from the value read before the call is what
      // this one property used. Another draw between the two readings would spoil the draw count
      // checked later.
      out.push_back({db, k, std::move(p), random.Draws() - before});
    }
  }
  return out;
}

// The first property of `db` that `match` accepts, composing on from `seed`.
std::optional<ComposedProperty> FindProperty(const ConfigRecord& config, DatabaseNo db,
                                             const std::function<bool(const ComposedProperty&)>& match,
                                             int limit = 200000) {
  // The start state is the constant 12345, so a search visits the same candidates in the same
  // order on each run for a given configuration and database.
  RandomSource random;
  random.SetState(12345);
  const PriceScales scales = ScalesFor(config);
  // The limit ends a search whose condition can't be met. The rarest one below needs one street of
  // 8, one kind of 6 and one district of 16, about 1 property in 768, so 200000 tries leave ample
  // room.
  for (int k = 0; k < limit; ++k) {
    // The number wraps to 0..499 while the random sequence runs on, so a repeated k still gives a
    // newly drawn property.
    ComposedProperty p = ComposeProperty(random, config, scales, k % 500, db);
    if (match(p)) return p;
  }
  // An empty result means the limit was reached without a match; callers assert has_value() before
  // they dereference it.
  return std::nullopt;
}

// rfind with start position 0 can match only at the front, so the rest of the string isn't
// searched. A string shorter than the prefix gives false, and an empty prefix matches.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool OneOf(const std::string& s, std::initializer_list<const char*> options) {
  return std::any_of(options.begin(), options.end(), [&](const char* o) { return s == o; });
}
// The set is read as a C string of single characters, so In('A', "HTRCA") is true. A zero byte is
// refused outright and never counts as a member.
bool In(char c, const char* set) { return c != 0 && std::string(set).find(c) != std::string::npos; }

// The numbers stay in text order, not as day and month: the caller assigns them by the configured
// date order. The default -1 lies outside the ranges the tests accept, so a malformed date fails
// there.
struct DateParts {
  int first = -1, second = -1, year = -1;
};
// "aa/bb/yy" into its three numbers; -1 each when the text is not of that form.
DateParts ParseDate(const std::string& t) {
  // Reads the two characters at `at` and `at + 1` without a bounds check, so it may be called only
  // once the length is known to be 8. The casts are needed because isdigit is undefined for
  // negative char values. A pair holding a non-digit gives -1 for that number alone.
  auto num = [&](int at) {
    return std::isdigit(static_cast<unsigned char>(t[at])) && std::isdigit(static_cast<unsigned char>(t[at + 1]))
               ? (t[at] - '0') * 10 + (t[at + 1] - '0')
               : -1;
  };
  // Must come before the calls of num, which index up to position 7. "01/02/88" passes and gives
  // 1, 2 and 88.
  if (t.size() != 8 || t[2] != '/' || t[5] != '/') return {};
  return {num(0), num(3), num(6)};
}

// ---------------------------------------------------------------------------

TEST(ShortDateText, WritesTwoDigitsEachInTheConfiguredOrder) {
  // The first four rows write two dates in both orders, so a swap of day and month shows. Single
  // digits need a leading zero, and the year keeps its last two digits: 2005 becomes "05".
  struct Case {
    int day, month, year;
    bool european;
    const char* text;
  } cases[] = {
      {1, 2, 1988, true, "01/02/88"},  {1, 2, 1988, false, "02/01/88"}, {28, 12, 1990, true, "28/12/90"},
      {28, 12, 1990, false, "12/28/90"}, {9, 10, 1986, true, "09/10/86"}, {15, 7, 2005, false, "07/15/05"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShortDateText(c.day, c.month, c.year, c.european), c.text) << c.day << " " << c.month;
}

// The expected values follow three rules: the step is ceiling / maxArea in whole numbers, the
// price is the smaller of area * step and the ceiling, and the code is the low 8 bits of 255 -
// price / scale. For area 99, ceiling 3000, largest area 100 and scale 12 that is step 30, price
// 2970, 2970 / 12 = 247, code 8. A higher price therefore gets a lower code while the quotient
// stays within 0..255.
TEST(ComputePrice, GrowsByTheStepAndStopsAtTheCeiling) {
  struct Case {
    std::uint16_t area;
    // Signed and up to INT_MAX, so the product needs more than 32 bits. 4295 * 999999 is
    // 4294995705, which would wrap to 28409 in 32 bits and slip under the ceiling as a false low
    // price.
    std::int32_t ceiling;
    std::uint16_t maxArea;
    // Passed in directly, so a row can fix the scale without going through PriceScale. A scale of
    // 0 can't be a divisor; the price itself then takes the place of the quotient.
    std::int32_t scale;
    std::int32_t price;
    std::uint8_t code;
    const char* why;
  } cases[] = {
      {99, 3000, 100, 12, 2970, 8, "metric step 30 below the largest area: 255 - 247"},
      {100, 3000, 100, 12, 3000, 5, "at the largest area the price is the ceiling: 255 - 250"},
      {559, 3000, 100, 12, 3000, 5, "above the largest area the product is capped"},
      {1200, 100000, 1000, 394, 100000, 2, "at the ceiling 100000 the code is 255 - 253"},
      {600, 100000, 7500, 394, 7800, 236, "step 13: 255 - 7800 div 394 = 255 - 19"},
      {600, 99999999, 7500, 393701, 7999800, 235, "a sale price: step 13333, 255 - 20"},
      {4295, 999999, 1, 3937, 999999, 1, "a product that wraps in 32 bits becomes the ceiling"},
      {5599, INT_MAX, 1, 8454660, INT_MAX, 1, "a product far beyond the 32-bit range"},
      {700, 100000, 0, 394, 100000, 2, "largest area 0: no step, the price is the ceiling"},
      {60, 100, 7650, 0, 0, 255, "ceiling below the largest area: step 0, price 0"},
      {60, 100, 1, 0, 100, 155, "scale 0 ranks by the price itself: 255 - 100"},
      {60, 126, 2, 0, 126, 129, "scale 0, the capped price: 255 - 126"},
      {60, 381, 1, 2, 381, 65, "a ceiling of 381 has the scale 2"},
      {100, -1000, 10, -4, -10000, 59, "a negative ceiling from a foreign file: 255 - 2500 = -2245, low 8 bits"},
  };
  for (const auto& c : cases) {
    const PriceAndCode pc = ComputePrice(c.area, c.ceiling, c.maxArea, c.scale);
    EXPECT_EQ(pc.Price, c.price) << c.why;
    EXPECT_EQ(pc.PriceCode, c.code) << c.why;
  }
}

// ---------------------------------------------------------------------------
// Field invariants over many properties of all three databases.

class ComposeInvariants : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// Checks each sampled property against ranges and against relations between its fields, without
// knowing the values drawn. The order and bounds of the draws are left to
// MakesEveryDrawInItsPlace, which reads the trace.
TEST_P(ComposeInvariants, EveryFieldHoldsAPlausibleValue) {
  const auto [metric, european] = GetParam();
  const ConfigRecord config = SampleConfig(metric, european);
  const PriceScales scales = ScalesFor(config);
  // 400 properties for each of three databases, 1200 in all, from a fixed seed. The counters below
  // must end above zero, so a smaller sample or another seed may miss a rare case and fail there.
  const auto run = ComposeRun(config, 0x1234ABCD, 400);

  int dayFirstSeen = 0, monthFirstSeen = 0, apartments = 0, singularBed = 0, singularBath = 0, cutAddresses = 0;
  for (const Generated& g : run) {
    const IndexRecord& ix = g.p.index;
    const MainRecord& mr = g.p.main;
    const CommentRecord& cr = g.p.comment;
    SCOPED_TRACE("database " + std::to_string(static_cast<int>(g.db)) + " property " + std::to_string(g.k));

    // Record numbers and links.
    EXPECT_EQ(ix.RecordNo, g.k);
    EXPECT_EQ(mr.RecordNo, g.k);
    // The main and comment records point at each other by the same number k, which is also the
    // index record's number.
    EXPECT_EQ(mr.CommentRecordNo, g.k);
    EXPECT_EQ(cr.MainRecordNo, g.k);
    EXPECT_EQ(cr.InUse, 1);
    for (auto link : mr.ExtraLinks) EXPECT_EQ(link, -1);

    // Type and floors: an apartment is on one floor.
    ASSERT_TRUE(In(ix.PropertyType, "HTRCA"));
    if (ix.PropertyType == 'A') {
      ++apartments;
      EXPECT_EQ(mr.Floors, '1');
    } else {
      EXPECT_TRUE(In(mr.Floors, "123"));
    }

    // Building: "NO. d " and a name and kind, at most 26 characters.
    const std::string building = mr.BuildingName.Text();
    // 26 is the longest possible text: "NO. 8 " has 6 characters, "PROSPEROUS " 11 and "BUILDING "
    // 9, trailing blank included.
    EXPECT_LE(mr.BuildingName.Length(), 26u);
    // Fatal, because the next line indexes positions 4 and 5.
    ASSERT_GE(building.size(), 6u);
    EXPECT_TRUE(StartsWith(building, "NO. ") && In(building[4], "12345678") && building[5] == ' ') << building;
    EXPECT_EQ(building.back(), ' ');

    // Address: street, kind, district, " HONG KONG.", cut to 48.
    ASSERT_GE(ix.District, 1);
    // The sample configuration sets MaxDistricts to 28, yet a generated district stays within
    // 1..16. The range is asserted fatally before the number is used to look up a name.
    ASSERT_LE(ix.District, 16);
    const std::string address = mr.Address.Text();
    // The whole text that would follow the street if nothing were cut; the stored address is
    // compared with it below.
    const std::string tail = std::string(GeneratedDistrictName(ix.District)) + " HONG KONG.";
    const auto districtAt = address.find(GeneratedDistrictName(ix.District));
    // Fatal, because substr throws when its start is npos.
    ASSERT_NE(districtAt, std::string::npos) << address;
    const std::string streetAndKind = address.substr(0, districtAt);
    // The arguments are in the reverse of the usual order: the stored remainder must be a prefix
    // of the full tail, so an address cut at 48 passes. The length check after it makes sure that
    // nothing shorter than the cut passes too.
    EXPECT_TRUE(StartsWith(tail, address.substr(districtAt))) << address;
    EXPECT_EQ(address.size(), std::min<std::size_t>(48, streetAndKind.size() + tail.size())) << address;
    // An address that fits in exactly 48 characters loses nothing and isn't counted.
    if (address.size() == 48 && streetAndKind.size() + tail.size() > 48) ++cutAddresses;
    const char* const kinds[] = {"ROAD ", "STREET ", "BOULEVARD ", "AVENUE ", "CRESCENT ", "LANE "};
    EXPECT_TRUE(std::any_of(std::begin(kinds), std::end(kinds), [&](const std::string& kind) {
      // Strictly longer, so a street name must stand before the kind. It also keeps the unsigned
      // subtraction in compare from wrapping.
      return streetAndKind.size() > kind.size() &&
             streetAndKind.compare(streetAndKind.size() - kind.size(), kind.size(), kind) == 0;
    })) << address;
    EXPECT_LE(ix.Deleted, 1);

    // Dates: first date 1988..1990 (or none in Re-calls), second 1986..1988.
    const DateParts entry = ParseDate(mr.EntryDate.Text());
    // Mapping the text positions back to day and month lets one range check serve both date
    // orders.
    const int entryDay = european ? entry.first : entry.second;
    const int entryMonth = european ? entry.second : entry.first;
    EXPECT_TRUE(entryDay >= 1 && entryDay <= 28 && entryMonth >= 1 && entryMonth <= 12) << mr.EntryDate.Text();
    EXPECT_TRUE(entry.year >= 86 && entry.year <= 88) << mr.EntryDate.Text();
    // Re-calls hold a month and a two-digit year in the index record and a zero date in the main
    // record. The other two databases do the reverse: a real available date, and zero in both
    // re-call fields.
    if (g.db == DatabaseNo::Recalls) {
      EXPECT_EQ(mr.AvailableDate.Text(), "00/00/00");
      EXPECT_TRUE(ix.RecallMonth >= 1 && ix.RecallMonth <= 12);
      EXPECT_TRUE(ix.RecallYear >= 88 && ix.RecallYear <= 91);
    } else {
      EXPECT_EQ(ix.RecallMonth, 0);
      EXPECT_EQ(ix.RecallYear, 0);
      const DateParts avail = ParseDate(mr.AvailableDate.Text());
      const int day = european ? avail.first : avail.second;
      const int month = european ? avail.second : avail.first;
      EXPECT_TRUE(day >= 1 && day <= 28 && month >= 1 && month <= 12) << mr.AvailableDate.Text();
      EXPECT_TRUE(avail.year >= 88 && avail.year <= 90) << mr.AvailableDate.Text();
      // A number above 12 can't be a month, so it shows which position holds the day. Days up to
      // 12 prove nothing and are left out.
      if (avail.first > 12) ++dayFirstSeen;
      if (avail.second > 12) ++monthFirstSeen;
    }
    if (entry.first > 12) ++dayFirstSeen;
    if (entry.second > 12) ++monthFirstSeen;

    // Area, its code and the bedrooms that follow from it.
    if (metric) {
      EXPECT_TRUE(mr.FloorArea >= 60 && mr.FloorArea <= 559);
      EXPECT_EQ(ix.AreaCode, mr.FloorArea / 3);
    } else {
      EXPECT_TRUE(mr.FloorArea >= 600 && mr.FloorArea <= 5599);
      EXPECT_EQ(ix.AreaCode, mr.FloorArea / 30);
    }
    // Both units give the same code range: 60 / 3 and 600 / 30 are 20, and 559 / 3 and 5599 / 30
    // are 186 in whole numbers.
    EXPECT_TRUE(ix.AreaCode >= 20 && ix.AreaCode <= 186);
    // Takes away the part that follows from the area and leaves the drawn part, 1 to 3. An area of
    // 5599 gives 5599 / 2000 = 2, so 5 bedrooms is the most.
    const int extraBedrooms = ix.Bedrooms - mr.FloorArea / (metric ? 200 : 2000);
    EXPECT_TRUE(ix.Bedrooms >= 1 && ix.Bedrooms <= 5 && extraBedrooms >= 1 && extraBedrooms <= 3);

    // Price: the step times the area, capped at the database's ceiling.
    const bool sales = g.db == DatabaseNo::Sales;
    // 64 bits, so the product of area and step below can't overflow in the test's own arithmetic.
    const std::int64_t ceiling = sales ? config.MaxSalePrice : config.MaxRent;
    const std::int64_t scale = sales ? scales.SaleScale : scales.RentScale;
    EXPECT_LE(mr.Price, ceiling);
    // The step is rounded down before it is multiplied: 100000 / 7500 is 13, so 600 square units
    // cost 7800, not 8000. With the sample configurations the drawn areas (up to 559 or 5599) stay
    // below MaxFloorArea (700 or 7500), so the cap isn't reached here; the tests with a small
    // MaxFloorArea reach it.
    EXPECT_EQ(mr.Price, std::min<std::int64_t>(ceiling, mr.FloorArea * (ceiling / config.MaxFloorArea)));
    EXPECT_EQ(ix.PriceCode, static_cast<std::uint8_t>(255 - mr.Price / scale));

    EXPECT_TRUE(OneOf(mr.View.Text(), {"Sea", "City", "Mountain", "Harbour"})) << mr.View.Text();

    // Flags and the blanks behind each 'N'.
    EXPECT_TRUE(ix.FeatureFlag1 == 'Y' ? In(mr.Feature1Detail, "CP") : ix.FeatureFlag1 == 'N' && mr.Feature1Detail == ' ');
    // && binds tighter than ?:, so the last part reads as one condition: without a 'Y' the flag
    // must be 'N' and the detail a blank.
    EXPECT_TRUE(ix.FeatureFlag2 == 'Y' ? In(mr.Feature2Detail, "C12345") : ix.FeatureFlag2 == 'N' && mr.Feature2Detail == ' ');
    EXPECT_TRUE(ix.FeatureFlag3 == 'Y' ? In(mr.Feature3Detail, "CP") : ix.FeatureFlag3 == 'N' && mr.Feature3Detail == ' ');
    // A draw is made for this flag as for its neighbours, but no value of it yields 'Y'.
    EXPECT_EQ(ix.FeatureFlag4, 'N');
    EXPECT_TRUE(ix.FeatureFlag5 == 'Y' ? In(mr.Feature5Detail, "UEGO") : ix.FeatureFlag5 == 'N' && mr.Feature5Detail == ' ');
    EXPECT_TRUE(In(ix.FeatureFlag6, "YN") && In(ix.FeatureFlag7, "YN") && In(ix.FeatureFlag8, "YN"));
    if (ix.FeatureFlag9 == 'Y') {
      EXPECT_TRUE(In(mr.Feature9DetailA, "1234") && In(mr.Feature9DetailB, "1234"));
    } else {
      EXPECT_EQ(ix.FeatureFlag9, 'N');
      EXPECT_EQ(mr.Feature9DetailA, ' ');
      EXPECT_EQ(mr.Feature9DetailB, ' ');
    }
    EXPECT_TRUE(In(ix.Furnishing, "UFS"));

    // Variable numeric fields: (M div 8 + a draw below M - M div 8) div 8.
    EXPECT_TRUE(mr.Numeric2 >= (config.MaxNumeric2 / 8) / 8 && mr.Numeric2 <= (config.MaxNumeric2 - 1) / 8);
    // For 64000 the sum runs from 8000 to 63999, so the stored value lies in 1000..7999. For 500
    // it runs from 62 to 499, which gives 7..62.
    EXPECT_TRUE(mr.Numeric1 >= (config.MaxNumeric1 / 8) / 8 && mr.Numeric1 <= (config.MaxNumeric1 - 1) / 8);

    EXPECT_TRUE(ix.AgeYears >= 0 && ix.AgeYears <= 50);
    // The lease year and the age share one draw: age 0 gives 1988 and age 50 gives 1938.
    EXPECT_EQ(mr.LeaseText.Text(), "75 years from " + std::to_string(1988 - ix.AgeYears));

    // Rooms: singular for one bedroom and one bathroom.
    const std::string b = std::to_string(ix.Bedrooms);
    const std::string rooms = mr.RoomsLine1.Text();
    const std::string bedPart = b + (ix.Bedrooms == 1 ? " bedroom, " : " bedrooms, ");
    // Fatal, because the bathroom text is cut out from the end of this prefix and substr would
    // throw on a shorter line.
    ASSERT_TRUE(StartsWith(rooms, bedPart)) << rooms;
    const std::string bath = rooms.substr(bedPart.size());
    EXPECT_TRUE(OneOf(bath, {"1 bathroom, living/dining", "2 bathrooms, living/dining", "3 bathrooms, living/dining"}))
        << rooms;
    if (ix.Bedrooms == 1) ++singularBed;
    if (bath[0] == '1') ++singularBath;
    EXPECT_TRUE(OneOf(mr.RoomsLine2.Text(), {"room, kitchen, servants room and bar. ", "room, kitchen, bar and store room.",
                                             "room, kitchen, servants room and store."}))
        << mr.RoomsLine2.Text();
    EXPECT_TRUE(OneOf(mr.FeeText.Text(), {"5%", "7%", "$10,000", "$5,000"}));
    EXPECT_TRUE(StartsWith(cr.Remark1.Text(), "Th"));
    EXPECT_EQ(cr.Remark2.Text()[0], '*');
    EXPECT_TRUE(StartsWith(cr.Remark3.Text(), "*Owner ") || StartsWith(cr.Remark3.Text(), "*Caretaker "));

    // The draws this property took: 37 always, one for the floors unless an
    // apartment, two for the re-call date, and one for each detail drawn.
    const std::uint64_t expectedDraws =
        37 + (ix.PropertyType != 'A') + (g.db == DatabaseNo::Recalls ? 2 : 0) + (ix.FeatureFlag1 == 'Y') +
        (ix.FeatureFlag2 == 'Y') + (ix.FeatureFlag2 == 'Y' && mr.Feature2Detail != 'C') + (ix.FeatureFlag3 == 'Y') +
        (ix.FeatureFlag5 == 'Y') + (ix.FeatureFlag9 == 'Y' ? 2 : 0);
    // A property that took one draw too many or too few shifts the sequence for those after it,
    // though its own fields may look right. Rentals and Sales range from 37 to 45 draws; Re-calls,
    // with their two extra, from 39 to 47.
    EXPECT_EQ(g.draws, expectedDraws);
  }
  // The date order follows the configuration: a component above 12 is a day.
  if (european) {
    EXPECT_GT(dayFirstSeen, 0);
    EXPECT_EQ(monthFirstSeen, 0);
  } else {
    EXPECT_EQ(dayFirstSeen, 0);
    EXPECT_GT(monthFirstSeen, 0);
  }
  // The sample is large enough to reach the cases the checks distinguish.
  EXPECT_GT(apartments, 0);
  // Needs both an area below one bedroom step (200 or 2000) and the lowest drawn value, so a very
  // small sample could miss it.
  EXPECT_GT(singularBed, 0);
  EXPECT_GT(singularBath, 0);
  EXPECT_GT(cutAddresses, 0);
}

// Two Bool generators give four instances. The tuple is unpacked as metric first, then european,
// so the order here must match the test body.
INSTANTIATE_TEST_SUITE_P(UnitsAndDateOrders, ComposeInvariants,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// ---------------------------------------------------------------------------
// The order of the draws: each bound in its place, each value in its field.

class TraceReader {
 public:
  // Keeps a reference to the trace, not a copy, so the vector must outlive the reader and stay
  // unchanged while it is read.
  explicit TraceReader(const std::vector<RandomSource::Drawn>& t) : t_(t) {}
  // The value of the next draw, which must have had bound n.
  int Take(std::uint16_t n) {
    // Reports a missing draw without ending the test; the 0 returned is a valid index into the
    // text tables, so the caller can go on.
    if (at_ >= t_.size()) {
      ADD_FAILURE() << "no draw left where one of bound " << n << " belongs";
      return 0;
    }
    // A wrong bound is reported, but the value is still handed back and the position moves on.
    // After one inserted or dropped draw the later mismatches are mostly consequences, so the
    // first failure is the one to read.
    EXPECT_EQ(t_[at_].n, n) << "draw " << at_;
    return t_[at_++].value;
  }
  // Take notices draws that are missing; this notices surplus ones at the end.
  bool Done() const { return at_ == t_.size(); }

 private:
  const std::vector<RandomSource::Drawn>& t_;
  std::size_t at_ = 0;
};

// Records the draws of one property, then replays them in order and derives each field from the
// value drawn for it. Swapping two draws, changing a bound or reordering a text table fails here
// even when the fields would still look plausible. The Take calls are therefore the specification
// of the sequence and must keep their order.
TEST(ComposeProperty, MakesEveryDrawInItsPlace) {
  // The drawn value is the index, so the order of entries counts in this table and those below,
  // and the length of each must equal the bound given to Take.
  const char* const kBuildingNames[] = {"BAGIO ", "UNIQUE ", "LUCKY ", "PROSPEROUS ", "SCENIC ",
                                        "HOLLYWOOD ", "BREAMAR ", "BRILLIANT ", "PARAMOUNT "};
  const char* const kBuildingKinds[] = {"VILLAS ", "TOWERS ", "HEIGHTS ", "GARDENS ", "COURT ",
                                        "BUILDING ", "CENTRE ", "MANSIONS ", "PLAZA "};
  const char* const kStreets[] = {"VENTRIS ", "EASY ", "SUNSET ", "PARK ", "ELM TREE ", "VICTORIA ", "PRINCE EDWARD ", "LARCH "};
  const char* const kKinds[] = {"ROAD ", "STREET ", "BOULEVARD ", "AVENUE ", "CRESCENT ", "LANE "};
  const char* const kViews[] = {"Sea", "City", "Mountain", "Harbour"};
  const char* const kFees[] = {"5%", "7%", "$10,000", "$5,000"};
  const char* const kRemarks1[] = {"The property is very well decorated.", "This is very handy for schools.",
                                   "This property features mini golf.", "This property features a mini gym."};
  const char* const kRemarks2[] = {"*This flat is in a very noisy position.", "*Only to be let to Japanese Companies.",
                                   "*Owner requires $20,000 deposit.", "*Owner prefers expats with no children."};
  const char* const kRemarks3[] = {"*Owner Mr. Tobias Quenwardell, The Lodge, Bermuda",
                                   "*Owner Mr Oru Fen-tai c/o Corvantis Pelmora Ltd",
                                   "*Owner Vell Ossa-ting 20, Cloud View Road, North Point",
                                   "*Owner T. R. Vask, Chai Chee Avenue, Singapore 1646",
                                   "*Caretaker Ah-Quil , on the premises Tel 5-1234567",
                                   "*Caretaker Safeguard Security Ltd  5-9876544",
                                   "*Caretaker Mrs Zeph Tel 3-34674435 evenings only",
                                   "*Caretaker Guardian Security and Management Ltd. 3-889977"};
  const char* const kEndings[] = {"servants room and bar. ", "bar and store room.", "servants room and store."};

  for (bool metric : {false, true}) {
    for (bool european : {true, false}) {
      ConfigRecord config = SampleConfig(metric, european);
      config.MaxNumeric2 = 777;  // bounds that stand out in the trace
      config.MaxNumeric1 = 64000;
      const PriceScales scales = ScalesFor(config);
      RandomSource random;
      // Adds 0 to 3, so the four combinations of unit and date order start from different states.
      random.SetState(0xC0FFEE + (metric ? 1 : 0) + (european ? 2 : 0));
      for (DatabaseNo db : kAllDatabases) {
        for (int k = 0; k < 60; ++k) {
          std::vector<RandomSource::Drawn> trace;
          // A new trace for each property, since TraceReader starts at the first entry and Done
          // expects the last one to belong to the same property.
          random.SetTrace(&trace);
          const ComposedProperty p = ComposeProperty(random, config, scales, k, db);
          // The generator outlives this vector, so the pointer is cleared before the vector goes
          // out of scope at the end of the pass.
          random.SetTrace(nullptr);
          const IndexRecord& ix = p.index;
          const MainRecord& mr = p.main;
          const CommentRecord& cr = p.comment;
          SCOPED_TRACE(::testing::Message() << "metric " << metric << " european " << european << " db "
                                            << static_cast<int>(db) << " k " << k);
          TraceReader d(trace);
          // Index 4 is 'A', the apartment. It gets no draw for the floors, so the next draw after
          // it is already the building's name.
          EXPECT_EQ(ix.PropertyType, "HTRCA"[d.Take(5)]);
          if (ix.PropertyType != 'A') {
            EXPECT_EQ(mr.Floors, '1' + d.Take(3));
          }
          // Name and kind are taken in separate statements because C++ leaves the order of
          // operands of + unspecified, and two Take calls in one expression could run in either
          // order. The house number is printed first but drawn third.
          std::string name = kBuildingNames[d.Take(9)];
          name += kBuildingKinds[d.Take(9)];
          EXPECT_EQ(mr.BuildingName.Text(), "NO. " + std::string(1, static_cast<char>('1' + d.Take(8))) + " " + name);
          std::string street = kStreets[d.Take(8)];
          street += kKinds[d.Take(6)];
          // One value of twelve, 11, marks the record as deleted.
          EXPECT_EQ(ix.Deleted, d.Take(12) == 11 ? 1 : 0);
          EXPECT_EQ(ix.District, d.Take(16) + 1);
          EXPECT_EQ(mr.Address.Text(),
                    (street + GeneratedDistrictName(ix.District) + " HONG KONG.").substr(0, 48));
          // The draws follow the order of the text: day before month in European order, month
          // before day otherwise. The same seed thus gives other dates when the date order
          // changes.
          int day1, month1;
          if (european) {
            day1 = d.Take(28) + 1;
            month1 = d.Take(12) + 1;
          } else {
            month1 = d.Take(12) + 1;
            day1 = d.Take(28) + 1;
          }
          const int year1 = 1988 + d.Take(3);
          // Day, month and year have been drawn by now for Re-calls as well, though that database
          // stores no available date. Two more draws then give its month and year.
          if (db == DatabaseNo::Recalls) {
            EXPECT_EQ(ix.RecallMonth, d.Take(12) + 1);
            EXPECT_EQ(ix.RecallYear, d.Take(4) + 88);
          } else {
            EXPECT_EQ(mr.AvailableDate.Text(), ShortDateText(day1, month1, year1, european));
          }
          EXPECT_EQ(mr.FloorArea, metric ? d.Take(500) + 60 : d.Take(5000) + 600);
          EXPECT_EQ(mr.View.Text(), kViews[d.Take(4)]);
          EXPECT_EQ(ix.Bedrooms, mr.FloorArea / (metric ? 200 : 2000) + d.Take(3) + 1);
          // The values are 0..8, so above 6 means 7 or 8, two in nine. The detail is drawn only
          // after a 'Y', which is why the number of draws varies.
          if (d.Take(9) > 6) {
            EXPECT_EQ(ix.FeatureFlag1, 'Y');
            EXPECT_EQ(mr.Feature1Detail, d.Take(9) > 6 ? 'P' : 'C');
          } else {
            EXPECT_EQ(ix.FeatureFlag1, 'N');
          }
          // The threshold is 5 here, so three values in nine give 'Y'. The detail itself may take
          // two draws: 7 or 8 gives 'C' at once, anything else asks for a digit from '1' to '5'.
          if (d.Take(9) > 5) {
            EXPECT_EQ(ix.FeatureFlag2, 'Y');
            if (d.Take(9) > 6) {
              EXPECT_EQ(mr.Feature2Detail, 'C');
            } else {
              EXPECT_EQ(mr.Feature2Detail, '1' + d.Take(5));
            }
          } else {
            EXPECT_EQ(ix.FeatureFlag2, 'N');
          }
          if (d.Take(9) > 6) {
            EXPECT_EQ(ix.FeatureFlag3, 'Y');
            EXPECT_EQ(mr.Feature3Detail, d.Take(9) > 6 ? 'P' : 'C');
          } else {
            EXPECT_EQ(ix.FeatureFlag3, 'N');
          }
          // 777 / 8 is 97, so the bound is 680 and the sum runs from 97 to 776; divided by 8 that
          // is 12..97. The second numeric field is drawn before the first.
          EXPECT_EQ(mr.Numeric2, (777 / 8 + d.Take(777 - 777 / 8)) / 8);
          EXPECT_EQ(mr.Numeric1, (8000 + d.Take(64000 - 8000)) / 8);
          d.Take(9);  // feature 4: drawn, never 'Y'
          if (d.Take(9) > 6) {
            EXPECT_EQ(ix.FeatureFlag5, 'Y');
            EXPECT_EQ(mr.Feature5Detail, "UEGO"[d.Take(4)]);
          } else {
            EXPECT_EQ(ix.FeatureFlag5, 'N');
          }
          EXPECT_EQ(ix.AgeYears, d.Take(51));
          EXPECT_EQ(ix.FeatureFlag6, d.Take(9) > 6 ? 'Y' : 'N');
          EXPECT_EQ(ix.FeatureFlag7, d.Take(9) > 6 ? 'Y' : 'N');
          EXPECT_EQ(ix.FeatureFlag8, d.Take(9) > 6 ? 'Y' : 'N');
          const int furnishing = d.Take(9);
          // 0..5 gives 'U', 6 and 7 give 'F', and 8 gives 'S'.
          EXPECT_EQ(ix.Furnishing, furnishing <= 5 ? 'U' : furnishing <= 7 ? 'F' : 'S');
          // Above 3 leaves five values in nine, so this flag is set more often than the others.
          if (d.Take(9) > 3) {
            EXPECT_EQ(ix.FeatureFlag9, 'Y');
            EXPECT_EQ(mr.Feature9DetailA, '1' + d.Take(4));
            EXPECT_EQ(mr.Feature9DetailB, '1' + d.Take(4));
          } else {
            EXPECT_EQ(ix.FeatureFlag9, 'N');
          }
          EXPECT_EQ(cr.Remark1.Text(), kRemarks1[d.Take(4)]);
          EXPECT_EQ(cr.Remark2.Text(), kRemarks2[d.Take(4)]);
          EXPECT_EQ(cr.Remark3.Text(), kRemarks3[d.Take(8)]);
          // Drawn after the remarks, though the text belongs to the main record. The search string
          // ends at " bath", so it fits both the singular and the plural.
          const int baths = d.Take(3) + 1;
          EXPECT_NE(mr.RoomsLine1.Text().find(", " + std::to_string(baths) + " bath"), std::string::npos);
          EXPECT_EQ(mr.RoomsLine2.Text(), std::string("room, kitchen, ") + kEndings[d.Take(3)]);
          EXPECT_EQ(mr.FeeText.Text(), kFees[d.Take(4)]);
          int day2, month2;
          if (european) {
            day2 = d.Take(28) + 1;
            month2 = d.Take(12) + 1;
          } else {
            month2 = d.Take(12) + 1;
            day2 = d.Take(28) + 1;
          }
          // Take must still be called to step past this draw, or the year would be read from the
          // wrong entry.
          d.Take(7);  // drawn, not used
          EXPECT_EQ(mr.EntryDate.Text(), ShortDateText(day2, month2, 1988 - d.Take(3), european));
          EXPECT_TRUE(d.Done()) << "draws left over";
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Edge cases, found by composing on until the draws come up.

TEST(ComposeProperty, CutsTheAddressToFortyEightCharacters) {
  struct Case {
    const char* streetAndKind;
    int district;
    const char* stored;
  } cases[] = {
      {"PRINCE EDWARD BOULEVARD ", 5, "PRINCE EDWARD BOULEVARD JARDINE`S LOOKOUT HONG K"},  // 52, cut
      {"PRINCE EDWARD STREET ", 5, "PRINCE EDWARD STREET JARDINE`S LOOKOUT HONG KONG"},     // 49, cut
      {"PRINCE EDWARD CRESCENT ", 5, "PRINCE EDWARD CRESCENT JARDINE`S LOOKOUT HONG KO"},   // 51, cut
      {"PRINCE EDWARD ROAD ", 5, "PRINCE EDWARD ROAD JARDINE`S LOOKOUT HONG KONG."},        // 47, fits
      {"PRINCE EDWARD BOULEVARD ", 15, "PRINCE EDWARD BOULEVARD TAI HANG ROAD HONG KONG."},  // 48, whole
  };
  const ConfigRecord config = SampleConfig();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The prefix has at most 24 characters, well inside the 48 kept, so the condition finds a
    // property whether or not its address was cut.
    const auto p = FindProperty(config, DatabaseNo::Rentals, [&](const ComposedProperty& q) {
      return q.index.District == c.district && StartsWith(q.main.Address.Text(), c.streetAndKind);
    });
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->main.Address.Text(), c.stored);
    // The first raw byte holds the length of the stored text, so it must show the length after the
    // cut.
    EXPECT_EQ(p->main.Address.Raw()[0], std::string(c.stored).size());
  }
}

TEST(ComposeProperty, StoresTheLongestBuildingNameWhole) {
  const auto p = FindProperty(SampleConfig(), DatabaseNo::Sales, [](const ComposedProperty& q) {
    // The condition leaves out the final blank, so the exact comparison below really tests that
    // the blank is kept.
    return StartsWith(q.main.BuildingName.Text(), "NO. 8 PROSPEROUS BUILDING");
  });
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->main.BuildingName.Text(), "NO. 8 PROSPEROUS BUILDING ");
  EXPECT_EQ(p->main.BuildingName.Length(), 26u);
}

// Two generators start from the same state and differ only in MaxNumeric1. Both must stay in step,
// which proves that a largest value of 0 still uses up its draw instead of skipping it.
TEST(ComposeProperty, ALargestNumericOfZeroGivesZeroAndKeepsTheDraw) {
  ConfigRecord zero = SampleConfig();
  zero.MaxNumeric1 = 0;
  ConfigRecord some = SampleConfig();
  some.MaxNumeric1 = 1000;
  RandomSource a, b;
  a.SetState(777);
  b.SetState(777);
  for (int k = 0; k < 200; ++k) {
    const ComposedProperty pz = ComposeProperty(a, zero, ScalesFor(zero), k, DatabaseNo::Rentals);
    ComposedProperty ps = ComposeProperty(b, some, ScalesFor(some), k, DatabaseNo::Rentals);
    EXPECT_EQ(pz.main.Numeric1, 0);
    // Everything else is the same property: the draw for field 1 was made in both.
    ps.main.Numeric1 = 0;
    EXPECT_EQ(pz.main.Encode(), ps.main.Encode());
    EXPECT_EQ(pz.index.Encode(), ps.index.Encode());
    EXPECT_EQ(pz.comment.Encode(), ps.comment.Encode());
  }
  // Equal states after 200 properties mean that whatever came next would be equal too.
  EXPECT_EQ(a.State(), b.State());
  EXPECT_EQ(a.Draws(), b.Draws());
}

TEST(ComposeProperty, MetricRentsStepByThirtyUpToTheCeiling) {
  ConfigRecord config = SampleConfig(/*metric=*/true);
  config.MaxRent = 3000;
  config.MaxFloorArea = 100;
  // Fatal, because the code 5 expected below rests on this scale: 3000 / 12 = 250, and 255 - 250 =
  // 5.
  ASSERT_EQ(PriceScale(config.MaxRent), 12);
  RandomSource random;
  random.SetState(99);
  int below = 0, above = 0;
  // Metric areas run from 60 to 559, so 40 values of 500 lie below the largest area of 100. About
  // 240 of the 3000 properties test the step, the others the ceiling.
  for (int k = 0; k < 3000; ++k) {
    const ComposedProperty p = ComposeProperty(random, config, ScalesFor(config), k % 500, DatabaseNo::Rentals);
    if (p.main.FloorArea < 100) {
      ++below;
      EXPECT_EQ(p.main.Price, 30 * p.main.FloorArea);
      if (p.main.FloorArea == 99) {
        EXPECT_EQ(p.main.Price, 2970);
      }
    } else {
      ++above;
      EXPECT_EQ(p.main.Price, 3000);
      EXPECT_EQ(p.index.PriceCode, 5);
    }
  }
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
}

TEST(ComposeProperty, APriceAtTheCeilingOf100000HasCode2) {
  ConfigRecord config = SampleConfig();
  config.MaxRent = 100000;
  config.MaxFloorArea = 1000;  // step 100: every area from 1000 up reaches the ceiling
  // With the scale 394 a price of 100000 gives 253, hence the code 2.
  ASSERT_EQ(PriceScale(config.MaxRent), 394);
  // Re-calls are priced from MaxRent like Rentals, so the changed rent ceiling applies to them.
  const auto p = FindProperty(config, DatabaseNo::Recalls,
                              [](const ComposedProperty& q) { return q.main.FloorArea >= 1000; });
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->main.Price, 100000);
  EXPECT_EQ(p->index.PriceCode, 2);
}

// Configurations no setup run writes, from a damaged or foreign file: nothing
// divides by zero or overflows (the sanitizer build checks), prices stay at or
// below their ceilings.
TEST(ComposeProperty, SurvivesExtremeConfigurations) {
  // Covers both signs and both ends of the 32-bit range. Small ceilings matter because the scale
  // derived from them can be 0, as in the ComputePrice rows with scale 0, and must not become a
  // divisor.
  const std::int32_t ceilings[] = {INT_MIN, -1000, -1, 0, 1, 126, 127, 381, 999999, INT_MAX};
  // 0 would be the divisor of the price step, 1 makes the step as large as the ceiling itself, and
  // 65535 makes it 0 for the smaller ceilings.
  const std::uint16_t areas[] = {0, 1, 100, 65535};
  // Values on both sides of the division by 8. For 7 the fixed part is 0; for 8 it is 1 with a
  // draw below 7, so the sum is at most 7 and the field 0. For 65535 the field reaches at most
  // 8191.
  const std::uint16_t numerics[] = {0, 1, 7, 8, 65535};
  RandomSource random;
  random.SetState(4242);
  for (std::int32_t ceiling : ceilings) {
    for (std::uint16_t area : areas) {
      for (std::uint16_t numeric : numerics) {
        ConfigRecord config = SampleConfig(area == 100);
        config.MaxRent = ceiling;
        config.MaxSalePrice = ceiling;
        config.MaxFloorArea = area;
        config.MaxNumeric1 = numeric;
        config.MaxNumeric2 = numeric;
        // Replaces the unit that SampleConfig set, so the numeric value decides it here: 0 and
        // 65535 are divisible by 3 and give metric, while 1, 7 and 8 don't.
        config.MetricAreas = static_cast<char>(numeric % 3 == 0 ? 'Y' : 'x');  // any other character is "no"
        for (DatabaseNo db : kAllDatabases) {
          // 32767 is the largest signed 16-bit number, so the record numbers are tried at that
          // limit too. The scales are computed anew since the ceilings change with each
          // configuration.
          const ComposedProperty p = ComposeProperty(random, config, ScalesFor(config), 32767, db);
          // Holds for negative ceilings as well: with -1000 and a largest area of 65535 the step
          // is 0, and the smaller of 0 and -1000 is the ceiling.
          EXPECT_LE(p.main.Price, ceiling);
          EXPECT_LE(p.main.Numeric1, numeric == 0 ? 0 : (numeric - 1) / 8);
          EXPECT_EQ(p.main.RecordNo, 32767);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// SkipProperty takes the very draws of ComposeProperty, bound for bound and
// value for value, so that a chunk placed in the sequence by skipping the
// properties before it composes what composing them all would have. Every
// branch of the draws is met: apartments and the other types, the features'
// second and third draws, Re-calls' extra dates, a bound of 0 for the numeric
// fields, both date orders and both units.
TEST(SkipProperty, TakesTheDrawsOfComposePropertyInTheirOrder) {
  struct Case {
    bool metric, european;
    // The pairs give the numeric draws the bounds 680 and 56000, 0 and 0, 57344 and 1, and 11 and
    // 8, from M - M / 8 in whole numbers.
    std::uint16_t maxNumeric2, maxNumeric1;
  } cases[] = {{false, true, 777, 64000}, {true, false, 0, 0}, {true, true, 65535, 1}, {false, false, 12, 9}};
  for (const Case& c : cases) {
    ConfigRecord config = SampleConfig(c.metric, c.european);
    config.MaxNumeric2 = c.maxNumeric2;
    config.MaxNumeric1 = c.maxNumeric1;
    const PriceScales scales = ScalesFor(config);
    for (DatabaseNo db : kAllDatabases) {
      SCOPED_TRACE(::testing::Message() << "metric " << c.metric << " european " << c.european << " numeric "
                                        << c.maxNumeric2 << "/" << c.maxNumeric1 << " db " << static_cast<int>(db));
      RandomSource composing, skipping;
      composing.SetState(0x5EED0000u + static_cast<std::uint32_t>(db));
      // Copying the state starts both generators at the same point; from there nothing but their
      // own draws moves them.
      skipping.SetState(composing.State());
      std::set<std::size_t> lengths;
      for (int k = 0; k < 2000; ++k) {
        // Both traces are new in each pass and are set before the first draw of that pass. After
        // the last pass the generators still point at destroyed vectors, so no draw may follow the
        // loop unless the trace is set again.
        std::vector<RandomSource::Drawn> composed, skipped;
        composing.SetTrace(&composed);
        skipping.SetTrace(&skipped);
        ComposeProperty(composing, config, scales, k, db);
        // Takes neither the scales nor k, because neither has an effect on which draws are made.
        // The configuration is needed for the unit, the date order and the numeric bounds.
        SkipProperty(skipping, config, db);
        // Fatal, because the loop below indexes both traces up to the length of the composed one.
        ASSERT_EQ(skipped.size(), composed.size()) << k;
        for (std::size_t i = 0; i < composed.size(); ++i) {
          ASSERT_EQ(skipped[i].n, composed[i].n) << k << " draw " << i;
          ASSERT_EQ(skipped[i].value, composed[i].value) << k << " draw " << i;
        }
        // Checked after each property, so a difference is reported at the k where it begins and
        // not at the end of the run.
        ASSERT_EQ(skipping.State(), composing.State()) << k;
        lengths.insert(composed.size());
      }
      EXPECT_EQ(skipping.Draws(), composing.Draws());
      // The conditional draws all came up: from the fewest a property takes
      // to the most, every count between.
      EXPECT_EQ(lengths.size(), *lengths.rbegin() - *lengths.begin() + 1);
      // Nine counts are possible in each database, 37 to 45 or, for Re-calls, 39 to 47. Asking for
      // seven allows the rare extremes to be absent from the 2000 properties.
      EXPECT_GE(lengths.size(), 7u);
    }
  }
}

}  // namespace
}  // namespace qv
