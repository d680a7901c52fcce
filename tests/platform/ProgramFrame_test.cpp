// The program frame as a program extends it: its own options and
// subcommands on the shared command line, and a body without a console whose
// every end becomes an exit code (the console runs are tested end to end).
#include "platform/ProgramMain.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/RunEnd.h"
#include "platform/SignalDeferral.h"
#include "tests/support/CommandLine.h"

namespace qv {
namespace {

using testing::ParseWith;
using testing::Parsed;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProgramFrame, AProgramAddsItsOwnOptionsAndSubcommands) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> end;
    std::string err;  // part of stderr
    int seed;         // --seed as parsed (0 when not given)
    bool exported;
  };
  const Case cases[] = {
      {{}, std::nullopt, "", 0, false},
      {{"--seed", "7"}, std::nullopt, "", 7, false},
      {{"--seed=9", "export", "--format", "csv"}, std::nullopt, "", 9, true},
      {{"--seed", "x"}, kExitUsage, "--seed", 0, false},
      {{"export", "--bogus"}, kExitUsage, "unrecognized option '--bogus'", 0, true},
      {{"export", "--format"}, kExitUsage, "--format", 0, true},
      {{"import"}, kExitUsage, "extra operand 'import'", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProgramFrame frame({"qvtool", "try the frame", "", false});
    int seed = 0;
    std::string format;
    frame.Options().add_option("--seed", seed, "the first number");
    CLI::App* exportCommand = frame.Options().add_subcommand("export", "write the records out");
    exportCommand->add_option("--format", format, "the format");
    const Parsed p = ParseWith(frame, c.args);
    EXPECT_EQ(p.end, c.end) << p.err;
    if (c.err.empty()) {
      EXPECT_EQ(p.err, "");
    } else {
      EXPECT_TRUE(Contains(p.err, c.err)) << p.err;
      EXPECT_TRUE(Contains(p.err, "Usage: qvtool [OPTION]... COMMAND [ARG]...")) << p.err;
    }
    EXPECT_EQ(seed, c.seed);
    EXPECT_EQ(exportCommand->parsed(), c.exported);
  }
}

TEST(ProgramFrame, HelpListsTheProgramsOptionsAndTheExitStatuses) {
  ProgramFrame frame({"qvtool", "try the frame", "Reads nothing.\n", false});
  int seed = 0;
  frame.Options().add_option("--seed", seed, "the first number");
  const Parsed p = ParseWith(frame, {"--help"});
  EXPECT_EQ(p.end, kExitNormal);
  for (const char* part : {"Usage: qvtool [OPTION]...", "Try the frame.", "Reads nothing.", "--seed",
                           "-C,--directory DIR", "--version", "Exit status:", "  64     usage error"})
    EXPECT_TRUE(Contains(p.out, part)) << part << "\n" << p.out;
  // A program without a console says nothing about terminals and keys.
  EXPECT_FALSE(Contains(p.out, "draws the 80x25 PC screen")) << p.out;
}

TEST(ProgramFrame, EveryEndOfABodyWithoutAConsoleIsAnExitCode) {
  struct Case {
    const char* what;
    std::function<int()> body;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"its own result", [] { return 65; }, 65, ""},
      {"a runtime error", []() -> int { throw DosError(kAccessDenied, "RENTMAIN.DTA"); }, 5,
       "Runtime error 5: RENTMAIN.DTA: access denied\nhint for RENTMAIN.DTA\n"},
      {"out of memory", []() -> int { throw std::bad_alloc(); }, 203, "Runtime error 203: out of memory\n"},
      {"another failure", []() -> int { throw std::runtime_error("bad\nthing"); }, 1, "qvtool: bad thing\n"},
      {"Ctrl+C", []() -> int { throw BreakPressed(); }, 130, ""},
      {"a signal", []() -> int { throw TerminalSignal{15}; }, 143, ""},
      {"standard output lost", []() -> int { throw OutputLost(); }, 74,
       "qvtool: standard output could not be written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFrame frame({"qvtool", "try the frame", "", false});
    frame.SetErrorHint([](const DosError& e) { return "hint for " + e.File(); });
    std::ostringstream err;
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    const int code = frame.Run(c.body);
    std::cerr.rdbuf(oldErr);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(err.str(), c.err);
  }
}

// A signal a SignalWatch noted ends the program by that signal once the body
// is out, so that a shell sees the end it would have seen without the watch.
TEST(ProgramFrameDeathTest, ASignalTheBodyNotedEndsTheProgramByIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          ProgramFrame frame({"qvtool", "try the frame", "", false});
          frame.Run([signal]() -> int { throw SignalArrived{signal}; });
        },
        ::testing::KilledBySignal(signal), "");
  }
}

// A program's table: the common rows, a console's only on a console, the
// program's own rows in place of those of the same codes and new codes last.
TEST(ProgramFrame, AProgramsOwnExitStatusesTakeThePlaceOfTheCommonRows) {
  const std::vector<ExitStatus> own{{"1", "warnings found"}, {"99", "something of its own"}};
  struct Case {
    bool console;
    std::vector<ExitStatus> own;
  };
  const Case cases[] = {{true, {}}, {false, {}}, {true, own}, {false, own}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.console ? "console" : "no console") + ", own rows " + std::to_string(c.own.size()));
    std::vector<std::string> expected;
    for (const ExitStatus& s : ExitStatuses())
      if (c.console || !s.consoleOnly) expected.emplace_back(s.codes);
    if (!c.own.empty()) expected.emplace_back("99");
    std::vector<std::string> codes;
    for (const ExitStatus& s : ExitStatusesOf(c.console, c.own)) {
      codes.emplace_back(s.codes);
      if (s.codes == "1" && !c.own.empty()) {
        EXPECT_EQ(s.meaning, "warnings found");
      }
      if (s.codes == "64") {
        EXPECT_EQ(s.meaning, ExitStatuses()[3].meaning);
      }
    }
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "69"), c.console ? 1 : 0);
  }
  // --help shows the program's table.
  ProgramFrame frame({"qvtool", "try the frame", "", false, own});
  const Parsed p = ParseWith(frame, {"--help"});
  for (const char* part : {"  1      warnings found\n", "  99     something of its own\n"})
    EXPECT_TRUE(Contains(p.out, part)) << part << "\n" << p.out;
  EXPECT_FALSE(Contains(p.out, "  69 ")) << p.out;
  EXPECT_FALSE(Contains(p.out, "headless input ended")) << p.out;
}

}  // namespace
}  // namespace qv
