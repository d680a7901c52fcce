// The variable fields stage through the fake console, and the derivation of
// the four abbreviations from the labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "setup/SetupSession.h"
#include "tests/setup/Scenario_support.h"
#include "tests/support/SetupKeys.h"

namespace qv {
namespace {

using test::ChangedFields;
using test::FieldBytes;
using test::Padded;
using test::Scenario;
using test::StoredBytes;

const std::string kShade(1, static_cast<char>(ShadeChar));

// DeriveAbbreviations -------------------------------------------------------

struct AbbreviationCase {
  const char* name;
  std::string numeric1, numeric2, yesNo1, yesNo2;  // labels
  std::string abbrev1, abbrev2, abbrevYes1, abbrevYes2;
};

class DeriveAbbreviationsTest : public ::testing::TestWithParam<AbbreviationCase> {};

TEST_P(DeriveAbbreviationsTest, RemovesPatternsInOrderUntilTheFourFitIn40) {
  const AbbreviationCase& k = GetParam();
  ConfigRecord c = test::SampleConfig();
  c.Numeric1Label = k.numeric1;
  c.Numeric2Label = k.numeric2;
  c.YesNo1Label = k.yesNo1;
  c.YesNo2Label = k.yesNo2;
  // Whatever the abbreviations held before is replaced.
  c.Numeric1Abbrev = "stale";
  c.Numeric2Abbrev = "stale";
  c.YesNo1Abbrev = "stale";
  c.YesNo2Abbrev = "stale";
  const ConfigRecord before = c;

  DeriveAbbreviations(c);
  EXPECT_EQ(c.Numeric1Abbrev.Text(), k.abbrev1);
  EXPECT_EQ(c.Numeric2Abbrev.Text(), k.abbrev2);
  EXPECT_EQ(c.YesNo1Abbrev.Text(), k.abbrevYes1);
  EXPECT_EQ(c.YesNo2Abbrev.Text(), k.abbrevYes2);
  for (const std::string& f : ChangedFields(before, c))
    EXPECT_NE(f.find("Abbrev"), std::string::npos) << f << " changed";
}

INSTANTIATE_TEST_SUITE_P(
    Labels, DeriveAbbreviationsTest,
    ::testing::Values(
        // total 58, 53, 52, 49, 43, then 39 after the o's
        AbbreviationCase{"WorkedExample", "Reception Rooms", "Garage Spaces  ", "Central Heating",
                         "Double Glazing ", "ReceptnRms", "GrgeSpces", "CentrlHetng", "DbleGlzng"},
        // 24 after the first pass: even runs of blanks vanish, odd ones keep one
        AbbreviationCase{"ShortLabelsStopAfterTheFirstPass", Padded("Rooms", 15),
                         Padded("Floors", 15), Padded("Lift", 15), Padded("Porter", 15), "Rooms",
                         "Floors ", "Lift ", "Porter "},
        AbbreviationCase{"ARunOfThreeBlanksKeepsOne", "a   b", "c    d", "e", "f", "a b", "cd", "e",
                         "f"},
        // 60 characters with nothing to remove: never cut
        AbbreviationCase{"NoVowelsNoSpacesPassUnchanged", "BCDFGHJKLMNPQRS", "TVWXYZbcdfghjkl",
                         "mnpqrstvwxyz123", "4567890BCDFGHJK", "BCDFGHJKLMNPQRS", "TVWXYZbcdfghjkl",
                         "mnpqrstvwxyz123", "4567890BCDFGHJK"},
        // the e's bring the total to 40 before any capital vowel is tried
        AbbreviationCase{"CapitalsKeptWhenLowerCaseVowelsWereEnough", "Ubbbbbbbbbbbbbb",
                         "eeeeeeeeeeeeeee", "bbbbbbbbbb", "bbbbbbbbbbbbbbb", "Ubbbbbbbbbbbbbb", "",
                         "bbbbbbbbbb", "bbbbbbbbbbbbbbb"},
        // 53 after every lower-case vowel, so the capitals go as well; 45 is left and kept
        AbbreviationCase{"CapitalsRemovedAfterLowerCase", "UUUUUbbbbbbbbbb", "eeeeebbbbbbbbbb",
                         "bbbbbbbbbbbbbbb", "AaOoEbbbbbbbbbb", "bbbbbbbbbb", "bbbbbbbbbb",
                         "bbbbbbbbbbbbbbb", "bbbbbbbbbb"},
        // 43 after the blanks, 41 after the i's; the a's then bring it to 35, so
        // the o's are never taken (had they gone first, 37 would keep the a's)
        AbbreviationCase{"LowerCaseAGoesBeforeLowerCaseO", Padded("Parking Bays", 15),
                         Padded("Balcony Doors", 15), Padded("Sea Views", 15),
                         Padded("Storage Areas", 15), "PrkngBys", "BlconyDoors", "SeVews",
                         "StorgeAres"},
        AbbreviationCase{"EmptyLabels", "", "", "", "", "", "", "", ""},
        // a label left empty and filled with 15 blanks keeps one blank when
        // the first pass is enough...
        AbbreviationCase{"BlankLabelsKeepOneBlank", Padded("", 15), Padded("", 15), Padded("", 15),
                         Padded("", 15), " ", " ", " ", " "},
        // ...and loses it when the one-blank pattern runs (46, 41, then 40 after the u)
        AbbreviationCase{"BlankLabelLosesItsBlankInTheSecondPass", "Reception Rooms",
                         "Central Heating", "Double Glazing ", Padded("", 15), "ReceptionRooms",
                         "CentralHeating", "DobleGlazing", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeriveAbbreviations, MatchingIsCaseSensitiveAndTakesEveryOccurrence) {
  ConfigRecord c;
  c.Numeric1Label = "Aa Ee Ii Oo Uu!";
  c.Numeric2Label = "aaaaaaaaaaaaaaa";
  c.YesNo1Label = "uuuuuuuuuuuuuuu";
  c.YesNo2Label = "Quiet Courtyard";
  // 60; after the blanks 55; after the u's 37, and the derivation stops
  DeriveAbbreviations(c);
  EXPECT_EQ(c.Numeric1Abbrev.Text(), "AaEeIiOoU!");
  EXPECT_EQ(c.Numeric2Abbrev.Text(), "aaaaaaaaaaaaaaa");
  EXPECT_EQ(c.YesNo1Abbrev.Text(), "");
  EXPECT_EQ(c.YesNo2Abbrev.Text(), "QietCortyard");
}

// The stage -----------------------------------------------------------------

constexpr int kItems = setup_keys::kVariableFieldItems;

struct Caption {
  int row;
  int column;
  std::string text;
};

const std::vector<Caption>& FormCaptions() {
  static const std::vector<Caption> captions = {
      {3, 2, "Variable Numeric Field #1, Label        :"},
      {3, 62, "Money Y/N :"},
      {5, 2, "Any text to follow field on printout    :"},
      {7, 2, "Variable Numeric Field #2, Label        :"},
      {7, 62, "Money Y/N :"},
      {9, 2, "Any text to follow field on printout    :"},
      {11, 2, "Variable Yes/No  Field #1, Label        :"},
      {13, 2, "Printout comment to appear if field = Y :"},
      {15, 2, "Variable Yes/No  Field #2, Label        :"},
      {17, 2, "Printout comment to appear if field = Y :"},
      {19, 2, "Variable Text Field #1, Label           :"},
      {21, 2, "Variable Text Field #2, Label           :"}};
  return captions;
}

// Labels as a foreign or hand-made file may hold them: shorter than 15.
ConfigRecord ShortLabelConfig() {
  ConfigRecord c = test::SampleConfig();
  c.Numeric1Label = "Rooms";
  c.Numeric1LabelUpper = "ROOMS";
  c.Numeric2Label = "Floors";
  c.Numeric2LabelUpper = "FLOORS";
  c.YesNo1Label = "Lift";
  c.YesNo1LabelUpper = "LIFT";
  c.YesNo2Label = "Porter";
  c.YesNo2LabelUpper = "PORTER";
  c.Text1Label = "Heating";
  c.Text1LabelUpper = "HEATING";
  c.Text2Label = "";
  c.Text2LabelUpper = "";
  return c;
}

TEST(VariableFieldsStage, NoAtTheQuestionPadsNothingButStillDerivesTheAbbreviations) {
  Scenario t(ShortLabelConfig());
  t.Type("x\rn");  // other keys only repeat the question
  VariableFieldsStage(t.session);

  EXPECT_EQ(t.console.KeysLeft(), 0u);
  EXPECT_EQ(t.Text(12, 12, 53), "Do you want to re-configure the variable fields Y/N. ");
  EXPECT_EQ(t.Row(3), std::string(80, ' ')) << t.Dump();  // no form painted
  const ConfigRecord& c = t.config();
  EXPECT_EQ(c.Numeric1Label.Text(), "Rooms");
  EXPECT_EQ(c.Text2Label.Text(), "");
  EXPECT_EQ(c.Text2LabelUpper.Text(), "");
  // 5 + 6 + 4 + 6 = 21 after the first pass: nothing to remove.
  EXPECT_EQ(c.Numeric1Abbrev.Text(), "Rooms");
  EXPECT_EQ(c.Numeric2Abbrev.Text(), "Floors");
  EXPECT_EQ(c.YesNo1Abbrev.Text(), "Lift");
  EXPECT_EQ(c.YesNo2Abbrev.Text(), "Porter");
  EXPECT_EQ(ChangedFields(t.session.OldConfig, c),
            (std::vector<std::string>{"Numeric2Abbrev", "YesNo1Abbrev", "YesNo2Abbrev",
                                      "Numeric1Abbrev"}));
}

TEST(VariableFieldsStage, TheFormShowsEveryCaptionWithItsValueBehindIt) {
  Scenario t;
  t.Type("y");
  t.SkipItems(kItems);
  t.Type("\r");
  VariableFieldsStage(t.session);
  ASSERT_EQ(t.console.KeysLeft(), 0u);

  for (const Caption& k : FormCaptions())
    EXPECT_EQ(t.Text(k.column, k.row, static_cast<int>(k.text.size())), k.text)
        << "row " << k.row << "\n" << t.Dump();
  const ConfigRecord& c = t.session.OldConfig;
  struct Value {
    int column, row;
    std::string text;
  };
  const std::vector<Value> values = {
      {43, 3, c.Numeric1Label.Text()}, {73, 3, std::string(1, c.Numeric1IsMoney)},
      {43, 5, c.Numeric1Suffix.Text()}, {43, 7, c.Numeric2Label.Text()},
      {73, 7, std::string(1, c.Numeric2IsMoney)}, {43, 9, c.Numeric2Suffix.Text()},
      {43, 11, c.YesNo1Label.Text()}, {43, 13, c.YesNo1Comment.Text()},
      {43, 15, c.YesNo2Label.Text()}, {43, 17, c.YesNo2Comment.Text()},
      {43, 19, c.Text1Label.Text()}, {43, 21, c.Text2Label.Text()}};
  for (const Value& v : values) {
    const int n = static_cast<int>(v.text.size());
    EXPECT_EQ(t.Text(v.column, v.row, n + 1), v.text + kShade) << "row " << v.row;
    EXPECT_EQ(t.Attr(v.column, v.row), 0x1F);
  }
  EXPECT_EQ(t.Text(1, 3, 1), kShade);
  for (int row = 2; row <= 22; row += 2) EXPECT_EQ(t.Row(row), std::string(80, static_cast<char>(ShadeChar)));
  // Nothing edited, and the labels were already 15 wide: only the bytes behind
  // the abbreviations' texts may differ.
  for (const std::string& f : ChangedFields(c, t.config()))
    EXPECT_NE(f.find("Abbrev"), std::string::npos) << f << " changed";
  EXPECT_EQ(t.config().Numeric1Abbrev.Text(), c.Numeric1Abbrev.Text());
  EXPECT_EQ(t.config().Numeric2Abbrev.Text(), c.Numeric2Abbrev.Text());
  EXPECT_EQ(t.config().YesNo1Abbrev.Text(), c.YesNo1Abbrev.Text());
  EXPECT_EQ(t.config().YesNo2Abbrev.Text(), c.YesNo2Abbrev.Text());
}

TEST(VariableFieldsStage, AnAcceptedFormFillsEveryLabelAndCapitalCopyTo15) {
  Scenario t(ShortLabelConfig());
  t.Type("Y");
  t.SkipItems(kItems);
  t.Type("\r");
  VariableFieldsStage(t.session);

  const ConfigRecord& c = t.config();
  EXPECT_EQ(c.Numeric1Label.Text(), Padded("Rooms", 15));
  EXPECT_EQ(c.Numeric2Label.Text(), Padded("Floors", 15));
  EXPECT_EQ(c.YesNo1Label.Text(), Padded("Lift", 15));
  EXPECT_EQ(c.YesNo2Label.Text(), Padded("Porter", 15));
  EXPECT_EQ(c.Text1Label.Text(), Padded("Heating", 15));
  EXPECT_EQ(c.Text2Label.Text(), Padded("", 15));
  EXPECT_EQ(c.Numeric1LabelUpper.Text(), Padded("ROOMS", 15));
  EXPECT_EQ(c.Text2LabelUpper.Text(), Padded("", 15));
  // Suffixes and comments are not filled.
  EXPECT_EQ(c.Numeric1Suffix.Text(), "rooms");
  EXPECT_EQ(c.YesNo2Comment.Text(), "Garage included");
  // Abbreviations come from the filled labels.
  EXPECT_EQ(c.Numeric1Abbrev.Text(), "Rooms");
  EXPECT_EQ(c.Numeric2Abbrev.Text(), "Floors ");
}

TEST(VariableFieldsStage, AFullEditStoresEveryItemAsTyped) {
  Scenario t;
  t.Type("y");
  t.EditItem("Bedrooms", 15);
  t.Type("\rqy");  // money: a rejected key, then Y
  t.EditItem("beds", 15);
  t.EditItem("Car Spaces", 15);
  t.Type("\rn");
  t.EditItem("cars max", 15);
  t.EditItem("Swimming Pool", 15);
  t.EditItem("With heated swimming pool!", 26);  // fills its 26 columns
  t.EditItem("Conservatory", 15);
  t.EditItem("Conservatory to rear", 26);
  t.EditItem("Glazing-type 15", 15);  // fills its 15 columns
  t.EditItem("view", 15);
  t.Type("\r");
  VariableFieldsStage(t.session);
  ASSERT_EQ(t.console.KeysLeft(), 0u) << t.Dump();

  const ConfigRecord& before = t.session.OldConfig;
  const ConfigRecord& after = t.config();
  struct Expected {
    const char* field;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Expected> expected = {
      {"Numeric1Label", StoredBytes(before.Numeric1Label, Padded("Bedrooms", 15))},
      {"Numeric1LabelUpper", StoredBytes(before.Numeric1LabelUpper, Padded("BEDROOMS", 15))},
      {"Numeric1IsMoney", {'Y'}},
      {"Numeric1Suffix", StoredBytes(before.Numeric1Suffix, "beds")},
      {"Numeric2Label", StoredBytes(before.Numeric2Label, Padded("Car Spaces", 15))},
      {"Numeric2LabelUpper", StoredBytes(before.Numeric2LabelUpper, Padded("CAR SPACES", 15))},
      {"Numeric2IsMoney", {'N'}},
      {"Numeric2Suffix", StoredBytes(before.Numeric2Suffix, "cars max")},
      {"YesNo1Label", StoredBytes(before.YesNo1Label, Padded("Swimming Pool", 15))},
      {"YesNo1LabelUpper", StoredBytes(before.YesNo1LabelUpper, Padded("SWIMMING POOL", 15))},
      {"YesNo1Comment", StoredBytes(before.YesNo1Comment, "With heated swimming pool!")},
      {"YesNo2Label", StoredBytes(before.YesNo2Label, Padded("Conservatory", 15))},
      {"YesNo2LabelUpper", StoredBytes(before.YesNo2LabelUpper, Padded("CONSERVATORY", 15))},
      {"YesNo2Comment", StoredBytes(before.YesNo2Comment, "Conservatory to rear")},
      {"Text1Label", StoredBytes(before.Text1Label, "Glazing-type 15")},
      {"Text1LabelUpper", StoredBytes(before.Text1LabelUpper, "GLAZING-TYPE 15")},
      {"Text2Label", StoredBytes(before.Text2Label, Padded("view", 15))},
      {"Text2LabelUpper", StoredBytes(before.Text2LabelUpper, Padded("VIEW", 15))},
  };
  for (const Expected& e : expected) EXPECT_EQ(FieldBytes(after, e.field), e.bytes) << e.field;

  // 46 after the first pass, 41 after the blanks, none with a u, 39 after the i's.
  EXPECT_EQ(after.Numeric1Abbrev.Text(), "Bedrooms");
  EXPECT_EQ(after.Numeric2Abbrev.Text(), "CarSpaces");
  EXPECT_EQ(after.YesNo1Abbrev.Text(), "SwmmngPool");
  EXPECT_EQ(after.YesNo2Abbrev.Text(), "Conservatory");

  // Nothing else in the record moved (Numeric2IsMoney was already N).
  std::vector<std::string> changed = ChangedFields(before, after);
  for (const std::string& f : changed) {
    const bool edited = f.find("Abbrev") != std::string::npos ||
                        std::any_of(expected.begin(), expected.end(),
                                    [&](const Expected& e) { return f == e.field; });
    EXPECT_TRUE(edited) << f << " changed";
  }

  // The screen shows what was typed, the rows between stay shade.
  EXPECT_EQ(t.Text(43, 3, 16), Padded("Bedrooms", 15) + kShade);
  EXPECT_EQ(t.Text(73, 3, 1), "Y");
  EXPECT_EQ(t.Text(43, 13, 27), "With heated swimming pool!" + kShade);
  EXPECT_EQ(t.Row(4), std::string(80, static_cast<char>(ShadeChar)));
  EXPECT_EQ(t.Row(24), std::string(80, ' '));
}

TEST(VariableFieldsStage, ReEditingStartsAtTheFirstItemWhichShowsTheTypedTextWithItsBlanks) {
  Scenario t;
  t.Type("y");
  t.SkipItems(3);
  t.EditItem("Flats", 15);  // Numeric2Label
  t.SkipItems(kItems - 4);
  t.Type("x");      // help line 1: edit again
  t.Type("n\r");    // first item of the second pass skipped, second (money flag) chosen
  EXPECT_THROW(VariableFieldsStage(t.session), InputEnded);  // waiting for the flag
  // The flag's reminder: the pass went back to the top.
  EXPECT_EQ(t.Text(72, 4, 2), ":" + std::string(1, t.session.OldConfig.Numeric1IsMoney));

  Scenario u;
  u.Type("y");
  u.SkipItems(3);
  u.EditItem("Flats", 15);
  u.SkipItems(kItems - 4);
  u.Type("x");
  u.SkipItems(3);
  u.Type("\r");  // Numeric2Label again: its reminder is read from the screen
  EXPECT_THROW(VariableFieldsStage(u.session), InputEnded);
  EXPECT_EQ(u.Text(42, 8, 17), ":Flats" + std::string(10, ' ') + kShade) << u.Dump();
  EXPECT_EQ(u.Attr(42, 8), 0x30);
}

TEST(VariableFieldsStage, TheSecondPassDecidesWhatIsStored) {
  Scenario t;
  t.Type("y");
  t.EditItem("Flats", 15);
  t.SkipItems(kItems - 1);
  t.Extended(Key::Down);  // not Enter; its second code answers the first prompt
  t.SkipItems(kItems - 1);
  t.Type("x");
  t.EditItem("Houses", 15);
  t.SkipItems(kItems - 1);
  t.Type("\r");
  VariableFieldsStage(t.session);
  EXPECT_EQ(t.console.KeysLeft(), 0u);
  EXPECT_EQ(t.config().Numeric1Label.Text(), Padded("Houses", 15));
  EXPECT_EQ(t.config().Numeric1LabelUpper.Text(), Padded("HOUSES", 15));
  EXPECT_EQ(t.config().Numeric1Abbrev.Text(), "Houses ");
  EXPECT_EQ(t.Text(43, 3, 16), Padded("Houses", 15) + kShade);
}

}  // namespace
}  // namespace qv
