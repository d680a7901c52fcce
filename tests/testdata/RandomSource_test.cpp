// The generator's pseudo-random sequence: its seed from the clock, its formula, its bounds, its trace.
#include "testdata/RandomSource.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(RandomSource, SeedsFromSecondAndHundredthAboveHourAndMinute) {
  RandomSource r;
  r.Seed(TimeOfDay{13, 45, 27, 89});
  // (27 * 256 + 89) * 65536 + (13 * 256 + 45) = 7001 * 65536 + 3373 = 458817536 + 3373
  EXPECT_EQ(r.State(), 458820909u);
  r.Seed(TimeOfDay{23, 59, 59, 99});
  // (59 * 256 + 99) * 65536 + (23 * 256 + 59) = 15203 * 65536 + 5947
  EXPECT_EQ(r.State(), 996343808u + 5947u);
}

// Seeded at 00:00:00.01, so S = 1 * 65536 = 0x00010000; the multiplier
// 134775813 is 0x08088405.
//  step 1: 0x00010000 * 0x08088405 keeps only the low half 0x8405 of the
//          multiplier, shifted up: 0x84050000; + 1 = 0x84050001.
//          S div 65536 = 0x8405 = 33797, mod 100 = 97.
//  step 2: 0x84050001 * 0x08088405 = 0x84050000 * 0x08088405 + 0x08088405.
//          The first part is (0x8405 * 0x8405 mod 65536) << 16; 33797^2 =
//          1142237209 = 0x44152819, so it is 0x28190000. 0x28190000 + 0x08088405
//          + 1 = 0x30218406. S div 65536 = 0x3021 = 12321, mod 100 = 21.
//  step 3: by the same working, 0x30218406 * 0x08088405 + 1 = 0x88EAAC1F
//          (mod 2^32); 0x88EA = 35050, mod 100 = 50.
//  step 4: 0x064D589C; 0x064D = 1613, mod 100 = 13.
TEST(RandomSource, FirstDrawsFollowTheFormula) {
  RandomSource r;
  r.Seed(TimeOfDay{0, 0, 0, 1});
  ASSERT_EQ(r.State(), 0x00010000u);
  EXPECT_EQ(r.Draw(100), 97);
  EXPECT_EQ(r.State(), 0x84050001u);
  EXPECT_EQ(r.Draw(100), 21);
  EXPECT_EQ(r.State(), 0x30218406u);
  EXPECT_EQ(r.Draw(100), 50);
  EXPECT_EQ(r.Draw(100), 13);
  EXPECT_EQ(r.State(), 0x064D589Cu);
  EXPECT_EQ(r.Draws(), 4u);
}

TEST(RandomSource, DrawOfZeroGivesZeroAndStillTakesItsStep) {
  RandomSource r;
  r.Seed(TimeOfDay{0, 0, 0, 1});
  EXPECT_EQ(r.Draw(100), 97);
  EXPECT_EQ(r.Draw(0), 0);
  EXPECT_EQ(r.State(), 0x30218406u);  // the second step of the working above
  EXPECT_EQ(r.Draw(100), 50);         // the third value, not the second
}

TEST(RandomSource, DrawsStayBelowTheirBound) {
  // With bound 1 every value is 0. From the state after step 2 of the working
  // above, the next high half is 0x88EA = 35050, below the largest bound 65535.
  for (std::uint16_t n : {1, 2, 3, 7, 28, 5000, 65535}) {
    RandomSource r;
    r.SetState(0xDEADBEEF);
    for (int i = 0; i < 2000; ++i) ASSERT_LT(r.Draw(n), n) << "bound " << n;
  }
  RandomSource big;
  big.SetState(0x30218406u);
  EXPECT_EQ(big.Draw(65535), 35050);
}

TEST(RandomSource, TraceRecordsEachBoundAndValue) {
  std::vector<RandomSource::Drawn> trace;
  RandomSource r;
  r.Seed(TimeOfDay{0, 0, 0, 1});
  r.SetTrace(&trace);
  r.Draw(100);
  r.Draw(0);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].n, 100);
  EXPECT_EQ(trace[0].value, 97);
  EXPECT_EQ(trace[1].n, 0);
  EXPECT_EQ(trace[1].value, 0);
}

}  // namespace
}  // namespace qv
