// qvsetup as a user runs it, on the delivered files in a scratch directory: in
// a real terminal under tmux, and headless with its keys from a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/Tmux_support.h"
#include "tests/support/SetupKeys.h"

namespace qv::e2e {
namespace {

using Bytes = std::vector<unsigned char>;

const std::string kQvsetup = std::string(QV_BIN_DIR) + "/qvsetup";
const std::string kShare = QV_SHARE_DIR;
constexpr const char* kCompletion = "                **** RE-CONFIGURATION COMPLETED ****";
constexpr const char* kDistrictQuestion = "Do you want to re-configure the district names. Y/N.";
constexpr const char* kInputEnded = "input ended before the program finished";

void PutDeliveredFiles(const TempDir& dir) {
  CopyFile(kShare + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  CopyFile(kShare + "/District.DTA", dir / "District.DTA");
}

// The video mode stored in the delivered configuration (byte 29).
int StoredMode() { return ReadFileBytes(kShare + "/QVCONFIG.DAT").at(29); }

// The keys of the start screen: mode 3, the key the warning asks for when the
// delivered mode is another one.
std::string ChooseMode3() { return StoredMode() == 3 ? "3\n" : "3\nk"; }

// The configuration stages, in the order they ask, each with the text that
// shows it waits and the key that declines it ('n' at a stage's question, a key
// other than Enter at the save step's help line 5). This is the one place that
// knows them. A stage not built yet asks nothing and takes no key, so the run
// is tried headless, one answer more each time, to see which are asked.
struct StageAnswer {
  std::string waitsFor;
  std::string key;
};

const std::vector<StageAnswer>& DeclinedStages() {
  static const std::vector<StageAnswer> asked = [] {
    const std::vector<StageAnswer> all = {
        {"Do you want to re-configure the variable fields Y/N.", setup_keys::kDecline},
        {"Do you want to re-configure the printer driver etc. Y/N.", setup_keys::kDecline},
        {"Do you want to re-configure the data check variables Y/N.", setup_keys::kDecline},
        {"Press Enter to save the Edited Version", setup_keys::kAbandon},
    };
    std::vector<StageAnswer> result;
    std::string keys;
    for (const StageAnswer& stage : all) {
      TempDir dir;
      PutDeliveredFiles(dir);
      const ProcessResult r = RunHeadless(kQvsetup, dir.Path(), ChooseMode3() + "\n" + keys);
      if (r.out.find(kDistrictQuestion) != std::string::npos) break;
      EXPECT_NE(r.out.find(stage.waitsFor), std::string::npos)
          << "expected the run to wait for: " << stage.waitsFor << "\n" << r.out;
      result.push_back(stage);
      keys += stage.key;
    }
    return result;
  }();
  return asked;
}

std::string DeclineStagesKeys() {
  std::string keys;
  for (const StageAnswer& s : DeclinedStages()) keys += s.key;
  return keys;
}

Bytes Record(const Bytes& file, int d) {
  return Bytes(file.begin() + (d - 1) * 29, file.begin() + d * 29);
}

// Record d of District.DTA holding `text`: its length byte and characters.
void ExpectName(const Bytes& file, int d, const std::string& text) {
  ASSERT_GE(file.size(), static_cast<std::size_t>(d * 29));
  EXPECT_EQ(file[(d - 1) * 29], text.size());
  EXPECT_EQ(std::string(file.begin() + (d - 1) * 29 + 1,
                        file.begin() + (d - 1) * 29 + 1 + static_cast<long>(text.size())),
            text);
}

// ---------------------------------------------------------------------------
// Headless, keys from a pipe.

TEST(QvsetupHeadless, RenamesADistrictAndEndsWithTheCompletionScreen) {
  TempDir dir;
  PutDeliveredFiles(dir);
  const Bytes config = ReadFileBytes(dir / "QVCONFIG.DAT");
  const Bytes districts = ReadFileBytes(dir / "District.DTA");

  const std::string keys = ChooseMode3() + "\n" + DeclineStagesKeys() + "y" + "\nCamden\n" +
                           std::string(13, 'x') + "\n" + std::string(14, 'x') + "\n" + "\n";
  const ProcessResult r = RunHeadless(kQvsetup, dir.Path(), keys);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  // The final screen, printed at exit: the completion line alone.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), kCompletion) << r.out;

  const Bytes names = ReadFileBytes(dir / "District.DTA");
  ASSERT_EQ(names.size(), 812u);
  ExpectName(names, 1, "Camden" + std::string(20, '.'));
  for (int d = 2; d <= 28; ++d) EXPECT_EQ(Record(names, d), Record(districts, d)) << d;

  const Bytes help = ReadFileBytes(dir / "DISTHELP.DTA");
  ASSERT_EQ(help.size(), 2560u);
  EXPECT_EQ(help[60], 'D');
  for (std::size_t i = 1; i < help.size(); i += 2) ASSERT_EQ(help[i], 0x4F) << "byte " << i;
  const std::string row3(help.begin() + 2 * 80 * 2, help.begin() + 3 * 80 * 2);
  std::string chars;
  for (std::size_t i = 0; i < row3.size(); i += 2) chars += row3[i];
  EXPECT_EQ(chars.substr(1, 30), "Camden" + std::string(20, '.') + "  01");

  // The save was declined: the configuration keeps every byte.
  EXPECT_EQ(ReadFileBytes(dir / "QVCONFIG.DAT"), config);
}

TEST(QvsetupHeadless, EndOfInputEndsTheRunWithoutWritingAnything) {
  const std::string toQuestion = ChooseMode3() + "\n" + DeclineStagesKeys();
  const std::string toHelpLine5 = toQuestion + "y\nCamden\n" + std::string(13, 'x') + "\n" +
                                  std::string(14, 'x') + "\n";
  const struct {
    const char* where;
    std::string keys;
  } cases[] = {
      {"at the mode entry", ""},
      {"in the middle of the typed line", "3"},
      {"at help line 2", ChooseMode3()},
      {"at the district question", toQuestion},
      {"in a district name", toQuestion + "y\nCam"},
      {"at help line 5 of the district stage", toHelpLine5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TempDir dir;
    PutDeliveredFiles(dir);
    const Bytes config = ReadFileBytes(dir / "QVCONFIG.DAT");
    const Bytes districts = ReadFileBytes(dir / "District.DTA");
    const ProcessResult r = RunHeadless(kQvsetup, dir.Path(), c.keys);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find(kInputEnded), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(dir / "QVCONFIG.DAT"), config);
    EXPECT_EQ(ReadFileBytes(dir / "District.DTA"), districts);
    std::vector<std::string> present;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      present.push_back(e.path().filename().string());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<std::string>{"District.DTA", "QVCONFIG.DAT"}));
  }
}

// A file that cannot be opened for reading and writing: read-only for an
// ordinary user; for root, who may write any file, a directory of that name.
void MakeUnwritable(const std::string& path) {
  if (::geteuid() == 0) {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
  } else {
    ::chmod(path.c_str(), 0444);
  }
}

TEST(QvsetupHeadless, LoadErrorsAreReportedWithTheirNumberAsExitCode) {
  const std::string toDistricts = ChooseMode3() + "\n" + DeclineStagesKeys() + "y";
  const struct {
    const char* file;
    const char* damage;
    int code;
    std::string keys;
  } cases[] = {
      {"QVCONFIG.DAT", "missing", 2, "3\n"},
      {"QVCONFIG.DAT", "unwritable", 5, "3\n"},
      {"QVCONFIG.DAT", "short", 100, "3\n"},
      {"District.DTA", "missing", 2, toDistricts},
      {"District.DTA", "unwritable", 5, toDistricts},
      {"District.DTA", "short", 100, toDistricts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.damage);
    TempDir dir;
    PutDeliveredFiles(dir);
    const std::string path = dir / c.file;
    const std::string damage = c.damage;
    if (damage == "missing") {
      std::filesystem::remove(path);
    } else if (damage == "unwritable") {
      MakeUnwritable(path);
    } else {
      Bytes b = ReadFileBytes(path);
      b.resize(std::string(c.file) == "QVCONFIG.DAT" ? 454 : 27 * 29);
      WriteFileBytes(path, b);
    }
    const ProcessResult r = RunHeadless(kQvsetup, dir.Path(), c.keys);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_EQ(r.err.rfind("Runtime error " + std::to_string(c.code) + ": " + c.file, 0), 0u)
        << r.err;
    EXPECT_FALSE(FileExists(dir / "DISTHELP.DTA"));
  }
}

// ---------------------------------------------------------------------------
// A real terminal.

// One cell as tmux shows it: the character and its colours (0-15, -1 for the
// terminal's default colour).
struct Cell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
};

// Reads a row of `capture-pane -e` output into its cells, following the SGR
// sequences that set bold, reverse and the colours.
std::vector<Cell> ParseCells(const std::string& row) {
  std::vector<Cell> cells;
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
  for (std::size_t i = 0; i < row.size();) {
    const unsigned char c = static_cast<unsigned char>(row[i]);
    if (c == 0x1B && i + 1 < row.size() && row[i + 1] == '[') {
      std::size_t end = row.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end == std::string::npos) break;
      if (row[end] == 'm') {
        std::vector<int> p;
        std::string params = row.substr(i + 2, end - i - 2);
        if (params.empty()) params = "0";
        std::size_t pos = 0;
        while (pos <= params.size()) {
          const std::size_t next = params.find_first_of(";:", pos);
          const std::string part = params.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
          p.push_back(part.empty() ? 0 : std::stoi(part));
          if (next == std::string::npos) break;
          pos = next + 1;
        }
        for (std::size_t k = 0; k < p.size(); ++k) {
          const int v = p[k];
          if (v == 0) { fg = bg = -1; bold = reverse = false; }
          else if (v == 1) bold = true;
          else if (v == 22) bold = false;
          else if (v == 7) reverse = true;
          else if (v == 27) reverse = false;
          else if (v >= 30 && v <= 37) fg = v - 30;
          else if (v == 39) fg = -1;
          else if (v >= 40 && v <= 47) bg = v - 40;
          else if (v == 49) bg = -1;
          else if (v >= 90 && v <= 97) fg = v - 90 + 8;
          else if (v >= 100 && v <= 107) bg = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (v == 38 ? fg : bg) = p[k + 2];
            k += 2;
          } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            k += 4;
          }
        }
      }
      i = end + 1;
      continue;
    }
    // One UTF-8 character.
    char32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xF0) { cp = c & 0x07; len = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; len = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; len = 2; }
    for (std::size_t k = 1; k < len && i + k < row.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(row[i + k]) & 0x3F);
    i += len;
    Cell cell{cp, fg, bg};
    if (bold && cell.fg >= 0 && cell.fg < 8) cell.fg += 8;
    if (reverse) std::swap(cell.fg, cell.bg);
    cells.push_back(cell);
  }
  return cells;
}

Cell CellAt(TmuxSession& t, int column, int row) {
  const auto rows = t.ScreenWithAttributes();
  if (static_cast<int>(rows.size()) < row) return {};
  const auto cells = ParseCells(rows[static_cast<std::size_t>(row - 1)]);
  if (static_cast<int>(cells.size()) < column) return {};
  return cells[static_cast<std::size_t>(column - 1)];
}

// The terminal's colour numbers of the DOS colours used here.
constexpr int kBlack = 0, kBlue = 4, kBrown = 3, kBrightWhite = 15;

TEST(QvsetupTerminal, ARunFromTheIntroductionToTheCompletionScreen) {
  TempDir dir;
  PutDeliveredFiles(dir);
  const Bytes config = ReadFileBytes(dir / "QVCONFIG.DAT");
  const Bytes districts = ReadFileBytes(dir / "District.DTA");
  const std::string keysForStages = DeclineStagesKeys();  // found before the terminal starts

  // The program reads the terminal itself (a background job of sh would get
  // /dev/null); the terminal settings are kept before and after the run.
  TmuxSession t("stty -g </dev/tty >stty.before; " + kQvsetup +
                    " </dev/tty; rc=$?; stty -g </dev/tty >stty.after; exit $rc",
                dir.Path());

  ASSERT_TRUE(t.WaitForText("Input required video mode and press Enter")) << t.Dump();
  const std::vector<std::string> intro = {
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
      "Current video mode stored is " + std::to_string(StoredMode()),
      "",
      "Color Card (CGA or EGA) with Color Screen       Mode 3",
      "Color Card (CGA) with Monochrome Screen         Mode 2",
      "Monochrome Card and Screen                      Mode 1",
      "",
      "Input required video mode and press Enter",
  };
  {
    const auto screen = t.Screen();
    ASSERT_GE(screen.size(), intro.size());
    for (std::size_t r = 0; r < intro.size(); ++r) EXPECT_EQ(screen[r], intro[r]) << "row " << r + 1;
  }

  // A rejected entry asks again on the next row; then mode 3.
  t.SendText("4");
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Input required video mode and press Enter", std::chrono::seconds(10), 24))
      << t.Dump();
  t.SendText("3");
  t.SendKey("Enter");
  if (StoredMode() != 3) {
    ASSERT_TRUE(t.WaitForText("PRESS ANY KEY TO CONTINUE")) << t.Dump();
    t.SendText("k");
  }
  ASSERT_TRUE(t.WaitForText("Press Enter to Continue this operation", std::chrono::seconds(10), 24))
      << t.Dump();
  EXPECT_TRUE(t.WaitForText("If you wish to examine this program,", std::chrono::seconds(1), 12));
  t.SendKey("Enter");

  for (const StageAnswer& stage : DeclinedStages()) {
    ASSERT_TRUE(t.WaitForText(stage.waitsFor)) << t.Dump();
    t.SendText(stage.key);
  }
  ASSERT_TRUE(t.WaitForText(kDistrictQuestion, std::chrono::seconds(10), 12)) << t.Dump();
  ASSERT_EQ(keysForStages, DeclineStagesKeys());
  t.SendText("y");

  // The first district form: shade, bright white on blue, the label of code 1
  // highlighted while its edit prompt waits.
  ASSERT_TRUE(t.WaitForText("To edit this item Press Enter", std::chrono::seconds(10), 24)) << t.Dump();
  EXPECT_TRUE(t.WaitForText("These Districts will appear on the Help Screen.", std::chrono::seconds(1), 3));
  EXPECT_TRUE(t.WaitForText("Dist 01:", std::chrono::seconds(1), 5));
  EXPECT_TRUE(t.WaitForText("Dist 14:", std::chrono::seconds(1), 17));
  const Cell shade = CellAt(t, 1, 1);
  EXPECT_EQ(shade.ch, U'\u2591');
  EXPECT_EQ(shade.fg, kBrightWhite);
  EXPECT_EQ(shade.bg, kBlue);
  const Cell name = CellAt(t, 10, 5);
  EXPECT_EQ(name.fg, kBrightWhite);
  EXPECT_EQ(name.bg, kBlue);
  const Cell label = CellAt(t, 2, 5);
  EXPECT_EQ(label.ch, U'D');
  EXPECT_EQ(label.fg, kBlack);  // 1Fh highlighted is 60h: black on brown
  EXPECT_EQ(label.bg, kBrown);
  const Cell right = CellAt(t, 43, 5);
  EXPECT_EQ(right.fg, kBrightWhite);
  EXPECT_EQ(right.bg, kBlue);

  // Code 1 renamed, the rest passed, then the second screen.
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Press Enter to Finish your entry", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendText("Camden");
  t.SendKey("Enter");
  t.SendText(std::string(13, 'x'));
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Dist 15:", std::chrono::seconds(10), 5)) << t.Dump();
  EXPECT_TRUE(t.WaitForText("Dist 28:", std::chrono::seconds(1), 17));
  t.SendText(std::string(14, 'x'));
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Press Enter to save the Edited Version", std::chrono::seconds(10), 24))
      << t.Dump();
  t.SendKey("Enter");

  ASSERT_TRUE(t.WaitForText("**** RE-CONFIGURATION COMPLETED ****", std::chrono::seconds(10), 1))
      << t.Dump();
  EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
  // The last screen stays readable after the program has gone.
  EXPECT_EQ(t.Screen().at(0), kCompletion);

  const Bytes names = ReadFileBytes(dir / "District.DTA");
  ASSERT_EQ(names.size(), 812u);
  ExpectName(names, 1, "Camden" + std::string(20, '.'));
  for (int d = 2; d <= 28; ++d) EXPECT_EQ(Record(names, d), Record(districts, d)) << d;
  EXPECT_EQ(ReadFileBytes(dir / "DISTHELP.DTA").size(), 2560u);
  EXPECT_EQ(ReadFileBytes(dir / "QVCONFIG.DAT"), config);

  // The terminal is left as it was found.
  const Bytes before = ReadFileBytes(dir / "stty.before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(ReadFileBytes(dir / "stty.after"), before);
}

// Under tmux's own TERM (screen), whose entry lacks the modified keys, a
// Ctrl+Left in a field is one refused key, never "[1;5D" typed into it; and
// Ctrl+J, a line feed, is no Enter: at "Press Enter to save" it abandons, as
// every key but Enter does.
TEST(QvsetupTerminal, ASequenceIsNeverTypedAndCtrlJIsNoEnter) {
  TempDir dir;
  PutDeliveredFiles(dir);
  const Bytes districts = ReadFileBytes(dir / "District.DTA");
  TmuxSession t("TERM=screen " + kQvsetup + " </dev/tty", dir.Path());
  ASSERT_TRUE(t.WaitForText("Input required video mode and press Enter")) << t.Dump();
  t.SendText("3");
  t.SendKey("Enter");
  if (StoredMode() != 3) {
    ASSERT_TRUE(t.WaitForText("PRESS ANY KEY TO CONTINUE")) << t.Dump();
    t.SendText("k");
  }
  ASSERT_TRUE(t.WaitForText("Press Enter to Continue this operation", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendKey("Enter");
  for (const StageAnswer& stage : DeclinedStages()) {
    ASSERT_TRUE(t.WaitForText(stage.waitsFor)) << t.Dump();
    t.SendText(stage.key);
  }
  ASSERT_TRUE(t.WaitForText(kDistrictQuestion, std::chrono::seconds(10), 12)) << t.Dump();
  t.SendText("y");
  ASSERT_TRUE(t.WaitForText("To edit this item Press Enter", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Press Enter to Finish your entry", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendBytes("\x1b[1;5D");
  t.SendText("Camden");
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Dist 01:Camden", std::chrono::seconds(10), 5)) << t.Dump();
  t.SendText(std::string(13, 'x'));
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Dist 15:", std::chrono::seconds(10), 5)) << t.Dump();
  t.SendText(std::string(14, 'x'));
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Press Enter to save the Edited Version", std::chrono::seconds(10), 24)) << t.Dump();
  t.SendKey("C-j");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
  EXPECT_EQ(ReadFileBytes(dir / "District.DTA"), districts);
  EXPECT_FALSE(FileExists(dir / "DISTHELP.DTA"));
}

}  // namespace
}  // namespace qv::e2e
