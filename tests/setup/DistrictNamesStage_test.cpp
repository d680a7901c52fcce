// The district names stage through the fake console: the two form screens,
// the padding of edited names, the re-edit rules, help lines 1 and 5, and the
// bytes of District.DTA and DISTHELP.DTA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Tables.h"
#include "platform/DosError.h"
#include "tests/setup/Scenario_support.h"

namespace qv {
namespace {

using test::Scenario;
using Bytes = std::vector<std::uint8_t>;

// Runs the stage against scripted keys and in-memory files, then checks the screen, the session's
// names and the stored bytes. A rig prepares the files and session; a test queues its keys first
// and then runs the stage, which either returns or throws InputEnded at the prompt where the keys
// ran out. That exception is how a test freezes the screen at a chosen prompt. Expected rows and
// images are built here separately, from 1-based columns, rows and district codes.
const std::string kShade(1, static_cast<char>(ShadeChar));

std::string Shade(std::size_t n) { return std::string(n, static_cast<char>(ShadeChar)); }

std::string OldName(int d) { return "Old name " + std::to_string(d); }

// District.DTA as found on disk: names shorter than 26, tails not zero.
Bytes OldDistrictFile() {
  // The 0xA5 filler makes the unused tail of a record recognisable, so a test can tell a record
  // kept as read from one built anew. For code 1, byte 0 is 10, bytes 1 to 10 hold "Old name 1"
  // and bytes 11 to 28 stay 0xA5.
  Bytes bytes;
  for (int d = 1; d <= kDistrictCount; ++d) {
    Bytes record(kDistrictRecordSize, 0xA5);
    const std::string name = OldName(d);
    record[0] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), record.begin() + 1);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// One row of a form screen: shade with the left and right districts over it.
std::string FormRow(int left, const std::string& leftName, int right, const std::string& rightName) {
  // Columns count from 1. The label takes eight cells, so the left name starts at column 10 and
  // the right one at column 51; cells past a short name keep the shade.
  std::string row = Shade(80);
  const auto put = [&](int column, const std::string& text) {
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  };
  // Two digits with a leading zero, so 7 gives "Dist 07:"; this works for codes up to 99.
  const auto label = [](int d) {
    return std::string("Dist ") + static_cast<char>('0' + d / 10) + static_cast<char>('0' + d % 10) +
           ":";
  };
  put(2, label(left) + leftName);
  put(43, label(right) + rightName);
  return row;
}

// A session as the run hands it to the stage: the names read, the file open.
struct StageRig {
  explicit StageRig(int mode = 3) : sc(ConfigWithMode(mode), mode) {
    sc.files.Put("District.DTA", OldDistrictFile());
    // The 0x11 filler shows whether the stage wrote this file: a saved code list replaces it, a
    // refused save leaves it.
    sc.files.Put("DISTHELP.DTA", Bytes(kDistrictHelpSize, 0x11));
    const Bytes file = OldDistrictFile();
    // DistrictNames is indexed from 1 but the records lie from offset 0, so code 2 is decoded from
    // byte 29.
    for (int d = 1; d <= kDistrictCount; ++d)
      s().DistrictNames[d].Decode(std::span(file).subspan((d - 1) * kDistrictRecordSize));
    s().DistrictFile = sc.files.Open("District.DTA", kDistrictRecordSize);
  }

  static ConfigRecord ConfigWithMode(int mode) {
    ConfigRecord c = test::SampleConfig();
    c.VideoMode = static_cast<std::uint8_t>(mode);
    return c;
  }

  SetupSession& s() { return sc.session; }
  void Stage() { DistrictNamesStage(s()); }
  // For scripts that stop short on purpose: the throw comes from the prompt left without a key,
  // and the screen stays as it was there.
  void StageUntilInputEnds() { EXPECT_THROW(Stage(), InputEnded) << sc.Dump(); }
  // Both screens passed with one entry edited: code `d` gets `typed`.
  void EditOnly(int d, const std::string& typed) {
    for (int code = 1; code <= kDistrictCount; ++code) {
      if (code == d) {
        sc.EditItem(typed, 28);
      } else {
        sc.SkipItems(1);
      }
      if (code == 14 || code == 28) sc.Type("\r");
    }
  }
  // The code counts from 1: code 2 gives bytes 29 to 57.
  Bytes Record(const Bytes& file, int d) {
    return Bytes(file.begin() + (d - 1) * kDistrictRecordSize,
                 file.begin() + d * kDistrictRecordSize);
  }

  Scenario sc;
};

// Inheriting the rig gives each test its own files, session and key queue, and lets it call the
// helpers unqualified.
class DistrictNamesStageTest : public ::testing::Test, public StageRig {};

TEST_F(DistrictNamesStageTest, TheFirstScreenShowsCodesOneToFourteenAndTheTwoNotes) {
  StageUntilInputEnds();  // waiting at the edit prompt of code 1
  // Both notes start at column 17, and the shade fills the row to 80: 16 + 47 + 17 here, 16 + 50 +
  // 14 below.
  EXPECT_EQ(sc.Row(3), Shade(16) + "These Districts will appear on the Help Screen." + Shade(17));
  EXPECT_EQ(sc.Row(21), Shade(16) + "Districts numbers 15 to 28 are on the next screen." + Shade(14));
  // Pairs stand on every second row: codes 1 and 2 on row 5, 13 and 14 on row 17, with plain shade
  // between. Together with the notes and the rows listed after the loop, this covers rows 1 to 22.
  for (int i = 0; i < 7; ++i) {
    const int row = 5 + 2 * i;
    const int left = 2 * i + 1;
    EXPECT_EQ(sc.Row(row), FormRow(left, OldName(left), left + 1, OldName(left + 1))) << "row " << row;
    EXPECT_EQ(sc.Row(row + 1), Shade(80)) << "row " << row + 1;
  }
  for (int row : {1, 2, 4, 19, 20, 22}) EXPECT_EQ(sc.Row(row), Shade(80)) << "row " << row;
  // Every cell of the form in NormalAttr, but the label of code 1, highlighted
  // while its edit prompt waits.
  for (int row = 1; row <= 22; ++row)
    for (int c = 1; c <= 80; ++c) {
      const bool label = row == 5 && c >= 2 && c <= 9;
      // ASSERT stops at the first wrong cell; a wrong colour could otherwise be reported for up to
      // 1,760 cells.
      ASSERT_EQ(sc.Attr(c, row), label ? 0x60 : 0x1F) << c << "," << row;
    }
  EXPECT_EQ(sc.console.Border(), 1);
  EXPECT_TRUE(s().kit.UnderlineAfterEdit);
}

TEST_F(DistrictNamesStageTest, TheSecondScreenShowsCodesFifteenToTwentyEightOnFreshShade) {
  sc.SkipItems(14);
  sc.Type("\r");
  StageUntilInputEnds();
  for (int i = 0; i < 7; ++i) {
    const int row = 5 + 2 * i;
    const int left = 15 + 2 * i;
    EXPECT_EQ(sc.Row(row), FormRow(left, OldName(left), left + 1, OldName(left + 1))) << "row " << row;
  }
  // The rows that held the notes are plain shade again, which shows that the second screen is not
  // drawn over the first.
  EXPECT_EQ(sc.Row(3), Shade(80));
  EXPECT_EQ(sc.Row(21), Shade(80));
}

TEST_F(DistrictNamesStageTest, EachScreenEndsWithHelpLineOneAndTheStageWithHelpLineFive) {
  sc.SkipItems(14);
  StageUntilInputEnds();
  EXPECT_EQ(sc.Row(24).substr(0, 77), std::string(HelpLineTableEntry(1)));

  Scenario second(test::SampleConfig(), 3);
  second.files.Put("District.DTA", OldDistrictFile());
  second.SkipItems(14);
  second.Type("\r");
  second.SkipItems(14);
  second.Type("\r");
  EXPECT_THROW(DistrictNamesStage(second.session), InputEnded);
  EXPECT_EQ(second.Row(24).substr(0, 77), std::string(HelpLineTableEntry(5)));
}

TEST_F(DistrictNamesStageTest, AnEditedNameIsFilledWithDotsToTwentySix) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZab";
  // Dots are added only up to 26 characters, and longer names are kept whole: 25 letters gain one
  // dot, 27 gain none. An empty entry becomes 26 dots and does not bring back the old name.
  const Case cases[] = {
      {"", std::string(26, '.')},
      {"Kew", "Kew" + std::string(23, '.')},
      {"Hampstead", "Hampstead" + std::string(17, '.')},
      {"Abcde", "Abcde" + std::string(21, '.')},
      {letters.substr(0, 25), letters.substr(0, 25) + "."},
      {letters.substr(0, 26), letters.substr(0, 26)},
      {letters.substr(0, 27), letters.substr(0, 27)},
      {letters, letters},  // 28 characters end the entry without Enter
      {"St. John's Wood", "St. John's Wood" + std::string(11, '.')},
  };
  for (const Case& c : cases) {
    // The first and last code of each screen.
    for (int d : {1, 14, 15, 28}) {
      SCOPED_TRACE(testing::Message() << '"' << c.typed << "\" at code " << d);
      StageRig fresh;
      fresh.EditOnly(d, c.typed);
      fresh.sc.Type("\r");
      ASSERT_NO_THROW(fresh.Stage()) << fresh.sc.Dump();
      // No key may be left over: an unread one would mean that the stage asked for fewer keys than
      // the script expects, for instance if an entry of 28 characters ended early.
      EXPECT_EQ(fresh.sc.console.KeysLeft(), 0u);
      EXPECT_EQ(fresh.s().DistrictNames[d].Text(), c.stored);
      const Bytes record = fresh.Record(fresh.sc.FileBytes("District.DTA"), d);
      EXPECT_EQ(record[0], c.stored.size());
      EXPECT_EQ(std::string(record.begin() + 1, record.begin() + 1 + static_cast<long>(c.stored.size())),
                c.stored);
    }
  }
}

TEST_F(DistrictNamesStageTest, DistrictDtaHoldsTwentyEightRecordsWithUneditedNamesAsRead) {
  // A damaged length byte: the name is cut to its 28 characters.
  s().DistrictNames[3].Raw()[0] = 200;
  EditOnly(2, "Highgate");
  sc.Type("\r");
  ASSERT_NO_THROW(Stage()) << sc.Dump();

  const Bytes file = sc.FileBytes("District.DTA");
  const Bytes old = OldDistrictFile();
  // 28 records of 29 bytes: a length byte and room for 28 characters.
  ASSERT_EQ(file.size(), 812u);
  for (int d = 1; d <= kDistrictCount; ++d) {
    SCOPED_TRACE(d);
    if (d == 2) {
      const std::string stored = "Highgate" + std::string(18, '.');
      EXPECT_EQ(Record(file, d)[0], 26);
      EXPECT_EQ(std::string(file.begin() + kDistrictRecordSize + 1,
                            file.begin() + kDistrictRecordSize + 27),
                stored);
    } else if (d == 3) {
      // Only the length byte differs from the old record; the characters and the 0xA5 tail must
      // come back unchanged.
      Bytes expected = Record(old, d);
      expected[0] = 28;
      EXPECT_EQ(Record(file, d), expected);
    } else {
      // Comparing whole records shows that an unedited name gains no dots and keeps its tail
      // bytes.
      EXPECT_EQ(Record(file, d), Record(old, d));
    }
  }
  for (const std::string& name : sc.files.Names()) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

TEST_F(DistrictNamesStageTest, ReEditingTheFirstScreenStartsAtCodeOneOverTheScreenAsItStands) {
  sc.EditItem("Abc", 28);
  sc.SkipItems(13);
  sc.Type("x");  // help line 1: edit again
  StageUntilInputEnds();  // at the edit prompt of code 1, second round
  // Not redrawn: the typed text and the blanks of the entry, no dots, notes still there.
  EXPECT_EQ(sc.Text(10, 5, 29), "Abc" + std::string(25, ' ') + kShade);
  EXPECT_EQ(sc.Text(17, 3, 47), "These Districts will appear on the Help Screen.");
  // The stored name already has its dots although the screen still shows the blanks of the entry.
  EXPECT_EQ(s().DistrictNames[1].Text(), "Abc" + std::string(23, '.'));
  EXPECT_EQ(sc.Attr(2, 5), 0x60);  // code 1 asked again
}

TEST_F(DistrictNamesStageTest, ReEditingTheSecondScreenRedrawsItWithTheNamesAsTheyNowAre) {
  sc.SkipItems(14);
  sc.Type("\r");
  sc.EditItem("Xyz", 28);
  sc.SkipItems(13);
  sc.Type("x");
  StageUntilInputEnds();
  // The redraw prints the 26 stored characters, so column 36 is shade again, where the first
  // screen would still show a blank of the entry.
  EXPECT_EQ(sc.Text(10, 5, 27), "Xyz" + std::string(23, '.') + kShade);
  EXPECT_EQ(sc.Attr(2, 5), 0x60);  // code 15 asked again
}

TEST_F(DistrictNamesStageTest, NamesKeepTheirLatestValuesAcrossRounds) {
  sc.EditItem("First", 28);
  sc.SkipItems(13);
  sc.Type("x");
  // The second round passes over code 1, which must keep the name typed in the first round.
  sc.SkipItems(1);
  sc.EditItem("Second", 28);
  sc.SkipItems(12);
  sc.Type("\r");
  sc.SkipItems(14);
  sc.Type("\r\r");
  ASSERT_NO_THROW(Stage()) << sc.Dump();
  EXPECT_EQ(s().DistrictNames[1].Text(), "First" + std::string(21, '.'));
  EXPECT_EQ(s().DistrictNames[2].Text(), "Second" + std::string(20, '.'));
}

TEST_F(DistrictNamesStageTest, AnyKeyButEnterAtHelpLineFiveWritesNeitherFile) {
  for (const char* key : {"x", "\x1b", "n"}) {
    SCOPED_TRACE(testing::Message() << "key " << int{key[0]});
    StageRig fresh;
    fresh.EditOnly(1, "Changed");
    fresh.sc.Type(key);
    ASSERT_NO_THROW(fresh.Stage()) << fresh.sc.Dump();
    EXPECT_EQ(fresh.sc.FileBytes("District.DTA"), OldDistrictFile());
    EXPECT_EQ(fresh.sc.FileBytes("DISTHELP.DTA"), Bytes(kDistrictHelpSize, 0x11));
    // The exact list also shows that no temporary or other new file was left behind.
    EXPECT_EQ(fresh.sc.files.Names(), (std::vector<std::string>{"DISTHELP.DTA", "District.DTA"}));
    // The form is still there: no code list was drawn.
    EXPECT_EQ(fresh.sc.Row(1), Shade(80));
  }
}

// The code list as the main program shows it, built cell by cell.
Bytes ExpectedHelpScreen(std::uint8_t attr, const SetupSession& s) {
  // Two bytes a cell, character then attribute, 80 cells a row: 2,560 bytes make 16 rows.
  Bytes image(kDistrictHelpSize);
  for (std::size_t i = 0; i < image.size(); i += 2) {
    image[i] = ' ';
    image[i + 1] = attr;
  }
  const auto put = [&](int column, int row, const std::string& text) {
    for (std::size_t k = 0; k < text.size(); ++k)
      image[(static_cast<std::size_t>(row - 1) * 80 + static_cast<std::size_t>(column - 1) + k) * 2] =
          static_cast<std::uint8_t>(text[k]);
  };
  put(31, 1, "DISTRICT CODES");
  for (int d = 1; d <= kDistrictCount; ++d) {
    const std::string code = std::string(d < 10 ? "0" : "") + std::to_string(d);
    // Odd codes go to column 2 and even ones to column 41, two to a row: 1 and 2 on row 3, 27 and
    // 28 on row 16. The code follows two blanks after the name, so codes after short unedited
    // names do not line up.
    put(d % 2 == 1 ? 2 : 41, 3 + (d - 1) / 2, s.DistrictNames[d].Text() + "  " + code);
  }
  return image;
}

class DistrictHelpScreenTest : public ::testing::TestWithParam<int> {};

TEST_P(DistrictHelpScreenTest, DistHelpDtaIsTheCodeListScreenCellByCell) {
  const int mode = GetParam();
  const std::uint8_t attr = mode == 1 ? 0x70 : 0x4F;
  StageRig f(mode);
  f.EditOnly(27, "Barnet");
  f.sc.Type("\r");
  ASSERT_NO_THROW(f.Stage()) << f.sc.Dump();

  const Bytes help = f.sc.FileBytes("DISTHELP.DTA");
  ASSERT_EQ(help.size(), 2560u);
  EXPECT_EQ(help[0], ' ');
  // The heading starts at column 31 of row 1: (31 - 1) * 2 = 60.
  EXPECT_EQ(help[60], 'D');
  EXPECT_EQ(help[61], attr);
  for (std::size_t i = 1; i < help.size(); i += 2) ASSERT_EQ(help[i], attr) << "byte " << i;
  // Districts 1 and 2 on row 3, 27 and 28 on row 16.
  EXPECT_EQ(f.sc.Text(2, 3, 14), "Old name 1  01");
  EXPECT_EQ(f.sc.Text(41, 3, 14), "Old name 2  02");
  EXPECT_EQ(f.sc.Text(2, 16, 30), "Barnet" + std::string(20, '.') + "  27");
  EXPECT_EQ(f.sc.Text(41, 16, 15), "Old name 28  28");
  // The expected image takes its names from the session after the run, so it includes the edited
  // one.
  EXPECT_EQ(help, ExpectedHelpScreen(attr, f.s()));
  // The list stays on screen: the file is its first 16 rows.
  const auto& memory = f.sc.screen().Memory();
  // Screen memory has the same character and attribute layout, so its start can be compared
  // directly; the length compared is that of the file.
  EXPECT_TRUE(std::equal(help.begin(), help.end(), memory.begin()));
}

INSTANTIATE_TEST_SUITE_P(VideoModes, DistrictHelpScreenTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace qv
