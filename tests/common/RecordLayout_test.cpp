// The byte layouts of the four shared records, as the main program reads
// them, and the promise that a record read and written unchanged is the same
// bytes, whatever lies behind its string lengths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/PropertyRecords.h"

namespace qv {
namespace {

// One row of an expected layout: a field's name, where its first byte lies in the encoded record,
// and how many bytes it takes there.
struct Field {
  std::string name;
  std::size_t offset;
  std::size_t size;
};

// Walks both lists in step, so the order of the rows counts as well: a field renamed, moved or
// resized fails under its own name. The calling test names R explicitly, since it cannot be
// deduced from the argument.
template <class R>
void ExpectLayout(const std::vector<Field>& expected) {
  const auto actual = RecordLayout<R>();
  // Must stop here on a mismatch, because the loop indexes both lists by the same position and
  // would read past the shorter one. The assertion leaves this helper only; the calling test goes
  // on.
  ASSERT_EQ(actual.size(), expected.size());
  std::size_t end = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].offset, expected[i].offset);
    EXPECT_EQ(actual[i].size, expected[i].size);
    end = expected[i].offset + expected[i].size;
  }
  // After the loop `end` belongs to the last row, so this catches bytes in the record beyond its
  // last field. For ConfigRecord the last row gives 450 + 5 = 455.
  EXPECT_EQ(end, R::kSize);
}

// A text takes one byte more than its capacity, for the length in front: CurrencySymbol, a
// string[4], has 5 bytes, and Numeric1Label, a string[15], has 16.
TEST(RecordLayout, ConfigRecordIs455BytesInFileOrder) {
  EXPECT_EQ(ConfigRecord::kSize, 455u);
  ExpectLayout<ConfigRecord>({
      {"MinFloorArea", 0, 2},
      {"MaxFloorArea", 2, 2},
      {"MinNumeric1", 4, 2},
      {"MaxNumeric1", 6, 2},
      {"MinNumeric2", 8, 2},
      {"MaxNumeric2", 10, 2},
      {"MinRent", 12, 4},
      {"MaxRent", 16, 4},
      {"MinSalePrice", 20, 4},
      {"MaxSalePrice", 24, 4},
      {"MaxDistricts", 28, 1},
      {"VideoMode", 29, 1},
      {"LeftMargin", 30, 1},
      {"ClientPageLength", 31, 1},
      {"InternalPageLength", 32, 1},
      {"PrintoutMessage", 33, 46},
      {"PrnReset", 79, 4},
      {"PrnNlqOn", 83, 4},
      {"PrnUnderlineOn", 87, 4},
      {"PrnUnderlineOff", 91, 4},
      {"PrnEnlargedOn", 95, 4},
      {"PrnEnlargedOff", 99, 4},
      {"Numeric1IsMoney", 103, 1},
      {"Numeric2IsMoney", 104, 1},
      {"EuropeanDates", 105, 1},
      {"MetricAreas", 106, 1},
      {"EjectAfterPrint", 107, 1},
      {"Numeric2Abbrev", 108, 16},
      {"YesNo1Abbrev", 124, 16},
      {"YesNo2Abbrev", 140, 16},
      {"Numeric1Abbrev", 156, 16},
      {"Numeric1Label", 172, 16},
      {"Numeric1Suffix", 188, 16},
      {"Numeric1LabelUpper", 204, 16},
      {"Numeric2Label", 220, 16},
      {"Numeric2LabelUpper", 236, 16},
      {"Numeric2Suffix", 252, 16},
      {"YesNo1Label", 268, 16},
      {"YesNo1LabelUpper", 284, 16},
      {"YesNo2Label", 300, 16},
      {"YesNo2LabelUpper", 316, 16},
      {"Text1Label", 332, 16},
      {"Text1LabelUpper", 348, 16},
      {"Text2Label", 364, 16},
      {"Text2LabelUpper", 380, 16},
      {"YesNo1Comment", 396, 27},
      {"YesNo2Comment", 423, 27},
      {"CurrencySymbol", 450, 5},
  });
}

// Two words and then eighteen single bytes, 2 * 2 + 18 = 22, with no padding between them.
TEST(RecordLayout, IndexRecordIs22Bytes) {
  EXPECT_EQ(IndexRecord::kSize, 22u);
  ExpectLayout<IndexRecord>({
      {"RecordNo", 0, 2},
      {"AgeYears", 2, 2},
      {"AreaCode", 4, 1},
      {"PriceCode", 5, 1},
      {"Bedrooms", 6, 1},
      {"RecallMonth", 7, 1},
      {"RecallYear", 8, 1},
      {"District", 9, 1},
      {"PropertyType", 10, 1},
      {"FeatureFlag1", 11, 1},
      {"FeatureFlag2", 12, 1},
      {"FeatureFlag3", 13, 1},
      {"FeatureFlag4", 14, 1},
      {"FeatureFlag5", 15, 1},
      {"FeatureFlag6", 16, 1},
      {"FeatureFlag7", 17, 1},
      {"FeatureFlag8", 18, 1},
      {"FeatureFlag9", 19, 1},
      {"Furnishing", 20, 1},
      {"Deleted", 21, 1},
  });
}

// ExtraLinks is a single row although it holds six two-byte integers, which fill bytes 16 to 27.
TEST(RecordLayout, MainRecordIs315Bytes) {
  EXPECT_EQ(MainRecord::kSize, 315u);
  ExpectLayout<MainRecord>({
      {"RecordNo", 0, 2},
      {"Numeric1", 2, 2},
      {"Numeric2", 4, 2},
      {"FloorArea", 6, 2},
      {"Price", 8, 4},
      {"CommentRecordNo", 12, 4},
      {"ExtraLinks", 16, 12},
      {"Floors", 28, 1},
      {"Feature1Detail", 29, 1},
      {"Feature3Detail", 30, 1},
      {"Feature5Detail", 31, 1},
      {"Feature9DetailA", 32, 1},
      {"Feature9DetailB", 33, 1},
      {"Feature2Detail", 34, 1},
      {"EntryDate", 35, 9},
      {"AvailableDate", 44, 9},
      {"View", 53, 9},
      {"RoomsLine1", 62, 61},
      {"RoomsLine2", 123, 61},
      {"LeaseText", 184, 27},
      {"FeeText", 211, 27},
      {"BuildingName", 238, 28},
      {"Address", 266, 49},
  });
}

// The remarks are 61 bytes each, so MainRecordNo lands at 1 + 3 * 61 = 184, directly behind the
// last of them.
TEST(RecordLayout, CommentRecordIs186Bytes) {
  EXPECT_EQ(CommentRecord::kSize, 186u);
  ExpectLayout<CommentRecord>({
      {"InUse", 0, 1},
      {"Remark1", 1, 61},
      {"Remark2", 62, 61},
      {"Remark3", 123, 61},
      {"MainRecordNo", 184, 2},
  });
}

// Numbers are little-endian with the signedness of their type: a word of FFFFh
// is 65535, an integer of FFFFh is -1.
TEST(RecordEncoding, NumbersAreLittleEndianWithTheirSignedness) {
  std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  bytes[2] = 0xFF;  // MaxFloorArea
  bytes[3] = 0xFF;
  bytes[16] = 0x04;  // MaxRent
  bytes[17] = 0x03;
  bytes[18] = 0x02;
  bytes[19] = 0x01;
  // Lowest byte first, these four make FFFFFFFEh, which is -2 only if the value is read as signed.
  bytes[20] = 0xFE;  // MinSalePrice = -2
  bytes[21] = 0xFF;
  bytes[22] = 0xFF;
  bytes[23] = 0xFF;
  const ConfigRecord c = ConfigRecord::Decode(bytes);
  EXPECT_EQ(c.MaxFloorArea, 65535u);
  EXPECT_EQ(c.MaxRent, 0x01020304);
  EXPECT_EQ(c.MinSalePrice, -2);

  MainRecord m;
  m.RecordNo = -1;
  m.Numeric2 = 0xBEEF;
  m.Price = 123456789;  // 075BCD15h
  // Element i starts at byte 16 + 2 * i, so the checks below find -1 at 16, 2 at 18 and 6 at 26.
  m.ExtraLinks = {-1, 2, -3, 4, -5, 6};
  const auto mb = m.Encode();
  EXPECT_EQ(mb[0], 0xFF);
  EXPECT_EQ(mb[1], 0xFF);
  EXPECT_EQ(mb[4], 0xEF);
  EXPECT_EQ(mb[5], 0xBE);
  EXPECT_EQ((std::vector<int>{mb[8], mb[9], mb[10], mb[11]}), (std::vector<int>{0x15, 0xCD, 0x5B, 0x07}));
  EXPECT_EQ(mb[16], 0xFF);
  EXPECT_EQ(mb[17], 0xFF);
  EXPECT_EQ(mb[18], 0x02);
  EXPECT_EQ(mb[19], 0x00);
  EXPECT_EQ(mb[26], 0x06);
  // Element 4 lies in bytes 24 and 25 as FBh FFh; reading it back as -5 shows that the sign
  // survives inside the array too.
  EXPECT_EQ(MainRecord::Decode(mb).ExtraLinks[4], -5);

  CommentRecord cr;
  cr.MainRecordNo = 0x1234;
  cr.Remark2 = "ab";
  const auto cb = cr.Encode();
  // The test never sets InUse, so this 1 is the value a newly made record starts with.
  EXPECT_EQ(cb[0], 1);  // InUse
  // Remark2 starts at 62 with its length, and its characters follow from 63.
  EXPECT_EQ(cb[62], 2);
  EXPECT_EQ(cb[63], 'a');
  EXPECT_EQ(cb[184], 0x34);
  EXPECT_EQ(cb[185], 0x12);
}

// The generator comes in by reference, so each call continues the sequence where the previous one
// stopped and the record types do not all see the same bytes.
template <class R>
void ExpectRandomBytesRoundTrip(std::mt19937& rng) {
  // Drawn as int and narrowed afterwards, because the standard does not allow the distribution to
  // be instantiated with a byte type.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::array<std::uint8_t, R::kSize> bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
    const R r = R::Decode(bytes);
    // Stops at the first round that fails instead of printing up to 200 differing records.
    ASSERT_EQ(r.Encode(), bytes) << "round " << round;
  }
}

// Random bytes carry garbage behind the string lengths and length bytes above
// the capacities; all of it must survive a decode and encode.
TEST(RecordEncoding, RandomBytesDecodeAndEncodeBackUnchanged) {
  // A fixed seed, so a failing round comes back on the next run with the same standard library.
  std::mt19937 rng(20240611);
  ExpectRandomBytesRoundTrip<ConfigRecord>(rng);
  ExpectRandomBytesRoundTrip<IndexRecord>(rng);
  ExpectRandomBytesRoundTrip<MainRecord>(rng);
  ExpectRandomBytesRoundTrip<CommentRecord>(rng);
}

TEST(RecordEncoding, LengthByteAboveCapacityReadsClampedAndIsKept) {
  std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  // 'x' is 120, so every text not touched below also gets a length byte above its capacity, and
  // the comparison at the end covers them as well.
  for (auto& b : bytes) b = 'x';
  bytes[450] = 200;  // CurrencySymbol, string[4]
  // One above the capacity, the smallest length that has to be clamped.
  bytes[172] = 16;   // Numeric1Label, string[15]
  bytes[79] = 0;     // PrnReset, empty with garbage behind
  const ConfigRecord c = ConfigRecord::Decode(bytes);
  EXPECT_EQ(c.CurrencySymbol.Length(), 4u);
  EXPECT_EQ(c.CurrencySymbol.Text(), "xxxx");
  EXPECT_EQ(c.Numeric1Label.Text(), std::string(15, 'x'));
  EXPECT_EQ(c.PrnReset.Text(), "");
  // Clamping belongs to reading the text alone: the stored 200 and 16 must come back as they were,
  // not as 4 and 15.
  EXPECT_EQ(c.Encode(), bytes);
}

TEST(RecordEncoding, ABufferShorterThanTheRecordIsRefused) {
  // One byte short of the 22 an index record needs.
  const std::array<std::uint8_t, 21> shortIndex{};
  EXPECT_THROW(IndexRecord::Decode(shortIndex), std::invalid_argument);
  ShortString<8> s;
  // A ShortString<8> needs 9 bytes, its length byte and 8 characters, so a buffer as long as the
  // capacity is still one too short.
  const std::array<std::uint8_t, 8> shortString{};
  EXPECT_THROW(s.Decode(shortString), std::invalid_argument);
}

// An unedited field keeps its raw bytes; an edited one changes only its own.
TEST(RecordEncoding, EditingOneFieldChangesOnlyItsBytes) {
  std::mt19937 rng(7);
  std::array<std::uint8_t, MainRecord::kSize> bytes;
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  MainRecord m = MainRecord::Decode(bytes);
  m.FloorArea = 0x0102;
  // View occupies bytes 53 to 61. The new text writes the length 3 and three characters, 53 to 56;
  // bytes 57 to 61 must keep the random tail, which the last branch below checks.
  m.View = "Sea";
  const auto out = m.Encode();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 6) EXPECT_EQ(out[i], 0x02);
    else if (i == 7) EXPECT_EQ(out[i], 0x01);
    else if (i >= 53 && i <= 56) EXPECT_EQ(out[i], (std::array<int, 4>{3, 'S', 'e', 'a'}[i - 53]));
    else EXPECT_EQ(out[i], bytes[i]) << "byte " << i;
  }
}

}  // namespace
}  // namespace qv
