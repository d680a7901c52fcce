// The real programs in a terminal (tmux) ended at a prompt by SIGTERM, SIGHUP,
// SIGQUIT, SIGINT and Ctrl+C, and by signals in the middle of a conversion:
// the terminal settings afterwards are those from before (stty -g), the
// terminal has left the program's screen, no file is half written, and the
// exit code is the documented one (130 for Ctrl+C and SIGINT, 128 + n for
// signal n).
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Reliability_support.h"

namespace qv::e2e {
namespace {

using namespace std::chrono_literals;

// One of the programs in a tmux pane, between two readings of the terminal's
// settings by stty in the same pane.
class ProgramInTerminal {
 public:
  ProgramInTerminal(const std::string& binary, const TempDir& data)
      : tmux_(Command(binary, control_.Path()), data.Path()) {}

  TmuxSession& Tmux() { return tmux_; }

  int Pid() {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(control_ / "pid");
      int pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  // Keys as the headless scripts write them: '\r' is Enter.
  void Type(const std::string& keys) { tmux_.SendScript(keys); }

  // Waits for the shell's line after the program and the second stty.
  bool Ended() { return tmux_.WaitForText("PROMPT-BELOW", 15s); }
  std::string SttyBefore() const { return Text(control_ / "stty.before"); }
  std::string SttyAfter() const { return Text(control_ / "stty.after"); }

  // The pane's alternate-screen and cursor-visible flags, as tmux keeps them.
  std::string PaneFlags() {
    std::string out;
    const std::string cmd = "tmux -L qv-e2e display-message -p -t " + tmux_.Name() +
                            " '#{alternate_on} #{cursor_flag}' 2>/dev/null";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      std::array<char, 128> buf{};
      while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
      ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

 private:
  static std::string Text(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
  }
  static std::string Command(const std::string& binary, const std::string& control) {
    const std::string c = ShellQuote(control);
    return "stty -g </dev/tty >" + c + "/stty.before; sh -c 'echo $$ >" + control + "/pid; exec \"$0\"' " +
           ShellQuote(binary) + " </dev/tty; rc=$?; stty -g </dev/tty >" + c +
           "/stty.after; echo PROMPT-BELOW; exit $rc";
  }

  TempDir control_;
  TmuxSession tmux_;
};

// Waits until signal `number` sent to `pid` is no longer pending: taken by
// the program (noted by its handler, or its end), so that a second signal
// sent after it arrives after it. Two signals pending at once are delivered
// in the order of their numbers, whatever order they were sent in.
void WaitUntilTaken(pid_t pid, int number) {
  const unsigned long long bit = 1ull << (number - 1);
  const auto pending = [&] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool any = false;
    while (std::getline(status, line))
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        any = any || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
    return any;
  };
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (pending() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
}

// Waits (up to 20 s) until the conversion has written its first temporary
// file in `directory`, the moment it is under way.
bool WaitUntilConverting(const std::filesystem::path& directory) {
  const auto converting = [&] {
    for (const auto& e : std::filesystem::directory_iterator(directory))
      if (IsTemporary(e.path().filename().string()) && e.path().filename().string().rfind("RENT", 0) == 0)
        return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!converting() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  return converting();
}

// How the program is told to stop: a signal sent to it, or Ctrl+C typed.
struct Ending {
  const char* what;
  int signal;  // 0: Ctrl+C typed
  int exitCode;
};
const Ending kEndings[] = {
    {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}, {"SIGQUIT", SIGQUIT, 131},
    {"SIGINT", SIGINT, 130},   {"Ctrl+C", 0, 130},
};

void End(ProgramInTerminal& p, const Ending& e) {
  if (e.signal == 0) {
    p.Tmux().SendKey("C-c");
  } else {
    const int pid = p.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, e.signal), 0);
  }
}

// The terminal as it was, and the program's exit code.
void ExpectTerminalRestored(ProgramInTerminal& p, int exitCode) {
  EXPECT_EQ(p.Tmux().WaitForExit(15s), exitCode) << p.Tmux().Dump();
  ASSERT_TRUE(p.Ended()) << p.Tmux().Dump();
  EXPECT_FALSE(p.SttyBefore().empty());
  EXPECT_EQ(p.SttyAfter(), p.SttyBefore());
  EXPECT_EQ(p.PaneFlags(), "0 1") << "the pane should be off the alternate screen with its cursor shown";
}

void ExpectDeliveredMode3() {
  ASSERT_EQ(DeliveredConfig().at(config_at::VideoMode), 3) << "the key scripts start from video mode 3";
}

// qvsetup at the save's help line 5, with the metres, the rent ceiling and the
// date order changed in memory: nothing may be written.
TEST(SignalQvsetup, AtTheSaveQuestionEveryWayOutWritesNothing) {
  ExpectDeliveredMode3();
  const SetupRun run = FullSetupRun(50, 10, 30);
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.what);
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    ProgramInTerminal p(QvsetupPath(), dir);
    ASSERT_TRUE(p.Tmux().WaitForText("Input required video mode")) << p.Tmux().Dump();
    p.Type(setup_keys::Mode(3));
    ASSERT_TRUE(p.Tmux().WaitForText("Press Enter to Continue this operation")) << p.Tmux().Dump();
    p.Type(setup_keys::kEnter);
    ASSERT_TRUE(p.Tmux().WaitForText("re-configure the variable fields")) << p.Tmux().Dump();
    p.Type(keys::ConversionStages());
    ASSERT_TRUE(p.Tmux().WaitForText("Press Enter to save the Edited Version")) << p.Tmux().Dump();
    End(p, e);
    ExpectTerminalRestored(p, e.exitCode);
    EXPECT_EQ(TakeSnapshot(dir.Path()), run.before) << Differences(run.before, TakeSnapshot(dir.Path()));
  }
}

// qvtest at its second question: Rentals made, Re-calls and Sales as they were.
TEST(SignalQvtest, AtTheSecondQuestionEveryWayOutKeepsTheDatabasesWhole) {
  Snapshot before;
  before[kConfigName] = DeliveredConfig();
  for (int d = 0; d < 3; ++d) {
    const Database db = MakeDatabase(5, 31u + static_cast<std::uint32_t>(d));
    before[NamesOf(d).index] = db.index;
    before[NamesOf(d).main] = db.main;
    before[NamesOf(d).comment] = db.comment;
  }
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.what);
    TempDir dir;
    PutSnapshot(dir.Path(), before);
    ProgramInTerminal p(QvtestPath(), dir);
    ASSERT_TRUE(p.Tmux().WaitForText("File already exists do you want to overwrite it? Y/N")) << p.Tmux().Dump();
    p.Type("y");
    ASSERT_TRUE(p.Tmux().WaitForText("Creating file no 2 for Re-Calls Database", 15s, 2)) << p.Tmux().Dump();
    ASSERT_TRUE(p.Tmux().WaitForText("File already exists do you want to overwrite it? Y/N")) << p.Tmux().Dump();
    End(p, e);
    ExpectTerminalRestored(p, e.exitCode);
    const Snapshot now = TakeSnapshot(dir.Path());
    EXPECT_EQ(now.size(), before.size()) << Differences(before, now);
    EXPECT_EQ(now.at(kConfigName), before.at(kConfigName));
    const Database rentals = GetDatabase(now, 0);
    EXPECT_NE(rentals, GetDatabase(before, 0));
    EXPECT_EQ(GeneratedDatabaseFault(rentals, true, rentals.index.size() / 22), "");
    EXPECT_GT(rentals.index.size(), 0u);
    for (int d = 1; d < 3; ++d) EXPECT_EQ(GetDatabase(now, d), GetDatabase(before, d)) << NamesOf(d).main;
  }
}

// Other prompts of qvsetup: the mode entry, before anything is loaded but the
// configuration, and the district stage's help line 5 after a rename.
TEST(SignalQvsetup, AtTheModeEntryAndTheDistrictSaveNothingIsWritten) {
  ExpectDeliveredMode3();
  Snapshot before;
  before[kConfigName] = DeliveredConfig();
  before[kDistrictsName] = DeliveredDistricts();
  const struct {
    const char* where;
    std::string keys;  // typed after the mode entry shows
    const char* waitsFor;
    Ending ending;
  } cases[] = {
      {"the mode entry", "", "Input required video mode", {"SIGTERM", SIGTERM, 143}},
      {"the mode entry, half typed", "2", "Input required video mode and press Enter 2", {"SIGHUP", SIGHUP, 129}},
      {"the district save", keys::Start() + keys::NoStages() + setup_keys::kAbandon + "y" + keys::DistrictEdits(),
       "Press Enter to save the Edited Version", {"SIGQUIT", SIGQUIT, 131}},
      {"the district save", keys::Start() + keys::NoStages() + setup_keys::kAbandon + "y" + keys::DistrictEdits(),
       "Press Enter to save the Edited Version", {"Ctrl+C", 0, 130}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.where) + ", " + c.ending.what);
    TempDir dir;
    PutSnapshot(dir.Path(), before);
    ProgramInTerminal p(QvsetupPath(), dir);
    ASSERT_TRUE(p.Tmux().WaitForText("Input required video mode")) << p.Tmux().Dump();
    p.Type(c.keys);
    ASSERT_TRUE(p.Tmux().WaitForText(c.waitsFor)) << p.Tmux().Dump();
    End(p, c.ending);
    ExpectTerminalRestored(p, c.ending.exitCode);
    EXPECT_EQ(TakeSnapshot(dir.Path()), before) << Differences(before, TakeSnapshot(dir.Path()));
  }
}

// A signal while the records are converted waits for the next key: the
// conversion ends whole first. A second signal before then ends the program
// at once, and still each file is the old or the new one.
TEST(SignalQvsetup, DuringTheConversionTheDatabasesStayWhole) {
  ExpectDeliveredMode3();
  SetupRun run = FullSetupRun(150000, 20000, 40000);
  ASSERT_EQ(CompleteSetupRun(run), "");
  // 3: SIGHUP, then SIGTERM, which ends the program with the first one's code.
  for (const int signals : {1, 2, 3}) {
    SCOPED_TRACE(signals == 3 ? "SIGHUP then SIGTERM" : std::to_string(signals) + " x SIGTERM");
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    ProgramInTerminal p(QvsetupPath(), dir);
    ASSERT_TRUE(p.Tmux().WaitForText("Input required video mode")) << p.Tmux().Dump();
    p.Type(keys::Start() + keys::ConversionStages() + keys::Save());
    ASSERT_TRUE(p.Tmux().WaitForText("Do you want the conversions to be made automatically Y/N.", 15s, 14))
        << p.Tmux().Dump();
    const int pid = p.Pid();
    ASSERT_GT(pid, 0);
    p.Type("y");
    // Signalled once the conversion writes its first temporary file: looking
    // at the directory, not at the screen, which a fast disk may have passed
    // "Converting Rental Files Record #" on before the pane is read.
    ASSERT_TRUE(WaitUntilConverting(dir.Path())) << "the conversion never started\n" << p.Tmux().Dump();
    ASSERT_EQ(::kill(pid, signals == 3 ? SIGHUP : SIGTERM), 0);
    if (signals >= 2) {
      // Once the first is taken, so that the second is not merged into it or
      // delivered before it; the program may already have ended by the first.
      WaitUntilTaken(pid, signals == 3 ? SIGHUP : SIGTERM);
      ASSERT_TRUE(::kill(pid, SIGTERM) == 0 || errno == ESRCH) << std::strerror(errno);
    }
    ExpectTerminalRestored(p, signals == 3 ? 129 : 143);
    const Judgement j = JudgeSetupState(run, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "");
    std::cout << "[ signals  ] " << signals << " x SIGTERM during the conversion: " << j.outcome << std::endl;
    // The conversion is one file step: one signal or two, it is finished first.
    EXPECT_EQ(j.outcome, "config new, 3/3 converted, districts old, help old");
    if (signals == 1) {
      // The program went on to its next question, where the signal took effect.
      EXPECT_TRUE(p.Tmux().WaitForText("Do you want to re-configure the district names. Y/N.", 1s))
          << p.Tmux().Dump();
    }
  }
}

// Headless, where a signal ends the program at once: held back while the
// conversion runs, any such signal, and a second one, ends the program when
// the three databases are done, with nothing half written and no file left.
TEST(SignalQvsetup, HeadlessDuringTheConversionTheDatabasesStayWhole) {
  ExpectDeliveredMode3();
  SetupRun run = FullSetupRun(150000, 20000, 40000);
  ASSERT_EQ(CompleteSetupRun(run), "");
  // Of two different signals the first ends the program, whichever number is lower.
  const struct {
    int signal;
    int times;
    int then;  // another signal after them, 0 for none
  } cases[] = {{SIGTERM, 1, 0}, {SIGTERM, 2, 0}, {SIGHUP, 1, 0}, {SIGINT, 1, 0},
               {SIGQUIT, 2, 0}, {SIGTERM, 1, SIGHUP}, {SIGHUP, 1, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.times) + " x signal " + std::to_string(c.signal) + ", then " +
                 std::to_string(c.then));
    TempDir dir;
    PutSnapshot(dir.Path(), run.before);
    RunningProgram p(Plain(QvsetupPath()), dir.Path());
    p.Type(run.keys);
    // Signalled once the conversion writes its first temporary file.
    ASSERT_TRUE(WaitUntilConverting(dir.Path())) << "the conversion never started";
    for (int i = 0; i < c.times; ++i) p.Signal(c.signal);
    if (c.then != 0) {
      WaitUntilTaken(p.Pid(), c.signal);
      p.Signal(c.then);
    }
    const ExitStatus s = p.Wait();
    EXPECT_TRUE(s.signaled && s.signal == c.signal) << s.Describe();
    const Judgement j = JudgeSetupState(run, TakeSnapshot(dir.Path()));
    EXPECT_EQ(j.fault, "");
    EXPECT_EQ(j.outcome, "config new, 3/3 converted, districts old, help old");
  }
}

// qvdata import waiting for more rows on its standard input, a chunk of records
// already in its temporary files: each signal ends it as that signal, with the
// temporary files removed and the database as it was.
TEST(SignalQvdata, AnImportWaitingForRowsEndsWithNothingLeftBehind) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    TempDir dir;
    PutSnapshot(dir.Path(), {{kConfigName, DeliveredConfig()}, {kDistrictsName, DeliveredDistricts()}});
    PutDatabase(dir.Path(), 0, MakeDatabase(30, 4));
    const Snapshot before = TakeSnapshot(dir.Path());
    Launch importer = Plain(QvdataPath());
    importer.argv = {QvdataPath(), "import", "--database", "rentals", "--replace", "-"};
    RunningProgram p(importer, dir.Path());
    p.Type(ImportRows(3000, 2));  // more than a read, so that a chunk of records is written
    ASSERT_TRUE(p.WaitUntilWaitingForKey()) << "the import did not come to wait for rows";
    int temporaries = 0;
    for (const auto& [name, bytes] : TakeSnapshot(dir.Path())) temporaries += IsTemporary(name) ? 1 : 0;
    EXPECT_EQ(temporaries, 3) << "the three new files are under way";
    p.Signal(signal);
    const ExitStatus s = p.Wait();
    EXPECT_TRUE(s.signaled && s.signal == signal) << s.Describe() << "\n" << p.Err();
    EXPECT_EQ(TakeSnapshot(dir.Path()), before) << Differences(before, TakeSnapshot(dir.Path()));
  }
}

// qvdata export of 81,919 properties, held (SIGSTOP) while it writes its
// output, then sent each signal: it ends as that signal, between two rows, with
// its temporary output removed. A csv export may have finished the file of a
// database before the one under way: such a file is whole and stays, nothing
// else does. Held in its last step, the output already going into place, the
// export ends normally instead, with its whole output and no temporary file.
TEST(SignalQvdata, AnExportEndsWithItsTemporaryOutputRemoved) {
  TempDir dir;
  PutSnapshot(dir.Path(), {{kConfigName, DeliveredConfig()}, {kDistrictsName, DeliveredDistricts()}});
  Launch generator = Plain(QvtestPath());
  generator.argv = {QvtestPath(), "--properties", "81919", "--seed", "7", "--yes"};
  ASSERT_EQ(RunWithKeys(generator, dir.Path(), "").status.code, 0);
  const Snapshot before = TakeSnapshot(dir.Path());
  Launch whole = Plain(QvdataPath());
  whole.argv = {QvdataPath(), "export", "--format", "csv", "--output", "whole"};
  std::filesystem::create_directory(dir / "whole");
  ASSERT_EQ(RunWithKeys(whole, dir.Path(), "").status.code, 0);
  const Snapshot wholeCsv = TakeSnapshot(dir / "whole");
  std::filesystem::remove_all(dir / "whole");

  const std::vector<std::vector<std::string>> formats = {
      {"--format", "csv"}, {"--format", "sqlite"}, {"--format", "xlsx"}};
  for (const auto& format : formats) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(format[1] + ", signal " + std::to_string(signal));
      Launch exporter = Plain(QvdataPath());
      exporter.argv = {QvdataPath(), "export", format[0], format[1]};
      RunningProgram p(exporter, dir.Path());
      // The temporary output is a new name beside the sources; only the names
      // are looked at, which is quick enough to catch it on a busy machine.
      const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
          const std::string name = e.path().filename().string();
          if (before.count(name) == 0 && name.front() == '.') names.push_back(name);
        }
        return names;
      };
      // Held while a temporary output is there: looked at again once held,
      // since the export may have moved on between the look and the stop.
      std::vector<std::string> underWay;
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (underWay.empty() && std::chrono::steady_clock::now() < until) {
        if (temporaries().empty()) {
          std::this_thread::sleep_for(1ms);
          continue;
        }
        ::kill(p.Pid(), SIGSTOP);
        underWay = temporaries();
        if (underWay.empty()) ::kill(p.Pid(), SIGCONT);
      }
      ASSERT_FALSE(underWay.empty()) << "no temporary output while the export runs\n" << p.Err();
      // The signal is taken when it goes on.
      p.Signal(signal);
      ::kill(p.Pid(), SIGCONT);
      const ExitStatus s = p.Wait();
      const bool finished = !s.signaled && s.code == 0;
      EXPECT_TRUE(finished || (s.signaled && s.signal == signal)) << s.Describe() << "\n" << p.Err();
      const Snapshot after = TakeSnapshot(dir.Path());
      const std::string output = format[1] == "sqlite" ? "quorvel.sqlite" : "quorvel.xlsx";
      for (const auto& [name, bytes] : after) {
        if (before.count(name) != 0) {
          EXPECT_EQ(bytes, before.at(name)) << name << " changed";
        } else if (format[1] == "csv" && wholeCsv.count(name) != 0) {
          EXPECT_EQ(bytes, wholeCsv.at(name)) << name << " is not a whole export";
        } else if (!(finished && name == output)) {
          ADD_FAILURE() << name << " left behind";
        }
      }
      if (finished) {
        std::cout << "[ signals  ] " << format[1] << ", signal " << signal << ": held in the last step, finished"
                  << std::endl;
        if (format[1] == "csv") {
          for (const auto& [name, bytes] : wholeCsv) EXPECT_EQ(after.count(name), 1u) << name << " missing";
        } else {
          EXPECT_EQ(after.count(output), 1u) << "finished without its output";
        }
      }
      for (const auto& [name, bytes] : after)
        if (before.count(name) == 0) std::filesystem::remove(dir / name);
    }
  }
}

// The two outcomes of an export signalled at a chosen point, under the
// tracer: at its first write the export ends by the signal with nothing left;
// once its output is being renamed into place it ends normally, the output
// whole and no temporary file left.
TEST(SignalQvdata, AnExportSignalledInItsLastStepEndsNormallyWithItsOutput) {
  if (!TracingAvailable()) GTEST_SKIP() << "system calls of a child cannot be traced here (ptrace refused)";
  TempDir dir;
  PutSnapshot(dir.Path(), {{kConfigName, DeliveredConfig()}, {kDistrictsName, DeliveredDistricts()}});
  for (int d = 0; d < 3; ++d) PutDatabase(dir.Path(), d, MakeDatabase(300, 5u + static_cast<std::uint32_t>(d)));
  const Snapshot before = TakeSnapshot(dir.Path());
  for (const char* format : {"jsonl", "sqlite"}) {
    SCOPED_TRACE(format);
    const std::string output = std::string("out.") + format;
    const std::vector<std::string> args = {QvdataPath(), "export", "--format", format, "-o", output};
    const TracedRun whole = RunKilledBeforeChange(args, dir.Path(), "", 0);
    ASSERT_EQ(whole.status.code, 0) << whole.status.Describe();
    const Bytes complete = TakeSnapshot(dir.Path()).at(output);
    std::filesystem::remove(dir / output);
    long firstWrite = 0, rename = 0;
    for (long n = 1; n <= whole.changes; ++n) {
      const std::string& change = whole.log[static_cast<std::size_t>(n - 1)];
      if (firstWrite == 0 && change.rfind("write fd", 0) == 0) firstWrite = n;
      if (change.rfind("rename", 0) == 0 && change.find("-> " + output) != std::string::npos) rename = n;
    }
    ASSERT_GT(firstWrite, 0) << ::testing::PrintToString(whole.log);
    ASSERT_GT(rename, firstWrite) << ::testing::PrintToString(whole.log);

    const TracedRun early = RunKilledBeforeChange(args, dir.Path(), "", firstWrite, SIGTERM);
    EXPECT_TRUE(early.status.signaled && early.status.signal == SIGTERM) << early.status.Describe();
    EXPECT_EQ(TakeSnapshot(dir.Path()), before) << Differences(before, TakeSnapshot(dir.Path()));

    const TracedRun late = RunKilledBeforeChange(args, dir.Path(), "", rename, SIGTERM);
    EXPECT_EQ(late.status.code, 0) << late.status.Describe();
    EXPECT_FALSE(late.status.signaled);
    Snapshot expected = before;
    expected[output] = complete;
    if (format == std::string("sqlite")) {
      // The file is whole; its bytes may differ where SQLite stamps it.
      EXPECT_EQ(TakeSnapshot(dir.Path()).at(output).size(), complete.size());
      expected[output] = TakeSnapshot(dir.Path()).at(output);
    }
    EXPECT_EQ(TakeSnapshot(dir.Path()), expected) << Differences(expected, TakeSnapshot(dir.Path()));
    std::filesystem::remove(dir / output);
  }
}

}  // namespace
}  // namespace qv::e2e
