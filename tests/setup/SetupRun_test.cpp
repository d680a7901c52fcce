// The run of qvsetup through the fake console: the introduction, the video mode
// entry, the colour scheme, help line 2, the district question, the loading of
// District.DTA and the completion screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Journal.h"
#include "common/Tables.h"
#include "platform/DosError.h"
#include "platform/testing/FakeConsole.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"
#include "setup/SetupSession.h"
#include "tests/setup/ConvertDatabases_support.h"
#include "tests/support/SetupKeys.h"

namespace qv {
namespace {

using Bytes = MemoryFileSystem::Bytes;

// Drives the whole setup run with keys queued in advance and checks the screen, the session and
// the files afterwards. A run either reaches its completion screen, ends with a DosError, or
// throws InputEnded when it wants a key and none is left; the last is how a test stops the run at
// a chosen prompt and looks at the screen there. Most of the later tests get past the
// configuration stages with the same prepared keys and then answer the district question. The file
// tests wrap the in-memory disk to log its operations or make one of them fail.
constexpr const char* kPrompt = "Input required video mode and press Enter ";
constexpr const char* kCompletion = "                **** RE-CONFIGURATION COMPLETED ****";
constexpr const char* kDistrictQuestion = "Do you want to re-configure the district names. Y/N. ";

// The keys that decline the configuration stages: 'n' at each stage's question
// and a key other than Enter at the save step's help line 5. Kept in this one
// place; a stage that does not ask anything yet takes no key, so each stage is
// tried once on its own without keys to see whether it waits for one.
const std::string& DeclineStagesKeys() {
  // Worked out on the first call and kept, so the trial runs below happen once however many tests
  // ask for the keys.
  static const std::string keys = [] {
    using Stage = void (*)(SetupSession&);
    // The answers are joined in this order, so it has to be the order in which the run reaches the
    // stages; otherwise a key would answer the wrong question.
    const std::pair<Stage, std::string> stages[] = {{VariableFieldsStage, setup_keys::kDecline},
                                                    {PrinterDriverStage, setup_keys::kDecline},
                                                    {DataCheckStage, setup_keys::kDecline},
                                                    {SaveAndConvert, setup_keys::kAbandon}};
    std::string k;
    for (const auto& [stage, answer] : stages) {
      // A console and a disk of its own for each trial, so no stage sees what an earlier one left
      // behind.
      FakeConsole console;
      MemoryFileSystem files;
      SetupSession s(console, files);
      try {
        stage(s);
      } catch (const InputEnded&) {
        // Reached only when the stage asked for a key. A stage that returns without asking adds
        // nothing, as a spare key would be taken by the next prompt.
        k += answer;
      }
    }
    return k;
  }();
  return keys;
}

// Both district screens passed without editing a name.
const std::string kSkipDistricts = setup_keys::DistrictScreens();

// Brings a text to the full 80 columns of a screen row, so comparing with it also proves that the
// rest of the row is blank. A longer text would be cut.
std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// A configuration file whose meaningless bytes (behind the string lengths, and
// after the record) are not zero, so that "unchanged" means every byte.
Bytes ConfigFile(std::uint8_t storedMode) {
  ConfigRecord c;
  c.MaxFloorArea = 7650;
  c.MaxNumeric1 = 64000;
  c.MaxNumeric2 = 64000;
  c.MaxRent = 999999;
  c.MaxSalePrice = 99999999;
  c.MaxDistricts = 28;
  c.VideoMode = storedMode;
  c.ClientPageLength = 66;
  c.InternalPageLength = 60;
  // The order of these two assignments matters: the short text overwrites only the front of the
  // long one, and the characters left behind it are the tail that must survive.
  c.PrintoutMessage = "A longer message that leaves a tail";
  c.PrintoutMessage = "Short";
  c.Numeric1Label = "Rooms          ";
  c.Numeric1LabelUpper = "ROOMS          ";
  c.CurrencySymbol = "$";
  auto record = c.Encode();
  Bytes bytes(record.begin(), record.end());
  for (std::uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF}) bytes.push_back(b);
  return bytes;
}

// Each record is a length byte, the name and filler. "Old name 7" gives a length of 10, ten
// characters and 0xA5 up to the record size, so bytes behind the name are recognisable.
Bytes DistrictFile(int records) {
  Bytes bytes;
  for (int d = 1; d <= records; ++d) {
    const std::string name = "Old name " + std::to_string(d);
    Bytes record(kDistrictRecordSize, 0xA5);
    record[0] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), record.begin() + 1);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Holds a console, a disk with a valid configuration (stored mode 3) and 28 district names, and
// the session of the last run. Tests that go through several cases build their own console and
// session for each, because keys and screen contents would otherwise carry over.
class SetupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.Put("QVCONFIG.DAT", ConfigFile(3));
    disk.Put("District.DTA", DistrictFile(28));
  }

  void Run(FileSystem& fs) {
    // Kept in the fixture rather than in a local variable, so a test can still look at the session
    // after the run has returned or thrown.
    session = std::make_unique<SetupSession>(console, fs);
    RunSetup(*session);
  }
  void Run() { Run(disk); }
  // Runs until the scripted keys are used up while the run waits for one.
  void RunUntilInputEnds() { EXPECT_THROW(Run(), InputEnded) << console.Dump(); }
  // Gives the error's code and leaves its text in `report`. If the run ends normally the test is
  // marked as failed, and the 0 returned matches no code a test expects.
  int RunExpectingError() {
    try {
      Run();
    } catch (const DosError& e) {
      report = e.Report();
      return e.Code();
    }
    ADD_FAILURE() << "the run ended without a runtime error\n" << console.Dump();
    return 0;
  }

  void ExpectCompletionScreen() {
    EXPECT_EQ(console.Row(1), Padded(kCompletion)) << console.Dump();
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(console.Row(r), Padded("")) << "row " << r;
    // The assertion leaves this helper at the first wrong cell, so a wrong colour gives one
    // message instead of up to 2000. The cursor checks below are then skipped, but the calling
    // test goes on.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.Attr(c, r), 0x0F) << c << "," << r;
    // The completion text is 52 characters long including its leading blanks, so the cursor stands
    // in column 53.
    EXPECT_EQ(console.Screen().WhereX(), 53);
    EXPECT_EQ(console.Screen().WhereY(), 1);
  }

  FakeConsole console;
  MemoryFileSystem disk;
  // Declared after the console and the disk it is built on, so it is destroyed before them.
  std::unique_ptr<SetupSession> session;
  std::string report;
};

// Blink is the top bit of an attribute, so 0x9E without it is 0x1E, the value expected in all 2000
// cells. The stored mode is 2 here, so that row 17 must show the value from the file and not the
// fixture's usual 3.
TEST_F(SetupRunTest, TheIntroductionIsWrittenInTheStartUpAttribute) {
  // The cell under the cursor at start gives the attribute, without its blink bit.
  console.Screen().SetCell(1, 1, ' ', 0x9E);
  disk.Put("QVCONFIG.DAT", ConfigFile(2));
  RunUntilInputEnds();

  const std::vector<std::string> rows = {
      "                   QUORVEL CONFIGURATION PROGRAM",
      "        You can leave this program later without making changes",
      "",
      "This program configures Quorvel in the following ways :-",
      "",
      "Sets up the program for your screen and video card.",
      "",
      "Sets up the 6 fields that you can rename to suit your own requirements.",
      "",
      "Sets the maximum and minimum values for the various checks",
      "to be made on data during input.",
      "",
      "Sets the printer codes to those used by your particular printer.",
      "",
      "Sets the message that appears under the company name on each print out.",
      "",
      "Current video mode stored is 2",
      "",
      "Color Card (CGA or EGA) with Color Screen       Mode 3",
      "Color Card (CGA) with Monochrome Screen         Mode 2",
      "Monochrome Card and Screen                      Mode 1",
      "",
      kPrompt,
      "",
      "",
  };
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(console.Row(r), Padded(rows[r - 1])) << "row " << r;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.Attr(c, r), 0x1E) << c << "," << r;
  // The prompt has 42 characters including its last blank, so typing starts in column 43 of row
  // 23.
  EXPECT_EQ(console.Screen().WhereX(), 43);
  EXPECT_EQ(console.Screen().WhereY(), 23);
}

// 200 fits a byte but not a signed one, where it would read as -56, so this also checks that the
// stored value is shown unsigned.
TEST_F(SetupRunTest, AStoredModeOutsideOneToThreeIsShownAsItIs) {
  disk.Put("QVCONFIG.DAT", ConfigFile(200));
  RunUntilInputEnds();
  EXPECT_EQ(console.Row(17), Padded("Current video mode stored is 200"));
}

// 259 is 256 + 3 and counts as 3, and 257 counts as 1; -1 has the low byte 255 and is refused.
// Numbers end at a blank, so "0 2" is refused for the 0 and then takes the 2 from the same line,
// while "3 9" is settled by the 3. "3x" is no number at all. The warning is expected exactly when
// the accepted mode differs from the stored one, which is why 3 over a stored 0 brings it.
TEST_F(SetupRunTest, TheModeEntryTakesTheLowByteOfTheNextWholeNumber) {
  struct Case {
    const char* typed;
    std::uint8_t stored;
    std::uint8_t mode;
    bool warning;
  };
  const Case cases[] = {
      {"3\r", 3, 3, false},
      {"259\r", 3, 3, false},
      {"257\r", 3, 1, true},
      {"2\r", 3, 2, true},
      {"1\r", 1, 1, false},
      {"0\r3\r", 3, 3, false},
      {"4\r2\r", 3, 2, true},
      {"-1\r3\r", 3, 3, false},
      {"x\r3\r", 3, 3, false},
      {"3x\r3\r", 1, 3, true},
      {"\r\r\r3\r", 3, 3, false},
      {"   3\r", 3, 3, false},
      {"3 9\r", 3, 3, false},
      {"0 2\r", 3, 2, true},
      {"4\b1\r", 3, 1, true},
      {"3\r", 0, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.typed << "\" stored " << int{c.stored});
    FakeConsole fresh;
    MemoryFileSystem files;
    files.Put("QVCONFIG.DAT", ConfigFile(c.stored));
    SetupSession s(fresh, files);
    // The warning waits for one key; help line 2 then gets 'x' and leaves.
    fresh.Type(c.typed);
    if (c.warning) fresh.Type("k");
    fresh.Type("x");
    ASSERT_NO_THROW(RunSetup(s)) << fresh.Dump();
    EXPECT_EQ(s.Config.VideoMode, c.mode);
    // The choice goes into Config alone; OldConfig keeps the mode as loaded.
    EXPECT_EQ(s.OldConfig.VideoMode, c.stored);
    EXPECT_EQ(fresh.KeysLeft(), 0u);
    EXPECT_EQ(fresh.Row(1), Padded(kCompletion));
  }
}

// Enter moves the cursor from row 23 to row 24 in every case. A refused number brings the prompt
// again on that row, while a line of nothing or blanks leaves it empty, because the same read is
// still waiting for a number.
TEST_F(SetupRunTest, ARejectedEntryRepeatsThePromptWhereTheCursorStandsWithoutAMessage) {
  struct Case {
    const char* typed;
    const char* row23;
    const char* row24;
  };
  const Case cases[] = {
      {"0\r", "Input required video mode and press Enter 0", kPrompt},
      {"4\r", "Input required video mode and press Enter 4", kPrompt},
      {"-1\r", "Input required video mode and press Enter -1", kPrompt},
      {"x\r", "Input required video mode and press Enter x", kPrompt},
      // An empty line only moves the cursor down; the number is still awaited.
      {"\r", kPrompt, ""},
      {"  \r", "Input required video mode and press Enter   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeConsole fresh;
    MemoryFileSystem files;
    files.Put("QVCONFIG.DAT", ConfigFile(3));
    SetupSession s(fresh, files);
    fresh.Type(c.typed);
    EXPECT_THROW(RunSetup(s), InputEnded);
    EXPECT_EQ(fresh.Row(23), Padded(c.row23));
    EXPECT_EQ(fresh.Row(24), Padded(c.row24));
    EXPECT_EQ(fresh.Row(25), Padded(""));
    EXPECT_EQ(fresh.Screen().WhereY(), 24);
    EXPECT_EQ(fresh.Beeps(), 0);
  }
}

// The first prompt is on row 23. The first two refusals bring new prompts on rows 24 and 25, and
// the third scrolls the screen by one line, so the second line of the introduction is now in row 1
// and the three refused entries are in rows 22 to 24.
TEST_F(SetupRunTest, RepeatedPromptsScrollTheScreenAtTheBottom) {
  console.Type("0\r0\r0\r");
  RunUntilInputEnds();
  const std::string rejected = std::string(kPrompt) + "0";
  EXPECT_EQ(console.Row(1), Padded("        You can leave this program later without making changes"));
  EXPECT_EQ(console.Row(22), Padded(rejected));
  EXPECT_EQ(console.Row(23), Padded(rejected));
  EXPECT_EQ(console.Row(24), Padded(rejected));
  EXPECT_EQ(console.Row(25), Padded(kPrompt));
}

// The prompt was written on row 23 and is found on row 19: the blank line, the three lines of
// warning and the key request need rows 24 to 28, which scrolls the screen by four.
TEST_F(SetupRunTest, AChangedModeBringsTheWarningAndWaitsForAKey) {
  console.Type("1\r");
  RunUntilInputEnds();
  EXPECT_EQ(console.Row(19), Padded(std::string(kPrompt) + "1"));
  EXPECT_EQ(console.Row(20), Padded(""));
  EXPECT_EQ(console.Row(21), Padded("You have reset the video mode.  Even if your other requirements"));
  EXPECT_EQ(console.Row(22), Padded("remain unchanged you must save files when asked to, or the new"));
  EXPECT_EQ(console.Row(23), Padded("video mode will not be saved."));
  EXPECT_EQ(console.Row(24), Padded("                     PRESS ANY KEY TO CONTINUE "));
  // Nothing is switched before the key.
  EXPECT_EQ(console.Screen().VideoMode(), 3);
}

TEST_F(SetupRunTest, AnExtendedKeyAtTheWarningLeavesItsSecondCodeForHelpLine2) {
  console.Type("2\r");
  console.TypeExtended(Key::Down);
  // The warning takes the 0; the scan code (80, not Enter) answers help line 2,
  // so no stage runs and the completion screen follows.
  ASSERT_NO_THROW(Run()) << console.Dump();
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_EQ(console.Row(1).substr(0, 52), "                **** RE-CONFIGURATION COMPLETED ****");
}

TEST_F(SetupRunTest, TheModeSetsTheTextModeAndTheColourScheme) {
  struct Case {
    const char* typed;
    std::uint8_t biosMode, normal, field, message, highlight;
    std::uint16_t screenBase;
  };
  // Mode 3 is the stored mode, so it needs no key for a warning, while the other two do. Modes 2
  // and 1 share their colours and differ in the BIOS mode and the screen segment.
  const Case cases[] = {
      {"3\r", 3, 0x1F, 0x30, 0x1C, 0x1F, 0xB800},
      {"2\rk", 2, 0x0F, 0x70, 0xF0, 0x0F, 0xB800},
      {"1\rk", 7, 0x0F, 0x70, 0xF0, 0x0F, 0xB000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeConsole fresh;
    MemoryFileSystem files;
    files.Put("QVCONFIG.DAT", ConfigFile(3));
    SetupSession s(fresh, files);
    fresh.Screen().SetCell(1, 1, ' ', 0x02);  // start-up attribute: green on black
    fresh.Type(c.typed);
    // The run now waits at help line 2.
    EXPECT_THROW(RunSetup(s), InputEnded);
    EXPECT_EQ(fresh.Screen().VideoMode(), c.biosMode);
    EXPECT_EQ(s.kit.NormalAttr, c.normal);
    EXPECT_EQ(s.kit.FieldAttr, c.field);
    EXPECT_EQ(s.kit.MessageAttr, c.message);
    EXPECT_EQ(s.kit.HighlightRule, c.highlight);
    EXPECT_EQ(s.ScreenBase, c.screenBase);

    // The switch cleared the introduction; the two texts are in the start-up attribute.
    EXPECT_EQ(fresh.Row(1), Padded("")) << fresh.Dump();
    EXPECT_EQ(fresh.Row(12), Padded("           " "        If you wish to examine this program,"));
    EXPECT_EQ(fresh.Row(14),
              Padded("           " "you may continue without being forced to make changes."));
    // Column 12 is the first cell of each text. The start-up colour, 0x02, differs from every
    // NormalAttr in the table, so text written after the change of colours would be noticed.
    EXPECT_EQ(fresh.Attr(12, 12), 0x02);
    EXPECT_EQ(fresh.Attr(12, 14), 0x02);
    EXPECT_EQ(fresh.Row(24).substr(0, 77), std::string(HelpLineTableEntry(2)));
    EXPECT_EQ(fresh.Attr(1, 24), c.normal);
  }
}

// All four keys run against the same disk, so a change made by one run would also show in the runs
// after it. The list of names proves that no temporary or new file was left either.
TEST_F(SetupRunTest, AnyKeyButEnterAtHelpLineTwoLeavesEveryFileAsItWas) {
  const Bytes before = *disk.Get("QVCONFIG.DAT");
  const Bytes districts = *disk.Get("District.DTA");
  for (const char* key : {"x", "\x1b", "n", " "}) {
    SCOPED_TRACE(testing::Message() << "key " << int{key[0]});
    FakeConsole fresh;
    SetupSession s(fresh, disk);
    // A changed mode as well: it is used for this run only.
    fresh.Type(std::string("1\rk") + key);
    ASSERT_NO_THROW(RunSetup(s)) << fresh.Dump();
    EXPECT_EQ(*disk.Get("QVCONFIG.DAT"), before);
    EXPECT_EQ(*disk.Get("District.DTA"), districts);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"District.DTA", "QVCONFIG.DAT"}));
    EXPECT_EQ(fresh.Row(1), Padded(kCompletion));
    // The display stays in the mode chosen.
    EXPECT_EQ(fresh.Screen().VideoMode(), 7);
    EXPECT_EQ(fresh.KeysLeft(), 0u);
  }
}

TEST_F(SetupRunTest, TheCompletionScreenIsBrightWhiteOnBlackWithTheCursorAfterItsText) {
  console.Type("3\rx");
  ASSERT_NO_THROW(Run());
  ExpectCompletionScreen();
  EXPECT_EQ(console.Screen().TextAttr(), 0x0F);
}

// The keys end just before the answer, so the run stops with the question on the screen. Its text
// is 53 characters long with the final blank, starting at column 12 of row 12.
TEST_F(SetupRunTest, TheDistrictQuestionFollowsTheStagesInNormalAttr) {
  console.Type(setup_keys::Start() + DeclineStagesKeys());
  RunUntilInputEnds();
  EXPECT_EQ(console.Text(12, 12, 53), kDistrictQuestion) << console.Dump();
  EXPECT_EQ(console.Attr(12, 12), 0x1F);
  EXPECT_EQ(console.Attr(1, 1), 0x1F);
  EXPECT_TRUE(session->kit.UnderlineAfterEdit);
}

TEST_F(SetupRunTest, NoAtTheDistrictQuestionLeavesDistrictDtaUnopened) {
  FaultyFileSystem logged(disk);
  console.Type(setup_keys::Start() + DeclineStagesKeys() + "n");
  ASSERT_NO_THROW(Run(logged)) << console.Dump();
  ExpectCompletionScreen();
  for (const FileOperation& op : logged.Log()) {
    // Both names of an operation are checked, since a rename also has a target. They are put in
    // capitals first, so that "DIST" finds District.DTA as well as DISTHELP.DTA in any spelling.
    for (std::string name : {op.file, op.target}) {
      for (char& ch : name) ch = static_cast<char>(UpCase(static_cast<std::uint8_t>(ch)));
      EXPECT_EQ(name.find("DIST"), std::string::npos) << op.Text();
    }
  }
  // Makes sure the log holds something: without the opening of the configuration in it, the loop
  // above would prove nothing.
  EXPECT_EQ(logged.Log().front().kind, FileOperation::Kind::Open);
  EXPECT_EQ(logged.Log().front().file, "QVCONFIG.DAT");
}

TEST_F(SetupRunTest, YesLoadsTheNamesRunsTheStageAndClosesTheFile) {
  FaultyFileSystem logged(disk);
  // Put directly on the disk, not through the logging wrapper, so the first district operation in
  // the log is the one made by the run.
  disk.Put("District.DTA", DistrictFile(30));  // records after the 28th are not used
  const std::string keys = setup_keys::Start() + DeclineStagesKeys() + "y" + kSkipDistricts + "\r";
  console.Type(keys);
  ASSERT_NO_THROW(Run(logged)) << console.Dump();
  ExpectCompletionScreen();
  EXPECT_EQ(console.KeysLeft(), 0u);
  // DistrictNames is counted from 1, while the record numbers in the log start at 0.
  for (int d = 1; d <= kDistrictCount; ++d)
    EXPECT_EQ(session->DistrictNames[d].Text(), "Old name " + std::to_string(d));
  EXPECT_EQ(session->DistrictFile, nullptr);

  // The 28 records are read in order, the two files replaced, District.DTA
  // first, and the file opened at the question closed last.
  std::vector<std::string> districtOps;
  for (const std::string& op : Texts(logged.Log()))
    if (op.find("District.DTA") != std::string::npos || op.find("DISTHELP") != std::string::npos)
      districtOps.push_back(op);
  // The opening, 28 reads and the closing make 30. The assertion also keeps the indexing below
  // within the list.
  ASSERT_GE(districtOps.size(), 30u);
  EXPECT_EQ(districtOps[0], "open District.DTA");
  for (int k = 0; k < 28; ++k) EXPECT_EQ(districtOps[1 + k], "read District.DTA " + std::to_string(k));
  EXPECT_EQ(districtOps.back(), "close District.DTA");
  // Matches a rename whose source is the target's name with the temporary marker and whose
  // destination is the target itself, which is how a finished new file takes the old one's place.
  const auto renameOver = [](const std::string& target) {
    return [target](const std::string& op) {
      return op.starts_with("rename " + target + std::string(kTemporaryMarker)) && op.ends_with(" " + target);
    };
  };
  const auto renameNames = std::find_if(districtOps.begin(), districtOps.end(), renameOver("District.DTA"));
  const auto renameHelp = std::find_if(districtOps.begin(), districtOps.end(), renameOver("DISTHELP.DTA"));
  ASSERT_NE(renameNames, districtOps.end());
  ASSERT_NE(renameHelp, districtOps.end());
  // Both iterators point into the same list, so the smaller one is the earlier operation.
  EXPECT_LT(renameNames, renameHelp);

  // 28 records of 29 bytes make 812. The file had 30 records, 870 bytes, before the run, so the
  // two unused ones are gone.
  EXPECT_EQ(disk.Get("District.DTA")->size(), 812u);
  EXPECT_EQ(disk.Get("DISTHELP.DTA")->size(), 2560u);
}

TEST_F(SetupRunTest, ConfigurationLoadErrorsEndTheRunBeforeAnythingIsShown) {
  struct Case {
    const char* what;
    int code;
  };
  const Case cases[] = {{"missing", 2}, {"read-only", 5}, {"short", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsole fresh;
    MemoryFileSystem files;
    const std::string w = c.what;
    if (w == "read-only") {
      files.Put("QVCONFIG.DAT", ConfigFile(3));
      files.SetReadOnly("QVCONFIG.DAT");
    } else if (w == "short") {
      Bytes b = ConfigFile(3);
      // Cuts off the four bytes behind the record and part of the record itself, so the read
      // cannot be completed.
      b.resize(454);
      files.Put("QVCONFIG.DAT", b);
    }
    SetupSession s(fresh, files);
    fresh.Type("3\r");
    try {
      RunSetup(s);
      ADD_FAILURE() << "no runtime error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.File(), "QVCONFIG.DAT");
      EXPECT_EQ(e.Report().rfind("Runtime error " + std::to_string(c.code) + ": QVCONFIG.DAT", 0), 0u)
          << e.Report();
    }
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(fresh.Row(r), Padded(""));
    // Both queued keys, '3' and Enter, are still there, so the run failed before it asked for
    // anything.
    EXPECT_EQ(fresh.KeysLeft(), 2u);
  }
}

TEST_F(SetupRunTest, DistrictLoadErrorsEndTheRunAtTheQuestion) {
  struct Case {
    const char* what;
    int code;
  };
  const Case cases[] = {{"missing", 2}, {"read-only", 5}, {"27 records", 100}, {"empty", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsole fresh;
    MemoryFileSystem files;
    files.Put("QVCONFIG.DAT", ConfigFile(3));
    const std::string w = c.what;
    if (w == "read-only") {
      files.Put("District.DTA", DistrictFile(28));
      files.SetReadOnly("District.DTA");
    } else if (w == "27 records") {
      Bytes b = DistrictFile(28);
      // 27 × 29 + 28 = 811 bytes, one fewer than the 812 needed. The first 27 names can be read,
      // and the run must still fail on the last.
      b.resize(27 * kDistrictRecordSize + 28);  // the 28th record one byte short
      files.Put("District.DTA", b);
    } else if (w == "empty") {
      files.Put("District.DTA", {});
    }
    // For the missing file this holds no value, and the comparison at the end then checks that the
    // run did not create one.
    const auto before = files.Get("District.DTA");
    SetupSession s(fresh, files);
    fresh.Type(setup_keys::Start() + DeclineStagesKeys() + "Y" + kSkipDistricts + "\r");
    try {
      RunSetup(s);
      ADD_FAILURE() << "no runtime error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.File(), "District.DTA");
      // Position 0 means that the report begins with this text; what follows it is left open.
      EXPECT_EQ(e.Report().rfind("Runtime error " + std::to_string(c.code) + ": District.DTA", 0), 0u)
          << e.Report();
    }
    // The stage never ran: its keys are all still there.
    EXPECT_EQ(fresh.KeysLeft(), kSkipDistricts.size() + 1);
    EXPECT_EQ(files.Get("District.DTA"), before);
    EXPECT_FALSE(files.Exists("DISTHELP.DTA"));
  }
}

TEST_F(SetupRunTest, AFullDiskWhileWritingTheNamesKeepsTheOldNames) {
  const Bytes before = *disk.Get("District.DTA");
  // Room for a few records of the new file only.
  disk.SetCapacity(static_cast<std::int64_t>(disk.Get("QVCONFIG.DAT")->size() + before.size()) + 100);
  console.Type(setup_keys::Start() + DeclineStagesKeys() + "y" + setup_keys::DistrictScreens({{1, ""}}) + "\r");
  EXPECT_EQ(RunExpectingError(), 101);
  EXPECT_EQ(report, "Runtime error 101: District.DTA: disk write error (disk full)");
  EXPECT_EQ(*disk.Get("District.DTA"), before);
  // Only the two original names remain, so the unfinished new file has been removed again.
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"District.DTA", "QVCONFIG.DAT"}));
}

// Every file operation after help line 5 failed in turn: each failure is
// reported with its number, and each district file is then either complete and
// old or complete and new, never emptied or mixed, with no temporary file left.
TEST_F(SetupRunTest, EachFailedDistrictFileOperationLeavesWholeFiles) {
  const Bytes oldNames = DistrictFile(28);
  const Bytes oldHelp(2560, 0x11);
  const auto fill = [&](MemoryFileSystem& fs) {
    fs.Put("QVCONFIG.DAT", ConfigFile(3));
    fs.Put("District.DTA", oldNames);
    fs.Put("DISTHELP.DTA", oldHelp);
  };
  const std::string keys =
      setup_keys::Start() + DeclineStagesKeys() + "y" + setup_keys::DistrictScreens({{1, "New"}}) + "\r";

  std::vector<FileOperation> log;
  Bytes newNames, newHelp;
  {
    // A run without faults on a disk of its own gives the list of operations and the finished
    // contents of both files, against which every failing run is measured.
    MemoryFileSystem copy;
    fill(copy);
    FaultyFileSystem counted(copy);
    FakeConsole c;
    SetupSession s(c, counted);
    c.Type(keys);
    RunSetup(s);
    log = counted.Log();
    newNames = *copy.Get("District.DTA");
    newHelp = *copy.Get("DISTHELP.DTA");
  }
  // If the edit changed nothing, old and new could not be told apart and the checks below would
  // pass whatever happened.
  ASSERT_NE(newNames, oldNames);
  const auto firstWrite = std::find_if(log.begin(), log.end(), [](const FileOperation& op) {
    return op.kind == FileOperation::Kind::Create && op.file == "District.DTA.~qv";
  });
  ASSERT_NE(firstWrite, log.end());
  // FailOperation counts from 1 and the log from 0, so the position found is raised by one here
  // and lowered by one again when the log is read for the trace.
  const long first = firstWrite - log.begin() + 1;

  // Every round starts from the same files and keys, so the run repeats the logged operations up
  // to number n and fails at exactly the one named in the trace.
  for (long n = first; n <= static_cast<long>(log.size()); ++n) {
    SCOPED_TRACE(log[static_cast<std::size_t>(n - 1)].Text());
    MemoryFileSystem copy;
    fill(copy);
    FaultyFileSystem faulty(copy);
    faulty.FailOperation(n, 5);
    FakeConsole c;
    SetupSession s(c, faulty);
    c.Type(keys);
    try {
      RunSetup(s);
      // Only the closing of the file read at the question may fail after both
      // files are in place.
      ADD_FAILURE() << "no runtime error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Code(), 5);
    }
    Bytes names = *copy.Get("District.DTA");
    Bytes help = *copy.Get("DISTHELP.DTA");
    EXPECT_TRUE(names == oldNames || names == newNames);
    EXPECT_TRUE(help == oldHelp || help == newHelp);
    // The help screen is written only after the names.
    if (names == oldNames) {
      // With the names still old, a new help screen would list names that District.DTA does not
      // hold.
      EXPECT_EQ(help, oldHelp);
    }
    // The two go together: a failure after the names took their place keeps
    // the journal, and the next start puts the help screen beside them.
    if (copy.Exists("QVJOURNL.DAT")) {
      EXPECT_EQ(names, newNames);
      // Finishing the work needs only the disk, not the session that failed, as at a later start.
      // The callback ignores the messages it is given.
      FinishInterruptedWork(copy, [](const std::string&) {});
      names = *copy.Get("District.DTA");
      help = *copy.Get("DISTHELP.DTA");
      EXPECT_EQ(names, newNames);
      EXPECT_EQ(help, newHelp);
    } else {
      // Without a journal nothing would complete the pair later, so both files have to be old or
      // both new already.
      EXPECT_EQ(names == newNames, help == newHelp);
    }
    // Checked after any finishing work, so neither the journal nor a temporary file may remain,
    // whichever operation failed.
    EXPECT_EQ(copy.Names(),
              (std::vector<std::string>{"DISTHELP.DTA", "District.DTA", "QVCONFIG.DAT"}));
  }
}

}  // namespace
}  // namespace qv
