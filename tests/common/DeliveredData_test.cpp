// The data files the package is delivered with, as the build wrote them:
// a QVCONFIG.DAT that qvsetup would accept field by field, and a District.DTA
// whose first sixteen names are the generator's districts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"

namespace qv {
namespace {

std::vector<std::uint8_t> ReadDelivered(const std::string& name) {
  const std::string path = std::string(QV_SHARE_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path << " is missing: build the delivered_data target";
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ConfigRecord DeliveredConfig() {
  const auto bytes = ReadDelivered("QVCONFIG.DAT");
  EXPECT_EQ(bytes.size(), ConfigRecord::kSize);
  if (bytes.size() != ConfigRecord::kSize) return {};
  return ConfigRecord::Decode(bytes);
}

// The abbreviations qvsetup derives from the four labels on every run: the
// patterns are removed in turn, each from all four texts, until the total is
// 40 or less or the patterns run out.
std::array<std::string, 4> DeriveAbbreviations(const std::array<std::string, 4>& labels) {
  static const std::array<std::string, 12> patterns = {"  ", " ", "u", "i", "a", "o",
                                                       "e",  "U", "I", "A", "O", "E"};
  std::array<std::string, 4> abbrev = labels;
  for (const std::string& p : patterns) {
    std::size_t total = 0;
    for (std::string& a : abbrev) {
      for (std::size_t at; (at = a.find(p)) != std::string::npos;) a.erase(at, p.size());
      total += a.size();
    }
    if (total <= 40) break;
  }
  return abbrev;
}

TEST(DeliveredConfig, EveryNumberLiesWithinTheBoundsQvsetupAccepts) {
  const ConfigRecord c = DeliveredConfig();
  const bool metric = c.MetricAreas == 'Y';
  const long areaLimit = metric ? 765 : 7650;
  struct Bound {
    const char* field;
    long value, min, max;
  };
  for (const Bound& b : {
           Bound{"MinFloorArea", c.MinFloorArea, 0, areaLimit},
           Bound{"MaxFloorArea", c.MaxFloorArea, 1, areaLimit},  // the generator divides by it
           Bound{"MinNumeric1", c.MinNumeric1, 0, 64000},
           Bound{"MaxNumeric1", c.MaxNumeric1, 0, 64000},
           Bound{"MinNumeric2", c.MinNumeric2, 0, 64000},
           Bound{"MaxNumeric2", c.MaxNumeric2, 0, 64000},
           Bound{"MinRent", c.MinRent, 0, 99999},
           Bound{"MaxRent", c.MaxRent, 255, 999999},
           Bound{"MinSalePrice", c.MinSalePrice, 0, 99999999},
           Bound{"MaxSalePrice", c.MaxSalePrice, 255, 99999999},
           Bound{"MaxDistricts", c.MaxDistricts, 1, 28},
           Bound{"VideoMode", c.VideoMode, 3, 3},
           Bound{"LeftMargin", c.LeftMargin, 0, 9},
           Bound{"ClientPageLength", c.ClientPageLength, 66, 72},
           Bound{"InternalPageLength", c.InternalPageLength, 48, 72},
       }) {
    EXPECT_GE(b.value, b.min) << b.field;
    EXPECT_LE(b.value, b.max) << b.field;
  }
  // Limits an agency can start from: each minimum at most its maximum.
  EXPECT_LE(c.MinFloorArea, c.MaxFloorArea);
  EXPECT_LE(c.MinNumeric1, c.MaxNumeric1);
  EXPECT_LE(c.MinNumeric2, c.MaxNumeric2);
  EXPECT_LE(c.MinRent, c.MaxRent);
  EXPECT_LE(c.MinSalePrice, c.MaxSalePrice);
}

TEST(DeliveredConfig, FlagsAreYOrN) {
  const ConfigRecord c = DeliveredConfig();
  for (char flag : {c.Numeric1IsMoney, c.Numeric2IsMoney, c.EuropeanDates, c.MetricAreas, c.EjectAfterPrint})
    EXPECT_TRUE(flag == 'Y' || flag == 'N') << static_cast<int>(flag);
}

TEST(DeliveredConfig, LabelsAndCapitalCopiesAreFilledTo15) {
  const ConfigRecord c = DeliveredConfig();
  const std::vector<std::pair<const ShortString<15>*, const ShortString<15>*>> pairs = {
      {&c.Numeric1Label, &c.Numeric1LabelUpper}, {&c.Numeric2Label, &c.Numeric2LabelUpper},
      {&c.YesNo1Label, &c.YesNo1LabelUpper},     {&c.YesNo2Label, &c.YesNo2LabelUpper},
      {&c.Text1Label, &c.Text1LabelUpper},       {&c.Text2Label, &c.Text2LabelUpper},
  };
  for (const auto& [label, upper] : pairs) {
    const std::string text = label->Text();
    SCOPED_TRACE(text);
    EXPECT_EQ(label->Raw()[0], 15);
    EXPECT_EQ(upper->Raw()[0], 15);
    EXPECT_NE(text.find_first_not_of(' '), std::string::npos) << "a label should name its field";
    std::string capitals = text;
    for (char& ch : capitals)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    EXPECT_EQ(upper->Text(), capitals);
  }
}

TEST(DeliveredConfig, AbbreviationsAreTheDerivedOnes) {
  const ConfigRecord c = DeliveredConfig();
  const auto derived = DeriveAbbreviations(
      {c.Numeric2Label.Text(), c.Numeric1Label.Text(), c.YesNo2Label.Text(), c.YesNo1Label.Text()});
  EXPECT_EQ(c.Numeric2Abbrev.Text(), derived[0]);
  EXPECT_EQ(c.Numeric1Abbrev.Text(), derived[1]);
  EXPECT_EQ(c.YesNo2Abbrev.Text(), derived[2]);
  EXPECT_EQ(c.YesNo1Abbrev.Text(), derived[3]);
}

// The derivation of the test above, on the worked example of the setup
// program, so that it is itself checked.
TEST(DeliveredConfig, DerivationOfTheWorkedExample) {
  const auto a = DeriveAbbreviations({"Garage Spaces  ", "Reception Rooms", "Double Glazing ", "Central Heating"});
  EXPECT_EQ(a, (std::array<std::string, 4>{"GrgeSpces", "ReceptnRms", "DbleGlzng", "CentrlHetng"}));
  const auto b = DeriveAbbreviations({"Floors         ", "Rooms          ", "Porter         ", "Lift           "});
  EXPECT_EQ(b, (std::array<std::string, 4>{"Floors ", "Rooms", "Porter ", "Lift "}));
}

TEST(DeliveredConfig, PrinterCodesAreEscapeSequencesTheLineEditorCanType) {
  const ConfigRecord c = DeliveredConfig();
  EXPECT_EQ(c.PrnReset.Text(), "\x1B@");
  for (const ShortString<3>* code : {&c.PrnReset, &c.PrnNlqOn, &c.PrnUnderlineOn, &c.PrnUnderlineOff,
                                     &c.PrnEnlargedOn, &c.PrnEnlargedOff}) {
    const std::string text = code->Text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '\x1B');
    for (unsigned char ch : text) {
      EXPECT_NE(ch, 0);  // the editor takes 0 as an extended key,
      EXPECT_NE(ch, 8);  // 8 as Backspace,
      EXPECT_NE(ch, 13);  // 13 as the end of the entry
      EXPECT_NE(ch, 255);  // and ignores 255
    }
  }
  EXPECT_NE(c.PrnUnderlineOn.Text(), c.PrnUnderlineOff.Text());
  EXPECT_NE(c.PrnEnlargedOn.Text(), c.PrnEnlargedOff.Text());
}

// Unused bytes are written deterministically: zeros or blanks behind every length.
TEST(DeliveredConfig, BytesBehindTheStringLengthsAreZerosOrBlanks) {
  const auto bytes = ReadDelivered("QVCONFIG.DAT");
  ASSERT_EQ(bytes.size(), ConfigRecord::kSize);
  for (const auto& f : RecordLayout<ConfigRecord>()) {
    const bool isString = (f.offset >= 33 && f.offset < 103) || f.offset >= 108;  // not a number or flag
    if (!isString) continue;
    const std::size_t length = bytes[f.offset];
    ASSERT_LT(length, f.size) << f.name;
    for (std::size_t i = f.offset + 1 + length; i < f.offset + f.size; ++i)
      EXPECT_TRUE(bytes[i] == 0 || bytes[i] == ' ') << f.name << " byte " << i;
  }
}

TEST(DeliveredDistricts, TwentyEightNamesWithTheGeneratorsSixteenFirst) {
  const auto bytes = ReadDelivered("District.DTA");
  ASSERT_EQ(bytes.size(), 812u);
  const std::array<std::string, 16> generator = {
      "BLACKS LINK", "CHUNG HOM KOK", "DEEPWATER BAY", "HAPPY VALLEY", "JARDINE`S LOOKOUT", "MIDLEVELS",
      "PARKPLACE",   "THE PEAK",      "POKFULAM",      "REPULSE BAY",  "SHEK O",            "SHOUSON HILL",
      "STANLEY",     "STUBBS ROAD",   "TAI HANG ROAD", "TAI TAM"};
  std::set<std::string> seen;
  for (std::size_t d = 0; d < 28; ++d) {
    SCOPED_TRACE("district " + std::to_string(d + 1));
    const std::uint8_t* rec = bytes.data() + d * 29;
    const std::size_t length = rec[0];
    ASSERT_LE(length, 28u);
    const std::string name(reinterpret_cast<const char*>(rec + 1), length);
    // Stored as the district stage stores a typed name: dots up to 26.
    ASSERT_GE(length, 26u);
    const std::string typed = name.substr(0, name.find_last_not_of('.') + 1);
    if (typed.size() < 26) {
      EXPECT_EQ(name, typed + std::string(26 - typed.size(), '.'));
    }
    EXPECT_FALSE(typed.empty());
    if (d < 16) {
      EXPECT_EQ(typed, generator[d]);
    }
    EXPECT_TRUE(seen.insert(typed).second) << typed << " appears twice";
    for (std::size_t i = 1 + length; i < 29; ++i) EXPECT_TRUE(rec[i] == 0 || rec[i] == ' ');
  }
}

}  // namespace
}  // namespace qv
