// The exit codes: each way a run ends, through the real programs, and the one
// table of them as --help, the README and the manual pages give it.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string Bin(const std::string& program) { return ShellQuote(std::string(QV_BIN_DIR) + "/" + program); }

enum class Files { kNone, kDelivered, kReadOnlyConfig, kShortConfig, kWithDatabase };

void Prepare(const TempDir& dir, Files files) {
  if (files == Files::kNone) return;
  CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
  if (files == Files::kReadOnlyConfig) ::chmod((dir / "QVCONFIG.DAT").c_str(), 0444);
  if (files == Files::kWithDatabase) WriteFileBytes(dir / "RENTMAIN.DTA", {});  // asks to overwrite
  if (files == Files::kShortConfig) {
    auto bytes = ReadFileBytes(dir / "QVCONFIG.DAT");
    bytes.resize(400);
    WriteFileBytes(dir / "QVCONFIG.DAT", bytes);
  }
}

// qvsetup: mode 3, skip every stage, abandon the save, no district change.
const std::string kSetupKeys = "3\n\rnnnxn";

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args + ": " + c.what);
    TempDir dir;
    Prepare(dir, c.files);
    // In braces, so that a redirection among the arguments wins over the harness's own.
    const ProcessResult r = RunHeadless("{ " + Bin(c.program) + " " + c.args + "; }", dir.Path(), c.input);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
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
  EXPECT_EQ(r.exitCode, 2) << r.err;  // sub holds no QVCONFIG.DAT
  const ProcessResult ok = RunHeadless(Bin("qvtest") + " -C " + ShellQuote(dir.Path()), "/tmp", "");
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_TRUE(FileExists(dir / "RENTMAIN.DTA"));
  EXPECT_FALSE(FileExists(dir / "sub/RENTMAIN.DTA"));
}

// A terminal that cannot be driven ends the run before anything is drawn or
// read, and says how to run headless instead.
TEST(ExitCodes, ATerminalThatCannotBeDrivenHasItsOwnCode) {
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
      TmuxSession t("env " + std::string(c.environment) + " " + Bin(program) + " 2>err", dir.Path());
      const auto code = t.WaitForExit();
      const std::string err = ReadText(dir / "err");
      EXPECT_EQ(code, static_cast<int>(kExitNoTerminal)) << t.Dump() << err;
      EXPECT_TRUE(Contains(err, c.message)) << err;
      EXPECT_TRUE(Contains(err, "standard input")) << err;
      EXPECT_TRUE(Contains(err, "headless")) << err;
      EXPECT_FALSE(FileExists(dir / "RENTMAIN.DTA"));
    }
  }
}

// The codes of a table: the first cell of each README row, the tag of each
// manual page item, the code column of --help.
std::vector<std::string> ReadmeCodes() {
  const std::string readme = ReadText(std::string(QV_SOURCE_DIR) + "/README.md");
  const std::size_t start = readme.find("\n## Exit codes");
  const std::size_t end = readme.find("\n## ", start + 1);
  std::istringstream section(readme.substr(start, end - start));
  std::vector<std::string> codes;
  const std::regex row(R"(^\| ([^|]+?) \| .*\|$)");
  std::smatch m;
  for (std::string line; std::getline(section, line);)
    if (std::regex_match(line, m, row) && m[1] != "Code" && m[1].str().find("---") == std::string::npos)
      codes.push_back(m[1]);
  return codes;
}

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
      code = std::regex_replace(code, std::regex(R"(\\f[BIRP])"), "");
      codes.push_back(code);
    }
    tag = line == ".TP";
  }
  return codes;
}

std::vector<std::string> HelpCodes(const std::string& program) {
  const ProcessResult r = RunHeadless(Bin(program) + " --help", "/tmp", "");
  std::istringstream out(r.out.substr(r.out.find("Exit status:\n") + 13));
  std::vector<std::string> codes;
  const std::regex row(R"(^  (\S.*?)(  +\S.*)?$)");
  std::smatch m;
  for (std::string line; std::getline(out, line) && !line.empty();)
    if (std::regex_match(line, m, row)) codes.push_back(m[1]);
  return codes;
}

TEST(ExitCodes, HelpReadmeAndManualPagesListTheSameCodes) {
  std::vector<std::string> table;
  for (const qv::ExitStatus& s : qv::ExitStatuses()) table.emplace_back(s.codes);
  EXPECT_EQ(ReadmeCodes(), table);
  for (const std::string program : {"qvsetup", "qvtest"}) {
    EXPECT_EQ(ManualCodes(program + ".1"), table) << program << ".1";
    EXPECT_EQ(HelpCodes(program), table) << program << " --help";
  }
  // The codes the programs give, each one in the table.
  const std::set<std::string> listed(table.begin(), table.end());
  for (const char* code : {"0", "1", "64", "65", "69", "74", "130", "203", "128+n", "2, 3, 4, 5, 100, 101"})
    EXPECT_EQ(listed.count(code), 1u) << code;
}

}  // namespace
}  // namespace qv::e2e
