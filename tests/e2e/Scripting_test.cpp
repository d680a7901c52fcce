// The programs driven by their options instead of keys, as a script runs them:
// qvsetup's configuration and district names as text (shown, applied, set),
// with its exit codes and the files it leaves, and qvtest's seed, budget and
// answers. The text forms are tested in depth in tests/setup; here the real
// binaries, their streams, their files on disk and one real terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/Reliability_support.h"
#include "tests/e2e/Tmux_support.h"
#include "tests/support/SetupKeys.h"

namespace qv::e2e {
namespace {

namespace sk = setup_keys;
using Files = std::map<std::string, std::vector<unsigned char>>;

std::string Bin(const std::string& program) { return ShellQuote(std::string(QV_BIN_DIR) + "/" + program); }

void PutDeliveredFiles(const TempDir& dir) {
  CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
}

Files AllFiles(const TempDir& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  return files;
}

// The identity of a file on disk: a file rewritten, even with the same bytes,
// has another modification time (or, replaced, another inode).
struct Identity {
  ino_t inode;
  std::int64_t modifiedNs;
  bool operator==(const Identity&) const = default;
};
Identity IdentityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// In braces, so that a redirection in `commandLine` wins over the harness's own.
ProcessResult RunIn(const TempDir& dir, const std::string& commandLine, const std::string& input = "") {
  return RunHeadless("{ " + commandLine + "; }", dir.Path(), input);
}

// qvtest's databases of a fixed seed, 40 Rentals, 20 Re-calls and 40 Sales.
void PutDatabases(const TempDir& dir) {
  const ProcessResult r = RunIn(dir, Bin("qvtest") + " --seed 12 --properties 100 --yes");
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST(ScriptedSetup, ShownConfigurationAppliedLeavesTheFileUntouched) {
  struct Case {
    const char* show;   // options of --show, output to the file named
    const char* apply;  // the command line that applies it
  };
  const Case cases[] = {
      {"--show > c.toml", "--apply c.toml"},
      {"--show --format json > c.json", "--apply c.json"},
      {"--show --format json > c.txt", "--apply - --format json < c.txt"},
      {"--show > c.txt", "--apply c.txt"},  // TOML when the name says nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apply);
    TempDir dir;
    PutDeliveredFiles(dir);
    ASSERT_EQ(RunIn(dir, Bin("qvsetup") + " " + c.show).exitCode, 0);
    const Files before = AllFiles(dir);
    const Identity identity = IdentityOf(dir / "QVCONFIG.DAT");
    const ProcessResult r = RunIn(dir, Bin("qvsetup") + " " + c.apply);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");  // nothing changed
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(AllFiles(dir), before) << "a file was changed, added or removed";
    EXPECT_EQ(IdentityOf(dir / "QVCONFIG.DAT"), identity) << "QVCONFIG.DAT was rewritten";
  }
}

TEST(ScriptedSetup, SetValuesAreSavedAndShownAndEachChangedKeyIsNamed) {
  TempDir dir;
  PutDeliveredFiles(dir);
  const ProcessResult r =
      RunIn(dir, Bin("qvsetup") + " --set max_rent=123456 'prn_reset=\"\\u001BE\"' currency_symbol=£ max_districts=28");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // In the order of the record; max_districts was 28 already.
  EXPECT_EQ(r.out, "max_rent\nprn_reset\ncurrency_symbol\n");
  EXPECT_EQ(r.err, "");
  const ProcessResult shown = RunIn(dir, Bin("qvsetup") + " --show");
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  for (const char* line : {"max_rent = 123456\n", "prn_reset = \"\\u001BE\"\n", "currency_symbol = '£'\n"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << " in " << shown.out;
  // The pound sign is one byte of the PC code page, 156.
  const auto config = ReadFileBytes(dir / "QVCONFIG.DAT");
  const std::string bytes(config.begin(), config.end());
  EXPECT_NE(bytes.find(std::string("\x01\x9c", 2)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("\x02\x1b" "E", 3)), std::string::npos);
}

TEST(ScriptedSetup, ARefusedValueEndsWith65AndOneLineAndWritesNothing) {
  struct Case {
    std::string args;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"--set max_rent=254", "", "qvsetup: max_rent = 254: allowed are 255 to 999999\n"},
      {"--set metric_areas=Y max_floor_area=766", "", "qvsetup: max_floor_area = 766: allowed are 0 to 765\n"},
      {"--set max_rent=60000 no_such_key=1", "", "qvsetup: unknown key no_such_key\n"},
      {"--apply - --format json", "{\"data_checks\": {\"max_rent\": \"lots\"}}",
       "qvsetup: max_rent = 'lots': a whole number is wanted\n"},
      {"--apply -", "[printer]\nprn_reset = \"\\u001B\\u001B\\u001B\\u001B\"\n",
       "qvsetup: prn_reset = \"\\u001B\\u001B\\u001B\\u001B\": at most 3 characters are allowed, it has 4\n"},
      {"--apply -", "max_rent = \n", "qvsetup: -: line 1"},
      {"--apply - --format json", "{\"data_checks\": {\"max_rent\": 60000, \"max_rent\": 70000}}",
       "qvsetup: -: max_rent is given twice in one object: each key once\n"},
      {"--apply -", "max_rent = 60000\n[data_checks]\nmax_rent = 70000\n",
       "qvsetup: -: max_rent is given twice (data_checks.max_rent and max_rent): each key once\n"},
      {"--districts -", "One\nTwo\n", "qvsetup: line 3: 28 district names are wanted, the file has 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    PutDeliveredFiles(dir);
    const Files before = AllFiles(dir);
    const Identity identity = IdentityOf(dir / "QVCONFIG.DAT");
    const ProcessResult r = RunIn(dir, Bin("qvsetup") + " " + c.args, c.input);
    EXPECT_EQ(r.exitCode, 65) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(AllFiles(dir), before);
    EXPECT_EQ(IdentityOf(dir / "QVCONFIG.DAT"), identity);
  }
}

// What an action prints is its result: when it cannot be written the run
// ends with 74, never as a success; an action that prints nothing minds no
// closed output.
TEST(ScriptedSetup, OutputThatCannotBeWrittenEndsWith74) {
  struct Case {
    const char* args;
    int code;
  };
  const Case cases[] = {
      {"--show >/dev/full", 74},       {"--show >&-", 74},
      {"--show-districts >/dev/full", 74}, {"--set max_rent=5001 >/dev/full", 74},
      {"--set max_rent=5001 >&-", 74}, {"--districts - >&- <names.txt", 0},
      {"--set max_rent=100000 >&-", 0},  // the stored value: nothing to print
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    PutDeliveredFiles(dir);
    ASSERT_EQ(RunIn(dir, Bin("qvsetup") + " --show-districts > names.txt").exitCode, 0);
    const ProcessResult r = RunIn(dir, Bin("qvsetup") + " " + c.args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_EQ(r.err, c.code == 74 ? "qvsetup: standard output could not be written\n" : "");
  }
}

TEST(ScriptedSetup, AFileThatCannotBeReadIsARuntimeErrorNamingIt) {
  struct Case {
    const char* args;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {"--apply missing.toml", 2, "Runtime error 2: missing.toml: file not found\n"},
      {"--apply sub", 5, "Runtime error 5: sub: access denied\n"},
      {"--districts sub", 5, "Runtime error 5: sub: access denied\n"},
      {"--districts sub/missing.txt", 2, "Runtime error 2: sub/missing.txt: file not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    PutDeliveredFiles(dir);
    ::mkdir((dir / "sub").c_str(), 0755);
    const Files before = AllFiles(dir);
    const ProcessResult r = RunIn(dir, Bin("qvsetup") + " " + c.args);
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(AllFiles(dir), before);
  }
}

TEST(ScriptedSetup, UsageErrorsEndWith64) {
  const char* const cases[] = {"--format json", "--no-convert", "--show --set max_rent=1000", "--set",
                               "--show --format yaml", "--apply"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    TempDir dir;
    PutDeliveredFiles(dir);
    const ProcessResult r = RunIn(dir, Bin("qvsetup") + " " + args);
    EXPECT_EQ(r.exitCode, 64) << r.err;
    EXPECT_NE(r.err.find("Usage: qvsetup"), std::string::npos) << r.err;
  }
}

// The same change set on the command line and typed through the forms (the
// date order, answered Y at the conversion question) leaves the same files;
// --no-convert leaves the databases as they were.
TEST(ScriptedSetup, SetGivesTheFilesOfTheFormsAndNoConvertLeavesTheRecords) {
  TempDir typed, set, unconverted;
  for (const TempDir* dir : {&typed, &set, &unconverted}) {
    PutDeliveredFiles(*dir);
    PutDatabases(*dir);
  }
  const Files before = AllFiles(set);
  const std::string keys = "3\n" + sk::kEnter + sk::kDecline + sk::kDecline +
                           sk::Stage(sk::kDataCheckItems, {{sk::kDateOrderItem, "N"}}) + sk::kSave + "y" + "n";
  const ProcessResult forms = RunIn(typed, Bin("qvsetup"), keys);
  ASSERT_EQ(forms.exitCode, 0) << forms.err << forms.out;
  const ProcessResult r = RunIn(set, Bin("qvsetup") + " --set european_dates=false");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "european_dates\n");
  EXPECT_EQ(r.err, "");  // no progress: standard error is not a terminal
  EXPECT_EQ(AllFiles(set), AllFiles(typed));
  EXPECT_NE(AllFiles(set).at("RENTMAIN.DTA"), before.at("RENTMAIN.DTA"));

  const ProcessResult kept = RunIn(unconverted, Bin("qvsetup") + " --set european_dates=false --no-convert");
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  Files expected = before;
  expected["QVCONFIG.DAT"] = AllFiles(set).at("QVCONFIG.DAT");
  EXPECT_EQ(AllFiles(unconverted), expected);
}

TEST(ScriptedSetup, DistrictNamesShownAndTakenBack) {
  TempDir dir;
  PutDeliveredFiles(dir);
  const ProcessResult shown = RunIn(dir, Bin("qvsetup") + " --show-districts > names.txt");
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  auto names = ReadFileBytes(dir / "names.txt");
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 28);
  // A new name for district 2, UTF-8 with a letter of the PC code page.
  std::string text(names.begin(), names.end());
  const std::size_t second = text.find('\n') + 1;
  text.replace(second, text.find('\n', second) - second, "Café Row");
  WriteFileBytes(dir / "names.txt", std::vector<unsigned char>(text.begin(), text.end()));

  const ProcessResult taken = RunIn(dir, Bin("qvsetup") + " --districts names.txt");
  ASSERT_EQ(taken.exitCode, 0) << taken.err;
  EXPECT_EQ(taken.out, "");
  EXPECT_EQ(ReadFileBytes(dir / "DISTHELP.DTA").size(), 2560u);
  const auto district = ReadFileBytes(dir / "District.DTA");
  ASSERT_EQ(district.size(), 28u * 29);
  // Filled with dots to 26 characters, as a typed name.
  const std::string dots(18, '.');
  EXPECT_EQ(std::string(district.begin() + 29, district.begin() + 29 + 27), "\x1a" "Caf\x82 Row" + dots);
  const ProcessResult again = RunIn(dir, Bin("qvsetup") + " --show-districts");
  EXPECT_NE(again.out.find("\nCafé Row" + dots + "\n"), std::string::npos) << again.out;
}

TEST(ScriptedSetup, WorksOnTheDirectoryOfDashC) {
  TempDir dir;
  PutDeliveredFiles(dir);
  ::mkdir((dir / "agency").c_str(), 0755);
  CopyFile(dir / "QVCONFIG.DAT", dir / "agency/QVCONFIG.DAT");
  const ProcessResult r = RunIn(dir, Bin("qvsetup") + " -C agency --set max_rent=7777");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadFileBytes(dir / "agency/QVCONFIG.DAT"), ReadFileBytes(dir / "QVCONFIG.DAT"));
  const ProcessResult shown = RunIn(dir, Bin("qvsetup") + " --directory agency --show");
  EXPECT_NE(shown.out.find("max_rent = 7777\n"), std::string::npos) << shown.out;
}

// On a terminal, the conversion an apply makes shows each database's progress
// on standard error, ending at its last record, and then the changed keys.
TEST(ScriptedSetup, ConversionProgressInATerminal) {
  TempDir dir;
  PutDeliveredFiles(dir);
  PutDatabases(dir);
  TmuxSession t(Bin("qvsetup") + " --set european_dates=false max_rent=60000", dir.Path());
  const auto code = t.WaitForExit();
  ASSERT_EQ(code, 0) << t.Dump();
  const std::vector<std::string> screen = t.Screen();
  const std::vector<std::string> expected = {" Converting Rental Files Record # 39",
                                             "Converting Re-Call Files Record # 19",
                                             "  Converting Sales Files Record # 39", "max_rent", "european_dates"};
  ASSERT_GE(screen.size(), expected.size()) << t.Dump();
  for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(screen[row], expected[row]) << t.Dump();
}

TEST(ScriptedGenerator, TheSameSeedGivesTheSameFilesAndTheBudgetTheirSize) {
  TempDir first, second, other;
  for (const TempDir* dir : {&first, &second, &other}) PutDeliveredFiles(*dir);
  ASSERT_EQ(RunIn(first, Bin("qvtest") + " --seed 4294967295 --properties 1001").exitCode, 0);
  ASSERT_EQ(RunIn(second, Bin("qvtest") + " --properties=1001 --seed=4294967295").exitCode, 0);
  ASSERT_EQ(RunIn(other, Bin("qvtest") + " --seed 4294967294 --properties 1001").exitCode, 0);
  const Files files = AllFiles(first);
  EXPECT_EQ(files, AllFiles(second));
  EXPECT_NE(files.at("RENTMAIN.DTA"), AllFiles(other).at("RENTMAIN.DTA"));
  EXPECT_EQ(files.at("RENTMAIN.DTA").size(), 400u * 315);
  EXPECT_EQ(files.at("RECLINDX.DTA").size(), 200u * 22);
  EXPECT_EQ(files.at("SALECOMM.DTA").size(), 400u * 186);

  // Asked nothing with --yes or --no, where the keys would otherwise run out.
  const ProcessResult no = RunIn(first, Bin("qvtest") + " --seed 1 --no");
  EXPECT_EQ(no.exitCode, 0) << no.err;
  EXPECT_EQ(AllFiles(first), files);
  const ProcessResult yes = RunIn(first, Bin("qvtest") + " --seed 1 --properties 5 --yes");
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_EQ(ReadFileBytes(first / "RENTMAIN.DTA").size(), 2u * 315);
  const ProcessResult asked = RunIn(first, Bin("qvtest") + " --seed 1");
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_NE(asked.err.find("input ended before the program finished"), std::string::npos) << asked.err;

  for (const char* bad : {"--properties 81920", "--properties -1", "--seed 4294967296", "--yes --no"}) {
    const ProcessResult r = RunIn(other, Bin("qvtest") + " " + bad);
    EXPECT_EQ(r.exitCode, 64) << bad << ": " << r.err;
  }
}

}  // namespace
}  // namespace qv::e2e
