// Each record with every field set to its own value, against the bytes the
// main program expects, written out here by hand from its record definitions
// rather than from the field tables of the code: two fields of the same size
// that change places give other bytes here even when every round trip still
// agrees with itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/PropertyRecords.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian numbers and Pascal strings (length byte, then the characters)
// at the given offsets of a record.
class Image {
 public:
  // The image starts as zeros, so every byte a test leaves unset is expected to be zero in the
  // encoded record, the unused tail behind each string included.
  explicit Image(std::size_t size) : bytes_(size, 0) {}
  // The offset goes through at(), which throws past the end, so a wrong offset fails the test
  // instead of writing outside the buffer. Each setter returns the image so that calls can be
  // chained.
  Image& U8(std::size_t at, std::uint8_t v) {
    bytes_.at(at) = v;
    return *this;
  }
  // Low byte first: U16(0, 0x0102) puts 02 at offset 0 and 01 at offset 1. U32 is built from two
  // of these, low half first.
  Image& U16(std::size_t at, std::uint16_t v) { return U8(at, v & 0xFF).U8(at + 1, v >> 8); }
  Image& U32(std::size_t at, std::uint32_t v) { return U16(at, v & 0xFFFF).U16(at + 2, v >> 16); }
  // Knows nothing of the field's capacity: a text longer than its field would run on into the next
  // one, so callers keep to the record definition. The length has to fit its single byte.
  Image& Str(std::size_t at, const std::string& text) {
    U8(at, static_cast<std::uint8_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) U8(at + 1 + i, static_cast<std::uint8_t>(text[i]));
    return *this;
  }
  const Bytes& Get() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Compares byte by byte so that a failure gives the offset, from which the misplaced field can be
// found. The sizes are asserted first because the loop indexes both sides by the size of one. For
// the way back the decoded record is encoded again, so the record needs no equality operator.
template <class R>
void ExpectBytes(const R& record, const Image& expected) {
  const auto encoded = record.Encode();
  const Bytes actual(encoded.begin(), encoded.end());
  ASSERT_EQ(actual.size(), expected.Get().size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_EQ(actual[i], expected.Get()[i]) << "byte " << i;
  // And the same bytes read back give the same fields.
  EXPECT_EQ(R::Decode(expected.Get()).Encode(), encoded);
}

TEST(KnownRecords, IndexRecord) {
  IndexRecord r;
  r.RecordNo = 0x0102;
  // Signed fields are expected in two's complement: -2 is 0xFFFE, stored as FE FF.
  r.AgeYears = -2;
  r.AreaCode = 3;
  r.PriceCode = 4;
  r.Bedrooms = 5;
  r.RecallMonth = 6;
  r.RecallYear = 7;
  r.District = 8;
  r.PropertyType = 'F';
  r.FeatureFlag1 = 'a';
  r.FeatureFlag2 = 'b';
  r.FeatureFlag3 = 'c';
  r.FeatureFlag4 = 'd';
  r.FeatureFlag5 = 'e';
  r.FeatureFlag6 = 'f';
  r.FeatureFlag7 = 'g';
  r.FeatureFlag8 = 'h';
  r.FeatureFlag9 = 'i';
  r.Furnishing = 'P';
  r.Deleted = 9;
  Image b(22);
  b.U16(0, 0x0102).U16(2, 0xFFFE).U8(4, 3).U8(5, 4).U8(6, 5).U8(7, 6).U8(8, 7).U8(9, 8).U8(10, 'F');
  // The nine flags lie together at offsets 11 to 19, so a letter out of sequence shows which two
  // have changed places.
  for (int i = 0; i < 9; ++i) b.U8(11 + i, static_cast<std::uint8_t>('a' + i));
  b.U8(20, 'P').U8(21, 9);
  ExpectBytes(r, b);
}

TEST(KnownRecords, MainRecord) {
  MainRecord r;
  r.RecordNo = 0x0102;
  r.Numeric1 = 0x0304;
  r.Numeric2 = 0x0506;
  // Above 32767, so the field has to keep it as an unsigned 16-bit number. The links below are
  // signed, and -16 is expected as 0xFFF0.
  r.FloorArea = 0xFEDC;
  r.Price = 0x0A0B0C0D;
  r.CommentRecordNo = -3;
  r.ExtraLinks = {11, 12, 13, 14, 15, -16};
  r.Floors = '2';
  // The detail letters are set in their stored order, offsets 29 to 34: both details of feature 9
  // come before the one of feature 2.
  r.Feature1Detail = 'A';
  r.Feature3Detail = 'B';
  r.Feature5Detail = 'C';
  r.Feature9DetailA = 'D';
  r.Feature9DetailB = 'E';
  r.Feature2Detail = 'G';
  r.EntryDate = "01/02/93";
  r.AvailableDate = "03/04/94";
  r.View = "Sea";
  r.RoomsLine1 = "Two rooms";
  r.RoomsLine2 = "and a kitchen";
  r.LeaseText = "Five years";
  r.FeeText = "Two per cent";
  r.BuildingName = "Harbour House";
  r.Address = "1 Quay Street";
  Image b(315);
  b.U16(0, 0x0102).U16(2, 0x0304).U16(4, 0x0506).U16(6, 0xFEDC).U32(8, 0x0A0B0C0D).U32(12, 0xFFFFFFFD);
  b.U16(16, 11).U16(18, 12).U16(20, 13).U16(22, 14).U16(24, 15).U16(26, 0xFFF0);
  b.U8(28, '2').U8(29, 'A').U8(30, 'B').U8(31, 'C').U8(32, 'D').U8(33, 'E').U8(34, 'G');
  // Each string takes its capacity plus a length byte, so the offsets follow from one another: the
  // 60-character line at 62 ends where the next begins, 62 + 61 = 123, and the 48-character
  // address at 266 closes the record at 315.
  b.Str(35, "01/02/93").Str(44, "03/04/94").Str(53, "Sea").Str(62, "Two rooms").Str(123, "and a kitchen");
  b.Str(184, "Five years").Str(211, "Two per cent").Str(238, "Harbour House").Str(266, "1 Quay Street");
  ExpectBytes(r, b);
}

TEST(KnownRecords, CommentRecord) {
  CommentRecord r;
  r.InUse = 7;
  r.Remark1 = "First";
  r.Remark2 = "Second";
  r.Remark3 = "Third";
  r.MainRecordNo = 0x1234;
  Image b(186);
  // The in-use byte and three strings of 61 bytes put the record number at 1 + 3 * 61 = 184.
  b.U8(0, 7).Str(1, "First").Str(62, "Second").Str(123, "Third").U16(184, 0x1234);
  ExpectBytes(r, b);
}

// The values only have to tell the fields apart, not be ones qvsetup would accept: the flags take
// 'a' to 'e' rather than Y or N, and the left margin is 10.
TEST(KnownRecords, ConfigRecord) {
  ConfigRecord r;
  r.MinFloorArea = 1;
  r.MaxFloorArea = 2;
  r.MinNumeric1 = 3;
  r.MaxNumeric1 = 4;
  r.MinNumeric2 = 5;
  r.MaxNumeric2 = 6;
  r.MinRent = 0x01020304;
  r.MaxRent = 0x05060708;
  r.MinSalePrice = 0x090A0B0C;
  r.MaxSalePrice = -1;
  r.MaxDistricts = 28;
  r.VideoMode = 3;
  r.LeftMargin = 10;
  r.ClientPageLength = 66;
  r.InternalPageLength = 72;
  r.PrintoutMessage = "Printed by the agency";
  r.PrnReset = "\x1b@";
  r.PrnNlqOn = "\x1bx1";
  r.PrnUnderlineOn = "\x1b-1";
  r.PrnUnderlineOff = "\x1b-0";
  r.PrnEnlargedOn = "\x0e";
  r.PrnEnlargedOff = "\x14";
  r.Numeric1IsMoney = 'a';
  r.Numeric2IsMoney = 'b';
  r.EuropeanDates = 'c';
  r.MetricAreas = 'd';
  r.EjectAfterPrint = 'e';
  // The texts stand in the order the record stores the fields, since the loop below turns an index
  // into an offset. That order is irregular: the abbreviations come first, and the suffix of the
  // first number precedes its capital copy while that of the second follows it.
  const char* labels[18] = {"N2 abbrev", "Y1 abbrev", "Y2 abbrev", "N1 abbrev", "N1 label", "N1 suffix",
                            "N1 LABEL",  "N2 label",  "N2 LABEL",  "N2 suffix", "Y1 label", "Y1 LABEL",
                            "Y2 label",  "Y2 LABEL",  "T1 label",  "T1 LABEL",  "T2 label", "T2 LABEL"};
  r.Numeric2Abbrev = labels[0];
  r.YesNo1Abbrev = labels[1];
  r.YesNo2Abbrev = labels[2];
  r.Numeric1Abbrev = labels[3];
  r.Numeric1Label = labels[4];
  r.Numeric1Suffix = labels[5];
  r.Numeric1LabelUpper = labels[6];
  r.Numeric2Label = labels[7];
  r.Numeric2LabelUpper = labels[8];
  r.Numeric2Suffix = labels[9];
  r.YesNo1Label = labels[10];
  r.YesNo1LabelUpper = labels[11];
  r.YesNo2Label = labels[12];
  r.YesNo2LabelUpper = labels[13];
  r.Text1Label = labels[14];
  r.Text1LabelUpper = labels[15];
  r.Text2Label = labels[16];
  r.Text2LabelUpper = labels[17];
  r.YesNo1Comment = "First comment";
  r.YesNo2Comment = "Second comment";
  r.CurrencySymbol = "GBP";
  Image b(455);
  b.U16(0, 1).U16(2, 2).U16(4, 3).U16(6, 4).U16(8, 5).U16(10, 6);
  b.U32(12, 0x01020304).U32(16, 0x05060708).U32(20, 0x090A0B0C).U32(24, 0xFFFFFFFF);
  b.U8(28, 28).U8(29, 3).U8(30, 10).U8(31, 66).U8(32, 72).Str(33, "Printed by the agency");
  b.Str(79, "\x1b@").Str(83, "\x1bx1").Str(87, "\x1b-1").Str(91, "\x1b-0").Str(95, "\x0e").Str(99, "\x14");
  b.U8(103, 'a').U8(104, 'b').U8(105, 'c').U8(106, 'd').U8(107, 'e');
  // Each label takes 15 characters and a length byte: labels[7] is expected at 108 + 16 * 7 = 220,
  // and the block ends at 108 + 16 * 18 = 396.
  for (std::size_t i = 0; i < 18; ++i) b.Str(108 + 16 * i, labels[i]);
  b.Str(396, "First comment").Str(423, "Second comment").Str(450, "GBP");
  ExpectBytes(r, b);
}

}  // namespace
}  // namespace qv
