// The exit codes: each way a run ends, through the real programs, and the one
// table of them as --help, the README and the manual pages give it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/RunEnd.h"
#include "tests/e2e/Reliability_support.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

using namespace std::chrono_literals;

// An empty part is found in any text, so this can't stand for "no output expected"; the cases
// below test an empty expectation separately.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Quoted because the result is pasted into shell command lines, where a space in the build
// directory would otherwise split the path.
std::string Bin(const std::string& program) { return ShellQuote(std::string(QV_BIN_DIR) + "/" + program); }

// The state of the run's directory before the program starts. Apart from kNone, each value begins
// with the two delivered files and adds at most one change to them, so a failing case points to
// that change.
enum class Files { kNone, kDelivered, kReadOnlyConfig, kShortConfig, kWithDatabase, kGenerated };

// The copies come first because the later steps change or read them: the chmod and the cut work on
// the copied QVCONFIG.DAT, and the qvtest run for kGenerated would end with code 2 without it.
void Prepare(const TempDir& dir, Files files) {
  if (files == Files::kNone) return;
  CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
  if (files == Files::kReadOnlyConfig) ::chmod((dir / "QVCONFIG.DAT").c_str(), 0444);
  // An empty file is enough: its presence makes qvtest ask a question, which gives the Ctrl+C case
  // a point at which the key is read.
  if (files == Files::kWithDatabase) WriteFileBytes(dir / "RENTMAIN.DTA", {});  // asks to overwrite
  if (files == Files::kGenerated) {
    // Uses the real generator to make the databases. No RENTMAIN.DTA exists yet, so there is no
    // overwrite question and the empty input suffices.
    const ProcessResult r = RunHeadless(Bin("qvtest"), dir.Path(), "");
    // A fatal assertion returns from this helper only. The test is marked as failed, but the
    // caller still goes on to run its own program.
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  if (files == Files::kShortConfig) {
    auto bytes = ReadFileBytes(dir / "QVCONFIG.DAT");
    // Keeps the first 400 bytes, so the file is found and opens but its record can't be read
    // whole: code 100 rather than 2 or 5.
    bytes.resize(400);
    WriteFileBytes(dir / "QVCONFIG.DAT", bytes);
  }
}

// qvsetup: mode 3, skip every stage, abandon the save, no district change.
const std::string kSetupKeys = "3\n\rnnnxn";

// Runs each case through a shell in a directory of its own and compares the exit code and stderr.
// The code alone would not tell two failures with the same number apart, so most failing cases
// also name a part of the message.
TEST(ExitCodes, EachWayARunEndsGivesItsCode) {
  struct Case {
    const char* what;
    std::string program;
    Files files;
    std::string args;  // after the program; may redirect its output
    std::string input;
    int code;
    std::string err;  // a part of stderr ("" for none at all)
  };
  // Redirections in args produce the output failures: writes to /dev/full fail for lack of space,
  // and >&- starts the program with no standard output. The export with "-o out" still expects 0
  // with its output closed, as its rows go to files. Ctrl+C is sent as the byte 3 in the input,
  // not as a signal, yet must give 130, which is 128 plus SIGINT's 2.
  const Case cases[] = {
      {"normal end", "qvsetup", Files::kDelivered, "", kSetupKeys, 0, ""},
      {"normal end", "qvtest", Files::kDelivered, "", "", 0, ""},
      {"input ended", "qvsetup", Files::kDelivered, "", "3\n", 1, "input ended before the program finished"},
      {"file not found", "qvsetup", Files::kNone, "", "", 2, "Runtime error 2: QVCONFIG.DAT: file not found"},
      {"file not found", "qvtest", Files::kNone, "", "", 2, "Runtime error 2: QVCONFIG.DAT: file not found"},
      {"path not found (-C)", "qvsetup", Files::kNone, "-C missing", "", 3, "Runtime error 3: missing: path not found"},
      {"path not found (--directory)", "qvtest", Files::kNone, "--directory=missing/deeper", "", 3,
       "Runtime error 3: missing/deeper: path not found"},
      {"access denied", "qvtest", Files::kReadOnlyConfig, "", "", 5, "Runtime error 5: QVCONFIG.DAT: access denied"},
      {"file shorter than a record", "qvsetup", Files::kShortConfig, "", "", 100, "Runtime error 100: QVCONFIG.DAT"},
      {"usage error", "qvsetup", Files::kDelivered, "--bogus", "", 64, "unrecognized option '--bogus'"},
      {"usage error", "qvtest", Files::kDelivered, "extra", "", 64, "extra operand 'extra'"},
      {"usage error", "qvtest", Files::kDelivered, "-C", "", 64, "Usage: qvtest"},
      {"output on a full device", "qvtest", Files::kDelivered, ">/dev/full", "", 74, "could not be written"},
      {"output closed", "qvsetup", Files::kDelivered, ">&-", kSetupKeys, 74, "could not be written"},
      {"help on a full device", "qvsetup", Files::kNone, "--help >/dev/full", "", 74, ""},
      {"version, output closed", "qvtest", Files::kNone, "--version >&-", "", 74, ""},
      {"Ctrl+C", "qvsetup", Files::kDelivered, "", "3\n\x03", 130, ""},
      {"Ctrl+C", "qvtest", Files::kWithDatabase, "", "\x03", 130, ""},
      {"out of memory", "consoledemo", Files::kNone, "", "m", 203, "Runtime error 203: out of memory"},
      {"normal end", "qvdata", Files::kGenerated, "check >/dev/null", "", 0, ""},
      {"normal end", "qvdata", Files::kGenerated, "export -o out", "", 0, ""},
      {"file not found", "qvdata", Files::kNone, "check", "", 2,
       "Runtime error 2: QVCONFIG.DAT: file not found\nThe delivered QVCONFIG.DAT is in " QV_SHARE_DIR
       "; copy it here with: cp " QV_SHARE_DIR "/QVCONFIG.DAT .\n"},
      {"file not found", "qvdata", Files::kNone, "export", "", 2,
       "Runtime error 2: QVCONFIG.DAT: file not found\nThe delivered QVCONFIG.DAT is in " QV_SHARE_DIR
       "; copy it here with: cp " QV_SHARE_DIR "/QVCONFIG.DAT .\n"},
      {"file not found", "qvdata", Files::kDelivered, "export", "", 2, "Runtime error 2: RENTINDX.DTA: file not found"},
      {"path not found (-C)", "qvdata", Files::kNone, "-C missing check", "", 3, "Runtime error 3: missing: path not found"},
      {"path not found (--directory)", "qvdata", Files::kNone, "--directory=missing export", "", 3,
       "Runtime error 3: missing: path not found"},
      {"usage error", "qvdata", Files::kGenerated, "--bogus check", "", 64, "unrecognized option '--bogus'"},
      {"usage error", "qvdata", Files::kGenerated, "", "", 64, "a subcommand is required"},
      {"usage error", "qvdata", Files::kGenerated, "export --dialect postgres", "", 64, "Usage: qvdata"},
      {"export on a full device", "qvdata", Files::kGenerated, "export rentals >/dev/full", "", 74,
       "qvdata: standard output could not be written"},
      {"jsonl on a full device", "qvdata", Files::kGenerated, "export --format jsonl >/dev/full", "", 74,
       "qvdata: standard output could not be written"},
      {"check, output closed", "qvdata", Files::kGenerated, "check >&-", "", 74,
       "qvdata: standard output could not be written"},
      {"export to a file, output closed", "qvdata", Files::kGenerated, "export -o out >&-", "", 0, ""},
      {"help on a full device", "qvdata", Files::kNone, "--help >/dev/full", "", 74, ""},
      {"version, output closed", "qvdata", Files::kNone, "--version >&-", "", 74, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args + ": " + c.what);
    // Made anew on each pass, so files written by one case can't change the next, such as a
    // database that would bring up the overwrite question.
    TempDir dir;
    Prepare(dir, c.files);
    // In braces, so that a redirection among the arguments wins over the harness's own.
    const ProcessResult r = RunHeadless("{ " + Bin(c.program) + " " + c.args + "; }", dir.Path(), c.input);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    // An empty expectation means that stderr must be silent, not that its content doesn't matter.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    }
  }
}

TEST(ExitCodes, RunsInTheDirectoryOfEveryDashC) {
  TempDir dir;
  Prepare(dir, Files::kDelivered);
  ::mkdir((dir / "sub").c_str(), 0755);
  // -C is taken from the directory of the one before, as make and git take it.
  const ProcessResult r =
      RunHeadless(Bin("qvtest") + " -C / -C " + ShellQuote(dir.Path()) + " --directory sub", "/tmp", "");
  // Code 2 also proves that the last step was taken: a directory that can't be entered gives 3,
  // and stopping at dir, which has the configuration, would give 0.
  EXPECT_EQ(r.exitCode, 2) << r.err;  // sub holds no QVCONFIG.DAT
  const ProcessResult ok = RunHeadless(Bin("qvtest") + " -C " + ShellQuote(dir.Path()), "/tmp", "");
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_TRUE(FileExists(dir / "RENTMAIN.DTA"));
  // Looks back at the first run, which had to fail in sub without leaving a database there.
  EXPECT_FALSE(FileExists(dir / "sub/RENTMAIN.DTA"));
}

// A terminal that cannot be driven ends the run before anything is drawn or
// read, and says how to run headless instead.
TEST(ExitCodes, ATerminalThatCannotBeDrivenHasItsOwnCode) {
  // The environment text is placed right after env on the command line, so it can be an assignment
  // or an option such as "-u TERM", which removes the variable.
  struct Case {
    const char* environment;
    const char* message;
  };
  const Case cases[] = {
      {"TERM=dumb", "cannot place the cursor (TERM=dumb)"},
      {"TERM=no-such-terminal", "cannot drive this terminal (TERM=no-such-terminal)"},
      {"-u TERM", "cannot drive this terminal (TERM=)"},
  };
  for (const std::string program : {"qvsetup", "qvtest"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(program + " " + c.environment);
      TempDir dir;
      Prepare(dir, Files::kDelivered);
      // Stderr goes to a file in the run's directory, so the message can be read whole, free of
      // the terminal's line wrapping and screen contents.
      TmuxSession t("env " + std::string(c.environment) + " " + Bin(program) + " 2>err", dir.Path());
      const auto code = t.WaitForExit();
      const std::string err = ReadText(dir / "err");
      EXPECT_EQ(code, static_cast<int>(kExitNoTerminal)) << t.Dump() << err;
      EXPECT_TRUE(Contains(err, c.message)) << err;
      EXPECT_TRUE(Contains(err, "standard input")) << err;
      EXPECT_TRUE(Contains(err, "headless")) << err;
      // For qvtest this shows that the run ended before generating; a normal run in this directory
      // would have made the file.
      EXPECT_FALSE(FileExists(dir / "RENTMAIN.DTA"));
    }
  }
}

// The rows of a table, (codes, meaning): each row of the README table under
// `heading` (up to the next heading), each line of --help's table with the
// lines of its meaning joined.
using Rows = std::vector<std::pair<std::string, std::string>>;

// Keeps order and duplicates, so comparing two results also catches rows that are swapped or
// repeated.
std::vector<std::string> CodesOf(const Rows& rows) {
  std::vector<std::string> codes;
  for (const auto& [code, meaning] : rows) codes.push_back(code);
  return codes;
}

Rows ReadmeRows(const std::string& heading) {
  const std::string readme = ReadText(std::string(QV_SOURCE_DIR) + "/README.md");
  const std::size_t start = readme.find("\n" + heading + "\n");
  EXPECT_NE(start, std::string::npos) << heading;
  // The search starts one past the newline before the heading, or it would find that heading
  // again. A deeper heading ends the section too, since "\n#" matches any level. With no later
  // heading, substr simply runs to the end of the text.
  const std::size_t end = readme.find("\n#", start + 1);
  std::istringstream section(readme.substr(start, end - start));
  Rows rows;
  // The code is the text up to the first bar, while the meaning runs to the last one and so may
  // contain bars itself. "| 64 | usage error |" gives "64" and "usage error". The column titles
  // and a dashed separator can match as well, so the loop drops them.
  const std::regex row(R"(^\| ([^|]+?) \| (.*) \|$)");
  std::smatch m;
  for (std::string line; std::getline(section, line);)
    if (std::regex_match(line, m, row) && m[1] != "Code" && m[1].str().find("---") == std::string::npos)
      rows.emplace_back(m[1], m[2]);
  return rows;
}

std::vector<std::string> ReadmeCodes(const std::string& heading) { return CodesOf(ReadmeRows(heading)); }

// Reads the man source rather than its rendered form. In the EXIT STATUS section, the line after
// each .TP holds the code and the lines after that its meaning, which is skipped.
std::vector<std::string> ManualCodes(const std::string& page) {
  const std::string text = ReadText(std::string(QV_SOURCE_DIR) + "/man/" + page);
  const std::size_t start = text.find("\n.SH EXIT STATUS");
  const std::size_t end = text.find("\n.SH ", start + 1);
  std::istringstream section(text.substr(start, end - start));
  std::vector<std::string> codes;
  bool tag = false;
  for (std::string line; std::getline(section, line);) {
    if (tag) {
      // ".B 128+\fIn\fP" reads "128+n".
      std::string code = line.substr(line.find(' ') + 1);
      // Removes the font switches. The cut before it drops a macro such as ".B "; on a line
      // without a space, find gives npos, which plus one wraps to 0 and keeps the whole line.
      code = std::regex_replace(code, std::regex(R"(\\f[BIRP])"), "");
      codes.push_back(code);
    }
    // Set after the line is handled, so that the flag speaks of the line before: ".TP" turns it
    // on, and the tag line that follows is read and turns it off again.
    tag = line == ".TP";
  }
  return codes;
}

Rows HelpRows(const std::string& program) {
  const ProcessResult r = RunHeadless(Bin(program) + " --help", "/tmp", "");
  // 13 is the length of "Exit status:\n", so reading starts at the first row of the table.
  std::istringstream out(r.out.substr(r.out.find("Exit status:\n") + 13));
  Rows rows;
  // Two or more spaces separate code from meaning, so the single spaces in "2, 3, 4, 5, 100, 101"
  // stay within the code. The meaning is optional: a code alone on its line gets an empty one, to
  // be filled from the lines below.
  const std::regex row(R"(^  (\S.*?)(?:  +(\S.*))?$)");
  // A continuation is indented by exactly nine spaces. It can't pass for a row, whose third
  // character must not be a space.
  const std::regex more(R"(^ {9}(\S.*)$)");
  std::smatch m;
  // The first empty line ends the table, which keeps any later help text out of the rows.
  for (std::string line; std::getline(out, line) && !line.empty();) {
    if (std::regex_match(line, m, row)) {
      rows.emplace_back(m[1], m[2]);
    } else if (std::regex_match(line, m, more) && !rows.empty()) {
      std::string& meaning = rows.back().second;
      // Joins wrapped lines with one space, but adds none in front when the row had no meaning
      // yet. The README comparison is word for word, so a stray space would fail it.
      meaning += (meaning.empty() ? "" : " ") + m[1].str();
    }
  }
  return rows;
}

std::vector<std::string> HelpCodes(const std::string& program) { return CodesOf(HelpRows(program)); }

// The table compiled into the programs is the reference, and the lists must match it in order as
// well as content.
TEST(ExitCodes, HelpReadmeAndManualPagesListTheSameCodes) {
  std::vector<std::string> table;
  for (const qv::ExitStatus& s : qv::ExitStatuses()) table.emplace_back(s.codes);
  EXPECT_EQ(ReadmeCodes("## Exit codes"), table);
  for (const std::string program : {"qvsetup", "qvtest"}) {
    EXPECT_EQ(ManualCodes(program + ".1"), table) << program << ".1";
    EXPECT_EQ(HelpCodes(program), table) << program << " --help";
  }
  // The codes the programs give, each one in the table.
  const std::set<std::string> listed(table.begin(), table.end());
  // Written out by hand because the comparisons above only show that the lists agree: a code
  // dropped from all of them at once would be noticed only here. The last entry is a single row's
  // text, not six codes.
  for (const char* code : {"0", "1", "64", "65", "69", "74", "130", "203", "128+n", "2, 3, 4, 5, 100, 101"})
    EXPECT_EQ(listed.count(code), 1u) << code;
}

// qvdata's table: the common codes but the terminal's, each with qvdata's
// meaning where it has one, the same in --help, its README section (the
// meanings word for word, but for the README's code marks) and its manual page.
TEST(ExitCodes, QvdataListsTheCodesOfTheOthersWithItsOwnMeanings) {
  // Built in the order the help must print it: the shared rows without the console-only ones, then
  // 75 at the end.
  std::vector<std::string> table;
  for (const qv::ExitStatus& s : qv::ExitStatuses())
    if (!s.consoleOnly) table.emplace_back(s.codes);
  // and the code of its own: a server a sync cannot reach.
  table.emplace_back("75");
  const Rows help = HelpRows("qvdata");
  EXPECT_EQ(CodesOf(help), table);
  EXPECT_EQ(ManualCodes("qvdata.1"), table);
  Rows readme = ReadmeRows("### qvdata exit status");
  // Edits the rows in place through the reference. Only meanings lose their backquotes; the codes
  // are compared as the README has them.
  for (auto& [code, meaning] : readme) meaning.erase(std::remove(meaning.begin(), meaning.end(), '`'), meaning.end());
  EXPECT_EQ(readme, help);
  // qvdata's own meanings, not the terminal programs' ones.
  for (const auto& [code, meaning] : help) {
    EXPECT_FALSE(Contains(meaning, "headless")) << code << ": " << meaning;
    EXPECT_FALSE(Contains(meaning, "terminal restored")) << code << ": " << meaning;
  }
  // The keys must equal a row's whole code text, so regrouping the codes of a row means changing
  // its key here too.
  const std::map<std::string, std::string> own{{"1", "warnings (export) or inconsistencies (check)"},
                                               {"2, 3, 4, 5, 100, 101", "an output that exists without --force"},
                                               {"65", "rows were refused"},
                                               {"75", "the PostgreSQL server cannot be reached"}};
  // Goes by the rows present, so a key without a row is passed over in silence; the comparison
  // with the table above is what catches a missing code.
  for (const auto& [code, meaning] : help)
    if (own.count(code) != 0) {
      EXPECT_TRUE(Contains(meaning, own.at(code))) << code << ": " << meaning;
    }
}

}  // namespace
}  // namespace qv::e2e
