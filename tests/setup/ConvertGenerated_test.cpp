// Databases as the generator writes them, converted by the save step: only
// the converted fields change, every other byte of the three databases stays.
#include <gtest/gtest.h>

#include "common/Real6.h"
#include "common/RecordCodec.h"
#include "setup/ConvertDatabases.h"
#include "testdata/GeneratorRun.h"
#include "tests/setup/ConvertDatabases_support.h"
#include "tests/setup/Scenario_support.h"

namespace qv {
namespace {

// The configuration has to be on file before the generator runs, and the databases are captured
// right after it, before a test changes any setting. The order of `before` is Rentals, Recalls,
// Sales, so index 2 means Sales.
struct Generated {
  explicit Generated(const ConfigRecord& stored) : sc(stored) {
    sc.PutConfigFile(stored);
    sc.console.SetTime({10, 42, 17, 33});
    RunGenerator(sc.console, sc.files);
    for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
      before.push_back(test::GetDatabase(sc.files, db));
    comments = sc.FileBytes("rentcomm.dta");
  }
  test::Scenario sc;
  std::vector<test::DatabaseBytes> before;
  std::vector<std::uint8_t> comments;
};

// Each record pair of `after` is `before`'s with the conversion applied to
// the converted fields alone.
void ExpectConverted(const test::DatabaseBytes& before, const test::DatabaseBytes& after,
                     const RecordConversion& c, std::uint16_t expectedFirstArea) {
  // The loop decodes record k from both sides, so unequal sizes must end the check first. A failed
  // ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(after.index.size(), before.index.size());
  ASSERT_EQ(after.main.size(), before.main.size());
  const std::size_t count = before.index.size() / IndexRecord::kSize;
  // Without a record the loop would pass having checked nothing, and record 0 could not be read
  // below.
  ASSERT_GT(count, 0u);
  for (std::size_t k = 0; k < count; ++k) {
    IndexRecord i = test::IndexAt(before, k);
    MainRecord m = test::MainAt(before, k);
    // The expected record is built with the conversion's own helpers, so the loop proves which
    // bytes change. The values themselves are checked apart from them, by the first area here and
    // the date text in the caller.
    if (c.recodePrices) i.PriceCode = RecodePrice(m.Price, c.ceiling, c.scale);
    if (c.swapDates) {
      SwapDayAndMonth(m.AvailableDate);
      SwapDayAndMonth(m.EntryDate);
    }
    m.FloorArea = ConvertFloorArea(m.FloorArea, c.area);
    // Comparing encoded records also covers the bytes behind the string lengths, which a
    // comparison of texts would miss.
    ASSERT_EQ(test::IndexAt(after, k).Encode(), i.Encode()) << "index record " << k;
    ASSERT_EQ(test::MainAt(after, k).Encode(), m.Encode()) << "main record " << k;
  }
  EXPECT_EQ(test::MainAt(after, 0).FloorArea, expectedFirstArea);
}

TEST(ConvertGenerated, EveryByteOutsideTheConvertedFieldsStays) {
  ConfigRecord stored = test::SampleConfig();  // European dates, square feet
  Generated g(stored);
  // This is a reference into the session, so the changes below are what SaveAndConvert sees, while
  // `stored` keeps the old settings for the flags.
  ConfigRecord& config = g.sc.config();
  config.MetricAreas = 'Y';
  config.EuropeanDates = 'N';
  config.MaxRent = 1000;
  config.MaxSalePrice = 2500000;
  // The keys are queued before the call that consumes them; the next test answers with a capital
  // Y.
  g.sc.Type("\ry");
  SaveAndConvert(g.sc.session);

  const ChangeFlags flags = ComputeChangeFlags(config, stored);
  const DatabaseNo dbs[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};
  for (std::size_t d = 0; d < 3; ++d) {
    const test::DatabaseBytes after = test::GetDatabase(g.sc.files, dbs[d]);
    const std::uint16_t area = test::MainAt(g.before[d], 0).FloorArea;
    ExpectConverted(g.before[d], after, ConversionFor(dbs[d], flags, config),
                    static_cast<std::uint16_t>(RoundHalfAway(area / 10.76)));
    // A generated date is always a whole dd/mm/yy text; its day and month swap.
    const std::string entry = test::MainAt(g.before[d], 0).EntryDate.Text();
    // The three pieces turn "25/12/93" into "12/" + "25/" + "93".
    EXPECT_EQ(test::MainAt(after, 0).EntryDate.Text(), entry.substr(3, 3) + entry.substr(0, 3) + entry.substr(6));
  }
  EXPECT_EQ(g.sc.FileBytes("rentcomm.dta"), g.comments);
}

// The opposite direction multiplies: 100 square metres become 1076 square feet.
TEST(ConvertGenerated, SquareMetresBackToFeet) {
  ConfigRecord stored = test::SampleConfig();
  stored.MetricAreas = 'Y';
  stored.MaxFloorArea = 700;
  Generated g(stored);
  g.sc.config().MetricAreas = 'N';
  g.sc.Type("\rY");
  SaveAndConvert(g.sc.session);
  const ChangeFlags flags = ComputeChangeFlags(g.sc.config(), stored);
  const test::DatabaseBytes after = test::GetDatabase(g.sc.files, DatabaseNo::Sales);
  const std::uint16_t area = test::MainAt(g.before[2], 0).FloorArea;
  ExpectConverted(g.before[2], after, ConversionFor(DatabaseNo::Sales, flags, g.sc.config()),
                  static_cast<std::uint16_t>(RoundHalfAway(area * 10.76)));
  // The area code stays the one of the old unit.
  EXPECT_EQ(test::IndexAt(after, 0).AreaCode, test::IndexAt(g.before[2], 0).AreaCode);
}

}  // namespace
}  // namespace qv
